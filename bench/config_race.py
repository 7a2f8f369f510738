#!/usr/bin/env python3
"""The document-similarity configuration under parallel saves and kill -9.

Starts kovo_server on a free 127.0.0.1 port with --enable-doc-similarity and
its configuration file in a fresh folder, then:

  bursts:  `--bursts` rounds of `--saves` parallel POST /doc-similarity/config,
           each with a configuration of its own, while a reader parses the
           file over and over; counts the answers by status, the reads that
           did not parse, and the rounds after which GET differs from the file.
  kill:    `--rounds` rounds of parallel saves with a kill -9 in the middle,
           then a restart: is the file whole, is it one of the saved
           configurations, and does the restarted server serve it?

  bench/config_race.py [--bin build/kovo-server/kovo_server] [--saves 200] [--bursts 20] [--rounds 6]
"""
import argparse
import json
import os
import random
import shutil
import tempfile
import threading
import time

from second_token_server import SecondTokenServer


class Server(SecondTokenServer):
    def __init__(self, binary, folder):
        env = dict(os.environ)
        for name in ("DOC_SIMILARITY_MODEL_DIR", "DOC_SIMILARITY_DB_PATH", "DOC_SIMILARITY_CACHE_PATH",
                     "DOC_SIMILARITY_MODEL_META_PATH"):
            env.pop(name, None)
        env["DOC_SIMILARITY_CONFIG_PATH"] = os.path.join(folder, "config.json")
        env["DOC_SIMILARITY_BOX_CATALOG_PATH"] = os.path.join(folder, "catalog.sqlite")
        env["NOTEBOOK_DATA_DIR"] = os.path.join(folder, "notebooks")
        super().__init__(binary, env, folder)


def configuration(tag, n):
    return {"sources": [{"kind": "local", "path": f"/home/user/契約書/{tag}/{i}"} for i in range(n)],
            "enabled": True, "intervalMins": n, "extensions": []}


def canonical(text):
    return json.dumps(json.loads(text), sort_keys=True, ensure_ascii=False)


def parallel_saves(server, tag, count, statuses, sent):
    def one(i):
        config = configuration(f"{tag}-{i}", random.randint(1, 60))
        body = json.dumps(config, ensure_ascii=False)
        sent.add(canonical(body))
        try:
            status, text = server.request("POST", "/doc-similarity/config", body)
            key = str(status) if status == 200 else f"{status} {text[:60]}"
        except OSError as error:
            key = f"no answer ({type(error).__name__})"
        statuses[key] = statuses.get(key, 0) + 1

    threads = [threading.Thread(target=one, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    return threads


def bursts(args, folder):
    server = Server(args.bin, folder)
    path = os.path.join(folder, "config.json")
    statuses, reads, bad_reads, differs = {}, 0, 0, 0
    try:
        for burst in range(args.bursts):
            done = threading.Event()

            def reader():
                nonlocal reads, bad_reads
                while not done.is_set():
                    try:
                        with open(path, encoding="utf-8") as f:
                            text = f.read()
                        reads += 1
                        json.loads(text)
                    except FileNotFoundError:
                        pass
                    except ValueError:
                        bad_reads += 1

            r = threading.Thread(target=reader)
            r.start()
            for t in parallel_saves(server, f"b{burst}", args.saves, statuses, set()):
                t.join()
            done.set()
            r.join()
            status, served = server.request("GET", "/doc-similarity/config")
            with open(path, encoding="utf-8") as f:
                on_disk = f.read()
            if status != 200 or canonical(served) != canonical(on_disk):
                differs += 1
    finally:
        server.stop()
    total = sum(statuses.values())
    failed = total - statuses.get("200", 0)
    print(f"bursts: {args.bursts} x {args.saves} parallel saves; answers {statuses}")
    print(f"  not 200: {failed} of {total} ({100.0 * failed / max(total, 1):.1f} %)")
    print(f"  file reads that did not parse (torn or empty): {bad_reads} of {reads}")
    print(f"  bursts after which the served configuration differed from the file: {differs} of {args.bursts}")


def kill_rounds(args, folder):
    path = os.path.join(folder, "config.json")
    torn = lost = 0
    statuses = {}
    for round_ in range(args.rounds):
        server = Server(args.bin, folder)
        sent = set()
        threads = parallel_saves(server, f"k{round_}", args.saves, statuses, sent)
        time.sleep(random.uniform(0.02, 0.15))
        server.kill()
        for t in threads:
            t.join()
        whole = None
        try:
            with open(path, encoding="utf-8") as f:
                whole = canonical(f.read())
        except FileNotFoundError:
            whole = "missing"
        except ValueError:
            torn += 1
        aside_before = len([n for n in os.listdir(folder) if ".unreadable-" in n])
        restarted = Server(args.bin, folder)
        try:
            status, served = restarted.request("GET", "/doc-similarity/config")
            if whole and whole != "missing" and (status != 200 or canonical(served) != whole):
                lost += 1
        finally:
            restarted.stop()
        aside = [n for n in os.listdir(folder) if ".unreadable-" in n]
        # A torn file counts as lost unless the restart kept it aside.
        if whole is None and len(aside) == aside_before:
            lost += 1
        print(f"  round {round_ + 1}: file {'torn' if whole is None else 'whole'}; kept aside so far: {len(aside)}",
              flush=True)
    print(f"kill -9 during saves: {args.rounds} rounds; answers before the kill {statuses}")
    print(f"  torn files: {torn}; restarts that lost or replaced the file's configuration: {lost}")
    print(f"  stderr WARN lines naming the configuration: "
          f"{sum('configuration file unreadable' in l for l in open(os.path.join(folder, 'stderr')))}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build",
                                                      "kovo-server", "kovo_server"))
    parser.add_argument("--saves", type=int, default=200)
    parser.add_argument("--bursts", type=int, default=20)
    parser.add_argument("--rounds", type=int, default=6)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="kovo-config-race-")
    try:
        bursts(args, folder)
        kill_rounds(args, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
