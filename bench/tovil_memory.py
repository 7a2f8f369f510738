#!/usr/bin/env python3
"""One law-link request against a running kovo_server, measured from outside.

  tovil_memory.py body PATH MIB [names|sync|names-sync]  # writes a body of MIB MiB
  tovil_memory.py run PORT TOKEN PID BODY [PROBES]

`body` writes lines dense with citations of the Civil Code until the body
is MIB MiB (with `names`, one law name a line: the most memory per byte;
with `sync`, the citations as a /tovil/sync snapshot of 1,000-line chunks). `run`
posts BODY and, while the reply is built and sent, keeps PROBES further
connections (default 8) asking /health one request after another; it prints
the reply's size and time, the longest wait of any probe request, the
server's peak resident memory (VmHWM) and its resident memory just after the
reply, 5 s and 15 s later. A sync's session keeps its document's links. Loopback only.
"""
import http.client
import json
import os
import sys
import threading
import time



DIGITS = "〇一二三四五六七八九"


def kanji(n):
    """1 to 999 as written in statutes: 三百二十一."""
    out = ""
    for value, unit in ((100, "百"), (10, "十")):
        d, n = divmod(n, value)
        if d:
            out += ("" if d == 1 else DIGITS[d]) + unit
    return out + (DIGITS[n] if n else "")


def citing_line(i):
    """A line dense with citations of the Civil Code, the kind of text that
    gives the longest reply for its size (about 90 times)."""
    a = i % 900 + 1
    forms = [
        f"民法第{kanji(a)}条、民法第{kanji(a + 1)}条、民法第{kanji(a + 2)}条",
        f"民法第{kanji(a)}条、第{kanji(a + 1)}条、第{kanji(a + 2)}条及び第{kanji(a + 3)}条の規定による。",
        f"民法第{kanji(a)}条第一項、第二項及び第三項",
        f"民法第{kanji(a)}条から第{kanji(a + 2)}条まで、第{kanji(a + 4)}条及び第{kanji(a + 6)}条",
    ]
    return forms[i % len(forms)]


def write_body(path, mib, kind="citations"):
    """`kind` citations: citing_line; names: one law name a line (民法), the
    text whose records take the most memory for its size; sync: citations
    as a /tovil/sync snapshot; names-sync: the names as one."""
    sync = kind.endswith("sync")
    limit = int(float(mib) * 1024 * 1024) - (int(float(mib) * 1024 * 1024) // 1000 * 16 if sync else 0)
    parts, size, i = [], 0, 0
    # Room for the JSON around the text; each line break is written "\n".
    while True:
        line = "民法" if kind.startswith("names") else citing_line(i)
        n = len(line.encode("utf-8")) + 2
        if size + n > limit - 200:
            break
        parts.append(line + "\n")
        size += n
        i += 1
    if sync:
        # The same text as a full snapshot, a chunk per 1,000 lines.
        chunks = [{"id": f"c{k}", "text": "".join(parts[k * 1000:(k + 1) * 1000])}
                  for k in range((len(parts) + 999) // 1000)]
        body = json.dumps({"sessionId": "bench", "revision": 1, "naiyoGzYmd": "5080401", "chunks": chunks},
                          ensure_ascii=False)
    else:
        body = json.dumps({"parseText": "".join(parts), "naiyoGzYmd": "5080401"}, ensure_ascii=False)
    with open(path, "w", encoding="utf-8") as f:
        f.write(body)


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def mib(kib):
    return f"{kib / 1024:.0f} MiB"


def run(port, token, pid, body_path, probes=8):
    body = open(body_path, "rb").read()
    route = "/tovil/sync" if body.startswith(b'{"sessionId"') else "/tovil/parse"
    headers = {"Authorization": f"Bearer {token}", "Content-Type": "application/json"}
    rss_before = status_kib(pid, "VmRSS")
    outcome = {}

    def big():
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=3600)
        started = time.monotonic()
        conn.request("POST", route, body=body, headers=headers)
        resp = conn.getresponse()
        size, head = 0, b""
        while True:
            piece = resp.read(1 << 20)
            if not piece:
                break
            if len(head) < 200:
                head += piece[:200]
            size += len(piece)
        outcome["time"] = time.monotonic() - started
        outcome["size"] = size
        outcome["head"] = head[:120].decode("utf-8", "replace")
        outcome["rss_after"] = status_kib(pid, "VmRSS")
        conn.close()

    worker = threading.Thread(target=big)
    worker.start()
    time.sleep(0.3)  # the request's connection is open before the probes
    waits = []
    stop = threading.Event()

    def probe():
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=3600)
        longest = 0.0
        while not stop.is_set():
            t = time.monotonic()
            conn.request("POST", "/health", headers={"Authorization": f"Bearer {token}"})
            conn.getresponse().read()
            longest = max(longest, time.monotonic() - t)
            time.sleep(0.005)
        waits.append(longest)
        conn.close()

    threads = [threading.Thread(target=probe) for _ in range(probes)]
    for t in threads:
        t.start()
    worker.join()
    stop.set()
    for t in threads:
        t.join()
    time.sleep(5)
    rss_idle = status_kib(pid, "VmRSS")
    time.sleep(10)
    rss_later = status_kib(pid, "VmRSS")
    print(f"body {len(body) / 1048576:.1f} MiB: reply {outcome['size'] / 1048576:.1f} MiB in {outcome['time']:.1f} s;"
          f" peak {mib(status_kib(pid, 'VmHWM'))} (before {mib(rss_before)}),"
          f" resident after {mib(outcome['rss_after'])}, 5 s later {mib(rss_idle)}, 15 s later {mib(rss_later)};"
          f" longest other request {max(waits) * 1000:.0f} ms")
    print(f"  reply starts: {outcome['head']}")


if __name__ == "__main__":
    if sys.argv[1] == "body":
        write_body(*sys.argv[2:5])
    else:
        args = sys.argv[2:]
        run(int(args[0]), args[1], int(args[2]), args[3], *[int(a) for a in args[4:5]])
