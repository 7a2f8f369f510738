#!/usr/bin/env python3
"""The persistent similarity engine's files, as a user meets them.

Starts kovo_server on a free 127.0.0.1 port with --enable-doc-similarity over
a small generated static model (a character WordLevel tokenizer and a random
16-wide matrix in the safetensors format), then:

  cache:  DOC_SIMILARITY_CACHE_PATH in a folder that does not exist; indexes a
          folder, restarts, indexes it again: the job's counters, the cache
          file's first lines and the sources and chunks in the database.
  wipe:   searches run beside a full wipe whose model file has gone, then
          after the model is back (without another wipe): the answers by
          status, and what search, similar documents and run-now say.

  bench/doc_similarity_files.py [--bin build/kovo-server/kovo_server] [--folder testdata/documents/h13-contract-templates]
  bench/doc_similarity_files.py --write-model DIR     # only the model, for bench/soak.sh
"""
import argparse
import json
import os
import random
import shutil
import sqlite3
import struct
import tempfile
import threading
import time

from second_token_server import SecondTokenServer

DIM = 16


def write_model(folder, corpus):
    chars = sorted({c for c in corpus if not c.isspace() and c not in "\"\\"})
    vocab = ["[UNK]"] + chars
    os.makedirs(folder, exist_ok=True)
    tokenizer = {"version": "1.0", "truncation": None, "padding": None, "added_tokens": [],
                 "normalizer": {"type": "NFKC"},
                 "pre_tokenizer": {"type": "Split", "pattern": {"Regex": "."}, "behavior": "Isolated"},
                 "post_processor": None, "decoder": None,
                 "model": {"type": "WordLevel", "vocab": {w: i for i, w in enumerate(vocab)}, "unk_token": "[UNK]"}}
    with open(os.path.join(folder, "tokenizer.json"), "w", encoding="utf-8") as f:
        json.dump(tokenizer, f, ensure_ascii=False)
    rng = random.Random(42)
    data = b"".join(struct.pack("<f", rng.gauss(0, 1)) for _ in range(len(vocab) * DIM))
    header = json.dumps({"embedding.weight": {"dtype": "F32", "shape": [len(vocab), DIM],
                                              "data_offsets": [0, len(data)]},
                         "__metadata__": {"format": "pt"}}).encode()
    with open(os.path.join(folder, "model.safetensors"), "wb") as f:
        f.write(struct.pack("<Q", len(header)) + header + data)


def corpus_of(folder):
    corpus = ""
    for d, _, names in os.walk(folder):
        for n in names:
            if n.endswith((".md", ".txt")):
                corpus += open(os.path.join(d, n), encoding="utf-8").read()
    return corpus


class Server(SecondTokenServer):
    def __init__(self, binary, env, folder):
        super().__init__(binary, env, folder, timeout=120)

    def ready(self):
        return json.loads(self.call("GET", "/doc-similarity/status")[1])["engineReady"]

    def call(self, method, path, body=None):
        return self.request(method, path, body)

    def index(self):
        status, body = self.call("POST", "/doc-similarity/index/run-now", {})
        job = json.loads(body)["jobId"]
        while True:
            snapshot = json.loads(self.call("GET", f"/doc-similarity/index/jobs/{job}")[1])
            if snapshot.get("state") not in ("running", "Running"):
                return snapshot
            time.sleep(0.2)


def db_counts(path):
    db = sqlite3.connect(path)
    try:
        return db.execute("SELECT COUNT(DISTINCT source_id), COUNT(*) FROM chunks").fetchone()
    finally:
        db.close()


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=os.path.join(root, "build", "kovo-server", "kovo_server"))
    parser.add_argument("--folder", default=os.path.join(root, "testdata", "documents", "h13-contract-templates"))
    parser.add_argument("--write-model", metavar="DIR", help="only write the model (over --folder's characters) into DIR")
    args = parser.parse_args()
    folder = os.path.abspath(args.folder)
    if args.write_model:
        write_model(args.write_model, corpus_of(folder))
        return
    work = tempfile.mkdtemp(prefix="kovo-docsim-files-")
    try:
        model = os.path.join(work, "model")
        write_model(model, corpus_of(folder))
        env = dict(os.environ)
        env.update({"DOC_SIMILARITY_MODEL_DIR": model, "DOC_SIMILARITY_DB_PATH": os.path.join(work, "index.sqlite"),
                    "DOC_SIMILARITY_CACHE_PATH": os.path.join(work, "not", "yet", "cache.json"),
                    "DOC_SIMILARITY_MODEL_META_PATH": os.path.join(work, "meta.json"),
                    "DOC_SIMILARITY_DIM": str(DIM), "DOC_SIMILARITY_CONFIG_PATH": os.path.join(work, "config.json"),
                    "DOC_SIMILARITY_BOX_CATALOG_PATH": os.path.join(work, "catalog.sqlite"),
                    "NOTEBOOK_DATA_DIR": os.path.join(work, "notebooks")})
        print("cache in a missing folder:")
        server = Server(args.bin, env, work)
        server.call("POST", "/doc-similarity/config",
                    {"sources": [{"kind": "local", "path": folder}], "enabled": True, "intervalMins": 60})
        for run in ("first run", "after a restart"):
            job = server.index()
            p = job.get("progress", {})
            errors = p.get("errors", [])
            print(f"  {run}: job {job.get('state')}; ingested {p.get('ingested')}, unchanged {p.get('unchanged')}, "
                  f"failed {p.get('failed')}, chunks {p.get('totalChunks')}; first error: {errors[:1]}")
            print(f"    sources, chunks in the database: {db_counts(env['DOC_SIMILARITY_DB_PATH'])}")
            cache = env["DOC_SIMILARITY_CACHE_PATH"]
            if os.path.exists(cache):
                lines = open(cache, encoding="utf-8").read().splitlines()
                print(f"    cache file: {len(lines)} lines, the first two: {lines[:2]}")
            else:
                print("    cache file: missing")
            server.stop()
            server = Server(args.bin, env, work)
        print("full wipe without the model file:")
        statuses = {}
        done = threading.Event()

        def searcher():
            while not done.is_set():
                try:
                    status = server.call("POST", "/doc-similarity/search", {"query": "秘密保持"})[0]
                except OSError as error:
                    status = type(error).__name__
                statuses[status] = statuses.get(status, 0) + 1

        t = threading.Thread(target=searcher)
        t.start()
        print(f"  wipe with the model: {server.call('POST', '/doc-similarity/index/wipe', {})[0]}")
        weights = os.path.join(model, "model.safetensors")
        os.rename(weights, weights + ".away")
        status, body = server.call("POST", "/doc-similarity/index/wipe", {})
        print(f"  wipe without it: {status} {body[:120]}")
        os.rename(weights + ".away", weights)
        time.sleep(0.5)
        done.set()
        t.join()
        print(f"  searches beside the wipes: {statuses}")
        print(f"  model back, no further wipe: search "
              f"{server.call('POST', '/doc-similarity/search', {'query': '秘密保持'})[0]}, similar documents "
              f"{server.call('POST', '/doc-similarity/similar-docs', {'text': '秘密保持契約'})[0]}, run-now "
              f"{server.call('POST', '/doc-similarity/index/run-now', {})[0]}")
        server.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
