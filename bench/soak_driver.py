#!/usr/bin/env python3
"""Load, soak and abuse runs against a kovo_server on 127.0.0.1.

Started by bench/soak.sh, which starts the server and hands over its port,
token and process id. Every mode sends traffic to 127.0.0.1 only, is bounded
in count and time, and prints what it saw plus the server's resident memory,
open descriptors and threads (read from /proc/<pid>).

  soak_driver.py --port P --token T --pid N soak --seconds 60
  soak_driver.py ... soak --seconds 120 --second-token S   # with notebook and similarity clients
  soak_driver.py ... refused-body --proto h2 --path /health --mib 300
  soak_driver.py ... refused-body --path /tovil/parse --auth --chunked --mib 100
  soak_driver.py ... stalled-reply --proto h1 --clients 4
  soak_driver.py ... silent --count 1100 --wait 40
  soak_driver.py ... rapid-reset --streams 5000
  soak_driver.py ... fairness --rounds 10
"""
import argparse
import http.client
import json
import multiprocessing
import os
import resource
import socket
import struct
import sys
import threading
import time

HOST = "127.0.0.1"


# --- the server's figures -------------------------------------------------

def figures(pid):
    rss_kib = threads = 0
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                rss_kib = int(line.split()[1])
            elif line.startswith("Threads:"):
                threads = int(line.split()[1])
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    return {"rss_mib": round(rss_kib / 1024, 1), "fds": fds, "threads": threads}


class Sampler:
    """Samples the server every `every` seconds and keeps the peaks."""

    def __init__(self, pid, every=0.05):
        self.pid, self.every = pid, every
        self.peak = {"rss_mib": 0, "fds": 0, "threads": 0}
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        while not self._stop.is_set():
            try:
                now = figures(self.pid)
            except OSError:
                return
            for key, value in now.items():
                self.peak[key] = max(self.peak[key], value)
            self._stop.wait(self.every)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()


def show(label, values):
    print(f"{label:<8} rss={values['rss_mib']} MiB  fds={values['fds']}  threads={values['threads']}", flush=True)


# --- HTTP/1.1 ---------------------------------------------------------------

def post(port, path, body, token, timeout=60, content_type="application/json"):
    """One POST on its own connection: (status, seconds)."""
    started = time.monotonic()
    conn = http.client.HTTPConnection(HOST, port, timeout=timeout)
    try:
        headers = {"Content-Type": content_type}
        if token:
            headers["Authorization"] = "Bearer " + token
        conn.request("POST", path, body=body.encode() if isinstance(body, str) else body, headers=headers)
        response = conn.getresponse()
        response.read()
        return response.status, time.monotonic() - started
    finally:
        conn.close()


def call(port, method, path, token, body=None, timeout=60):
    """One request on its own connection: (status, body bytes)."""
    conn = http.client.HTTPConnection(HOST, port, timeout=timeout)
    try:
        headers = {"Authorization": "Bearer " + token}
        if body is not None:
            headers["Content-Type"] = "application/json"
        conn.request(method, path, body=body.encode() if isinstance(body, str) else body, headers=headers)
        response = conn.getresponse()
        return response.status, response.read()
    finally:
        conn.close()


def raw_head(path, length, token, content_type):
    head = f"POST {path} HTTP/1.1\r\nHost: {HOST}\r\nContent-Type: {content_type}\r\nContent-Length: {length}\r\n"
    if token:
        head += f"Authorization: Bearer {token}\r\n"
    return (head + "\r\n").encode()


# --- HTTP/2 (prior knowledge), just what these runs need ---------------------

PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
DATA, HEADERS, RST_STREAM, SETTINGS, PING, GOAWAY, WINDOW_UPDATE = 0, 1, 3, 4, 6, 7, 8
END_STREAM, END_HEADERS, ACK = 0x1, 0x4, 0x1
STATIC_STATUS = {0x88: 200, 0x89: 204, 0x8A: 206, 0x8B: 304, 0x8C: 400, 0x8D: 404, 0x8E: 500}


def frame(kind, flags, stream, payload=b""):
    return struct.pack(">I", len(payload))[1:] + bytes([kind, flags]) + struct.pack(">I", stream) + payload


def hpack_int(value, prefix_bits, first=0):
    limit = (1 << prefix_bits) - 1
    if value < limit:
        return bytes([first | value])
    out = [first | limit]
    value -= limit
    while value >= 128:
        out.append((value % 128) + 128)
        value //= 128
    out.append(value)
    return bytes(out)


def hpack_literal(name, value):
    # Literal header field without indexing, new name, no Huffman coding.
    name, value = name.encode(), value.encode()
    return b"\x00" + hpack_int(len(name), 7) + name + hpack_int(len(value), 7) + value


def request_block(port, method, path, token, content_type="application/json"):
    fields = [(":method", method), (":path", path), (":scheme", "http"), (":authority", f"{HOST}:{port}"),
              ("content-type", content_type)]
    if token:
        fields.append(("authorization", "Bearer " + token))
    return b"".join(hpack_literal(n, v) for n, v in fields)


# Huffman codes of the digits (the status is all a run needs to read).
HUFFMAN_DIGITS = {"00000": "0", "00001": "1", "00010": "2", "011001": "3", "011010": "4", "011011": "5",
                  "011100": "6", "011101": "7", "011110": "8", "011111": "9"}


def status_of(block):
    if not block:
        return None
    if block[0] in STATIC_STATUS:
        return STATIC_STATUS[block[0]]
    if block[0] & 0x0F != 8 or len(block) < 2:
        return None
    length, huffman = block[1] & 0x7F, bool(block[1] & 0x80)
    value = block[2:2 + length]
    if not huffman:
        return int(value.decode())
    bits, digits, code = "".join(f"{b:08b}" for b in value), "", ""
    for bit in bits:
        code += bit
        if code in HUFFMAN_DIGITS:
            digits, code = digits + HUFFMAN_DIGITS[code], ""
        if len(digits) == 3:
            break
    return int(digits) if digits else None


class H2:
    def __init__(self, port):
        self.sock = socket.create_connection((HOST, port), timeout=30)
        self.sock.sendall(PREFACE + frame(SETTINGS, 0, 0))
        self.buffer = b""
        self.window = 65535  # the connection's send window

    def send(self, data):
        self.sock.settimeout(30)
        self.sock.sendall(data)

    def drain(self):
        """Reads the frames already there; None once the server has ended the
        connection, else the frames read."""
        frames = []
        try:
            while True:
                got = self.read_frame(timeout=0)
                if got is None or got[0] == GOAWAY:
                    return None
                frames.append(got)
        except (BlockingIOError, socket.timeout):
            return frames
        except OSError:
            return None

    def read_frame(self, timeout=None):
        self.sock.settimeout(timeout)
        while len(self.buffer) < 9 or len(self.buffer) < 9 + int.from_bytes(self.buffer[:3], "big"):
            chunk = self.sock.recv(65536)
            if not chunk:
                return None
            self.buffer += chunk
        length = int.from_bytes(self.buffer[:3], "big")
        kind, flags = self.buffer[3], self.buffer[4]
        stream = int.from_bytes(self.buffer[5:9], "big") & 0x7FFFFFFF
        payload = self.buffer[9:9 + length]
        self.buffer = self.buffer[9 + length:]
        if kind == SETTINGS and not flags & ACK:
            self.send(frame(SETTINGS, ACK, 0))
        if kind == PING and not flags & ACK:
            self.send(frame(PING, ACK, 0, payload))
        if kind == WINDOW_UPDATE and stream == 0:
            self.window += int.from_bytes(payload[:4], "big") & 0x7FFFFFFF
        return kind, flags, stream, payload

    def close(self):
        self.sock.close()


# --- modes --------------------------------------------------------------------

def refused_body(args):
    """Announces a large body, sends as much of it as the server takes and
    reports the answer and the server's peak memory."""
    size = args.mib << 20
    token = args.token if args.auth else None
    chunk = b"x" * (1 << 20)
    before = figures(args.pid)
    show("before", before)
    sent, status, answer = 0, None, b""
    started = time.monotonic()
    with Sampler(args.pid) as sampler:
        if args.proto == "h1":
            sock = socket.create_connection((HOST, args.port), timeout=30)
            head = raw_head(args.path, size, token, args.content_type)
            if args.chunked:
                head = head.replace(f"Content-Length: {size}".encode(), b"Transfer-Encoding: chunked")
                chunk = b"100000\r\n" + chunk + b"\r\n"
            sock.sendall(head)
            reader = {}

            def read_answer():
                try:
                    data = sock.recv(4096)
                    reader["status"] = int(data.split(b" ")[1]) if data else None
                    reader["answer"] = data
                except OSError:
                    reader["status"] = None

            thread = threading.Thread(target=read_answer, daemon=True)
            thread.start()
            try:
                while sent < size and thread.is_alive():
                    sock.sendall(chunk)
                    sent += 1 << 20
                if args.chunked and thread.is_alive():
                    sock.sendall(b"0\r\n\r\n")
            except OSError:
                pass
            thread.join(30)
            status = reader.get("status")
            answer = reader.get("answer", b"")
            sock.close()
        else:
            h2 = H2(args.port)
            h2.send(frame(HEADERS, END_HEADERS, 1, request_block(args.port, "POST", args.path, token,
                                                                 args.content_type)))
            window = 65535
            stream_window = 65535
            done = False
            while not done:
                # Send what the windows allow, then read what the server says.
                while sent < size and min(window, stream_window) > 0:
                    n = min(16384, window, stream_window, size - sent)
                    h2.send(frame(DATA, END_STREAM if sent + n == size else 0, 1, chunk[:n]))
                    sent += n
                    window -= n
                    stream_window -= n
                got = h2.read_frame(timeout=30)
                if got is None:
                    break
                kind, flags, stream, payload = got
                if kind == WINDOW_UPDATE:
                    grow = int.from_bytes(payload[:4], "big") & 0x7FFFFFFF
                    if stream == 0:
                        window += grow
                    else:
                        stream_window += grow
                elif kind == HEADERS and stream == 1:
                    status = status_of(payload)
                elif kind == DATA and stream == 1:
                    answer += payload
                    done = done or bool(flags & END_STREAM) and sent == size
                elif kind == RST_STREAM and stream == 1:
                    done = True
                elif kind == GOAWAY:
                    done = True
            h2.close()
    took = time.monotonic() - started
    time.sleep(1)
    text = answer.decode("utf-8", "replace")
    text = text[text.find("{"):][:120] if "{" in text else ""
    print(f"answer={status} {text} after {took:.1f} s  body sent={sent / 1048576:.1f} MiB of {size >> 20} MiB")
    show("peak", sampler.peak)
    show("after", figures(args.pid))


def server_connections(pid, port):
    """The connections to `port` that the server process still holds open
    (one it has closed but the kernel still flushes is not counted)."""
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    held = 0
    with open("/proc/net/tcp") as table:
        next(table)
        for line in table:
            cols = line.split()
            # State 0A is LISTEN: the acceptor is no connection.
            if int(cols[1].split(":")[1], 16) == port and cols[3] != "0A" and cols[9] in inodes:
                held += 1
    return held


def law_link_body(args):
    """A /tovil/parse body of --body-mib MiB of one law name a line, the text
    whose reply is longest for its size."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import tovil_memory
    path = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"kovo-stalled-{os.getpid()}.json")
    tovil_memory.write_body(path, args.body_mib, "names")
    try:
        return open(path, "rb").read()
    finally:
        os.remove(path)


def stalled_reply(args):
    """Clients that post a law-link text and never read its reply: over
    HTTP/1.1 with a 4 KiB receive buffer (--clients of them), or over HTTP/2
    never opening the stream's window after its first 65,535 bytes. Reports
    when the server let go (its last connection to them closed, or the stream
    reset) and its memory meanwhile and 15 s later. Needs --enable-tovil."""
    body = law_link_body(args)
    show("before", figures(args.pid))
    started = time.monotonic()
    let_go = None
    with Sampler(args.pid) as sampler:
        if args.proto == "h1":
            socks = []
            for _ in range(args.clients):
                sock = socket.socket()
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                sock.connect((HOST, args.port))
                sock.sendall(raw_head("/tovil/parse", len(body), args.token, "application/json") + body)
                socks.append(sock)
            while time.monotonic() - started < args.seconds:
                if server_connections(args.pid, args.port) == 0:
                    let_go = time.monotonic() - started
                    break
                time.sleep(0.5)
        else:
            h2 = H2(args.port)
            h2.send(frame(HEADERS, END_HEADERS, 1, request_block(args.port, "POST", "/tovil/parse", args.token)))
            stream_window, sent, taken = 65535, 0, 0
            while let_go is None and time.monotonic() - started < args.seconds:
                while sent < len(body) and min(h2.window, stream_window) > 0:
                    n = min(16384, h2.window, stream_window, len(body) - sent)
                    h2.send(frame(DATA, END_STREAM if sent + n == len(body) else 0, 1, body[sent:sent + n]))
                    sent, h2.window, stream_window = sent + n, h2.window - n, stream_window - n
                try:
                    got = h2.read_frame(timeout=1)
                except socket.timeout:
                    continue
                if got is None or got[0] == GOAWAY:
                    break
                kind, _, stream, payload = got
                if kind == WINDOW_UPDATE and stream == 1:
                    stream_window += int.from_bytes(payload[:4], "big") & 0x7FFFFFFF
                elif kind == DATA and stream == 1:
                    taken += len(payload)
                elif kind == RST_STREAM and stream == 1:
                    let_go = time.monotonic() - started
            print(f"reply bytes taken: {taken}")
        held = figures(args.pid)
        time.sleep(15)
    when = f"let go after {let_go:.0f} s" if let_go is not None else f"still held after {args.seconds} s"
    print(f"{args.proto} x{args.clients if args.proto == 'h1' else 1}: {when}")
    show("peak", sampler.peak)
    show("then", held)
    show("15 s on", figures(args.pid))
    if args.proto == "h1":
        for sock in socks:
            sock.close()
    else:
        h2.close()


def silent(args):
    """Opens `count` silent connections, then asks /health from a new client
    and reports whether and when it is answered."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    show("before", figures(args.pid))
    sockets = []
    for _ in range(args.count):
        try:
            sockets.append(socket.create_connection((HOST, args.port), timeout=5))
        except OSError:
            break
    print(f"silent connections opened: {len(sockets)}")
    time.sleep(1)
    show("held", figures(args.pid))
    started = time.monotonic()
    try:
        status, _ = post(args.port, "/health", "", None, timeout=args.wait)
        print(f"new client: answer={status} after {time.monotonic() - started:.1f} s")
    except OSError as error:
        print(f"new client: no answer within {args.wait} s ({error})")
    show("then", figures(args.pid))
    for s in sockets:
        s.close()
    time.sleep(2)
    show("after", figures(args.pid))


def rapid_reset(args):
    """Opens streams on one HTTP/2 connection and resets each right behind its
    request; reports how many went out before the server ended the connection
    and the server's peak threads."""
    body = json.dumps({"lintId": "r", "texts": ["本契約は、甲及び乙の間で締結される。" * 40] * args.texts},
                      ensure_ascii=False).encode()
    chunks = [body[i:i + 16384] for i in range(0, len(body), 16384)]
    show("before", figures(args.pid))
    h2 = H2(args.port)
    block = request_block(args.port, "POST", "/lint/check", args.token)
    sent, refused, goaway = 0, 0, False
    with Sampler(args.pid, every=0.01) as sampler:
        for i in range(args.streams):
            stream = 1 + 2 * i
            try:
                data = b"".join(frame(DATA, END_STREAM if n == len(chunks) - 1 else 0, stream, c)
                                for n, c in enumerate(chunks))
                h2.send(frame(HEADERS, END_HEADERS, stream, block) + data +
                        frame(RST_STREAM, 0, stream, struct.pack(">I", 8)))
            except OSError:
                goaway = True
                break
            sent += 1
            h2.window -= len(body)
            frames = h2.drain()
            # Stay within the connection's flow-control window, as a client
            # must; the server is meant to cut the streams, not the framing.
            while frames is not None and h2.window < len(body):
                try:
                    got = h2.read_frame(timeout=10)
                except (socket.timeout, OSError):
                    got = None
                if got is None or got[0] == GOAWAY:
                    frames = None
                else:
                    frames.append(got)
            if frames is None:
                goaway = True
                break
            refused += sum(1 for f in frames if f[0] == RST_STREAM and int.from_bytes(f[3][:4], "big") == 7)
        time.sleep(1)
    h2.close()
    print(f"streams sent={sent}  refused by the server={refused}  connection ended by the server={goaway}")
    show("peak", sampler.peak)
    time.sleep(2)
    show("after", figures(args.pid))


def probe_process(pipe, port, token, body):
    """Times `n` POST /find-numberings for each `n` received; 0 ends."""
    while True:
        n = pipe.recv()
        if not n:
            return
        pipe.send([post(port, "/find-numberings", body, token)[1] for _ in range(n)])


def second_token_traffic(args, stop, count):
    """Notebook and similarity clients for the soak: each notebook loop
    creates a notebook, ingests files into it, asks, abandons one question
    after its first bytes and deletes the notebook; each similarity loop
    saves a configuration, searches and asks for similar documents (the
    folder is indexed once). Returns the threads."""
    port, token = args.port, args.second_token
    docs = os.path.abspath(args.search_dir)
    files = sorted(os.path.join(folder, f) for folder, _, names in os.walk(docs) for f in names
                   if f.endswith((".md", ".txt")))[:6]
    question = json.dumps({"question": "秘密情報の開示の範囲は"})

    def tally(label, status):
        count(f"{label} {status}")

    def notebooks(worker):
        i = worker
        while time.monotonic() < stop:
            i += 1
            try:
                status, body = call(port, "POST", "/notebook/notebooks", token, json.dumps({"name": f"soak {i}"}))
                tally("notebook create", status)
                if status != 200:
                    time.sleep(0.5)
                    continue
                nb = json.loads(body)["id"]
                status, _ = call(port, "POST", f"/notebook/notebooks/{nb}/sources", token,
                                 json.dumps({"paths": files[i % len(files):][:2] + [docs]}), timeout=120)
                tally("notebook ingest", status)
                for _ in range(3):
                    status, _ = call(port, "POST", f"/notebook/notebooks/{nb}/ask", token, question, timeout=120)
                    tally("notebook ask", status)
                # Asked and left after the first bytes of the stream.
                s = socket.create_connection((HOST, port), timeout=10)
                body = question.encode()
                s.sendall(raw_head(f"/notebook/notebooks/{nb}/ask", len(body), token, "application/json") + body)
                s.recv(64)
                s.close()
                count("notebook ask abandoned")
                tally("notebook delete", call(port, "DELETE", f"/notebook/notebooks/{nb}", token)[0])
            except OSError as error:
                count(f"errors (notebook: {type(error).__name__})")

    def similarity(worker):
        i = worker
        config = {"sources": [{"kind": "local", "path": docs}], "enabled": True, "intervalMins": 60}
        text = json.dumps({"text": open(files[0], encoding="utf-8").read()[:8000], "limit": 5})
        while time.monotonic() < stop:
            i += 1
            try:
                config["intervalMins"] = i
                tally("config save", call(port, "POST", "/doc-similarity/config", token, json.dumps(config))[0])
                # The development engine keeps no index cache, so every run
                # would store the folder again: index once, then query it.
                if i == worker + 1 or args.index_every_loop:
                    tally("index run", call(port, "POST", "/doc-similarity/index/run-now", token, "{}")[0])
                tally("search", call(port, "POST", "/doc-similarity/search", token,
                                     json.dumps({"query": "秘密保持", "limit": 5}))[0])
                tally("similar", call(port, "POST", "/doc-similarity/similar-docs", token, text)[0])
            except OSError as error:
                count(f"errors (similarity: {type(error).__name__})")

    threads = [threading.Thread(target=notebooks, args=(w,), daemon=True) for w in range(2)]
    threads += [threading.Thread(target=similarity, args=(w,), daemon=True) for w in range(2)]
    return threads


def soak(args):
    """Mixed requests from several clients with abandoned, slow and silent
    ones among them for `seconds`; reports the server's figures over time and
    the latency of a small request while a large one runs or is abandoned."""
    port, token = args.port, args.token
    text = "第一条 本契約は、甲及び乙の間で締結される。第二条 甲は乙に対し、第一条の業務を委託する。"
    bodies = {
        "/lint/check": json.dumps({"lintId": "s", "texts": [text] * 4}),
        "/find-numberings": json.dumps({"paragraphs": [{"id": "p1", "text": "第三条第一項第一号及び第二号"}]}),
        "/parse-ooxml": json.dumps({"xml": "<w:document xmlns:w=\"http://schemas.openxmlformats.org/"
                                            "wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>" + text +
                                            "</w:t></w:r></w:p></w:body></w:document>"}),
        "/search": json.dumps({"searchId": "s", "pattern": "契約", "paths": [args.search_dir], "options": {}}),
    }
    large = json.dumps({"lintId": "big", "texts": [text * 40] * 200})
    stop = time.monotonic() + args.seconds
    counts = {"ok": 0, "other": 0, "abandoned": 0, "slow": 0}
    lock = threading.Lock()

    def count(key):
        with lock:
            counts[key] = counts.get(key, 0) + 1

    def mixed(worker):
        paths = list(bodies)
        i = worker
        while time.monotonic() < stop:
            path = paths[i % len(paths)]
            i += 1
            try:
                status, _ = post(port, path, bodies[path], token)
                count("ok" if status == 200 else "other")
            except OSError as error:
                count(f"errors ({path}: {type(error).__name__})")

    def abandoning():
        while time.monotonic() < stop:
            try:
                s = socket.create_connection((HOST, port), timeout=5)
                body = large.encode()
                s.sendall(raw_head("/lint/check", len(body), token, "application/json") + body)
                time.sleep(0.2)
                s.close()
                count("abandoned")
            except OSError as error:
                count(f"errors (abandoning: {type(error).__name__})")
            time.sleep(0.3)

    def slow():
        while time.monotonic() < stop:
            try:
                s = socket.create_connection((HOST, port), timeout=60)
                for byte in b"POST /health HTTP/1.1\r\nHost: x\r\n":
                    if time.monotonic() >= stop:
                        break
                    s.sendall(bytes([byte]))
                    time.sleep(1.0)
                s.close()
                count("slow")
            except (BrokenPipeError, ConnectionResetError):
                count("slow, closed by the server")  # its header took longer than the server allows
            except OSError as error:
                count(f"errors (slow: {type(error).__name__})")

    latencies = {"idle": [], "beside large": []}
    # The timed requests go out from a process of their own: timed from a
    # thread of this one, they would also measure the wait for the
    # interpreter lock that the load threads hold (several ms a request).
    probe_end, prober_end = multiprocessing.Pipe()
    prober = multiprocessing.Process(target=probe_process,
                                     args=(prober_end, port, token, bodies["/find-numberings"]), daemon=True)
    prober.start()

    def probe(label, n):
        probe_end.send(n)
        latencies[label].extend(probe_end.recv())

    before = figures(args.pid)
    show("before", before)
    probe("idle", 50)
    threads = [threading.Thread(target=mixed, args=(w,), daemon=True) for w in range(args.clients)]
    threads += [threading.Thread(target=abandoning, daemon=True), threading.Thread(target=slow, daemon=True)]
    if args.second_token:
        threads += second_token_traffic(args, stop, count)
    silent_sockets = [socket.create_connection((HOST, port)) for _ in range(args.silent)]
    for t in threads:
        t.start()
    with Sampler(args.pid, every=0.2) as sampler:
        while time.monotonic() < stop:
            # A large request runs while small ones are timed beside it.
            big = threading.Thread(target=lambda: post(port, "/lint/check", large, token), daemon=True)
            big.start()
            probe("beside large", 5)
            big.join(60)
            show("during", figures(args.pid))
            time.sleep(2)
        for t in threads:
            t.join(70)
    probe_end.send(0)
    prober.join(10)
    for s in silent_sockets:
        s.close()
    print("requests:")
    for key in sorted(counts):
        print(f"  {key}: {counts[key]}")
    for label, values in latencies.items():
        values.sort()
        if values:
            print(f"/find-numberings latency {label}: median {values[len(values) // 2] * 1000:.1f} ms, "
                  f"max {values[-1] * 1000:.1f} ms over {len(values)}")
    show("peak", sampler.peak)
    time.sleep(args.settle)
    after = figures(args.pid)
    show("after", after)
    print(f"descriptors back to baseline: {after['fds'] <= before['fds']}")


def fairness(args):
    """The latency of a small request alone and beside a large one from
    another client: the soak's large /lint/check repeated (the server's memo
    answers it, so its cost is reading, decoding and writing megabytes), a
    fresh one each time (the lint itself runs), and a fresh one whose client
    leaves right after sending it. Without the soak's other load, so that what
    the large request costs the small one is not mixed with what the rest
    costs. With a control server, the same large requests also go to it: a
    small request beside those pays only what they cost the machine (the
    client, the kernel), so the difference to it is what sharing the server
    costs."""
    port, token = args.port, args.token
    text = "第一条 本契約は、甲及び乙の間で締結される。第二条 甲は乙に対し、第一条の業務を委託する。"
    small = json.dumps({"paragraphs": [{"id": "p1", "text": "第三条第一項第一号及び第二号"}]})

    def large(fresh):
        # A number in every text defeats the memo and the last-run caches.
        return json.dumps({"lintId": "big", "texts": [f"{text}（{fresh}-{i}）" * 40 for i in range(200)]})

    probe_end, prober_end = multiprocessing.Pipe()
    prober = multiprocessing.Process(target=probe_process, args=(prober_end, port, token, small), daemon=True)
    prober.start()
    labels = ["idle", "beside large (memo)", "beside large (fresh)", "beside large (abandoned)"]
    control = args.control_port is not None
    if control:
        labels += ["beside large on another server (memo)", "beside large on another server (fresh)",
                   "beside large on another server (abandoned)"]
    latencies = {label: [] for label in labels}
    large_ms = {label: [] for label in labels}

    def probe(label, n):
        probe_end.send(n)
        latencies[label].extend(probe_end.recv())

    def abandon(large_port, large_token, fresh):
        s = socket.create_connection((HOST, large_port), timeout=5)
        body = large(fresh).encode()
        s.sendall(raw_head("/lint/check", len(body), large_token, "application/json") + body)
        time.sleep(0.05)
        s.close()

    def beside(label, body, large_port=port, large_token=token):
        done = []
        big = threading.Thread(target=lambda: done.append(post(large_port, "/lint/check", body, large_token)[1]),
                               daemon=True)
        big.start()
        time.sleep(0.05)  # the large request is in and working
        probe(label, 10)
        big.join(120)
        large_ms[label].extend(t * 1000 for t in done)

    show("before", figures(args.pid))
    probe("idle", 50)
    memo = large("memo")
    post(port, "/lint/check", memo, token)
    if control:
        post(args.control_port, "/lint/check", memo, args.control_token)
    with Sampler(args.pid, every=0.2) as sampler:
        for round_ in range(args.rounds):
            beside("beside large (memo)", memo)
            beside("beside large (fresh)", large(round_))
            if control:
                other = (args.control_port, args.control_token)
                beside("beside large on another server (memo)", memo, *other)
                beside("beside large on another server (fresh)", large(f"other{round_}"), *other)
            abandon(port, token, f"gone{round_}")
            probe("beside large (abandoned)", 10)
            if control:
                time.sleep(0.5)  # the first one's remains are done
                abandon(args.control_port, args.control_token, f"othergone{round_}")
                probe("beside large on another server (abandoned)", 10)
            time.sleep(0.5)
            probe("idle", 10)
    probe_end.send(0)
    prober.join(10)
    for label in labels:
        values = sorted(latencies[label])
        if not values:
            continue
        line = (f"/find-numberings latency {label}: median {values[len(values) // 2] * 1000:.2f} ms, "
                f"p90 {values[len(values) * 9 // 10] * 1000:.2f} ms, max {values[-1] * 1000:.1f} ms over {len(values)}")
        if large_ms[label]:
            line += f"; the large one took {sorted(large_ms[label])[len(large_ms[label]) // 2]:.0f} ms"
        print(line)
    show("peak", sampler.peak)
    show("after", figures(args.pid))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--token", required=True)
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--control-port", type=int, help="fairness: a second server for the control")
    parser.add_argument("--control-token")
    modes = parser.add_subparsers(dest="mode", required=True)
    p = modes.add_parser("refused-body")
    p.add_argument("--proto", choices=["h1", "h2"], default="h1")
    p.add_argument("--path", default="/health")
    p.add_argument("--auth", action="store_true", help="send the server token")
    p.add_argument("--content-type", default="application/json")
    p.add_argument("--mib", type=int, default=500)
    p.add_argument("--chunked", action="store_true", help="h1: a chunked body instead of a declared length")
    p.set_defaults(run=refused_body)
    p = modes.add_parser("stalled-reply")
    p.add_argument("--proto", choices=["h1", "h2"], default="h1")
    p.add_argument("--clients", type=int, default=1)
    p.add_argument("--body-mib", type=float, default=3)
    p.add_argument("--seconds", type=int, default=300)
    p.set_defaults(run=stalled_reply)
    p = modes.add_parser("silent")
    p.add_argument("--count", type=int, default=1100)
    p.add_argument("--wait", type=int, default=60)
    p.set_defaults(run=silent)
    p = modes.add_parser("rapid-reset")
    p.add_argument("--streams", type=int, default=5000)
    p.add_argument("--texts", type=int, default=20, help="texts of 40 sentences in each request (fits the 64 KiB window)")
    p.set_defaults(run=rapid_reset)
    p = modes.add_parser("fairness")
    p.add_argument("--rounds", type=int, default=10)
    p.set_defaults(run=fairness)
    p = modes.add_parser("soak")
    p.add_argument("--seconds", type=int, default=60)
    p.add_argument("--clients", type=int, default=4)
    p.add_argument("--silent", type=int, default=20)
    p.add_argument("--settle", type=int, default=35, help="seconds to wait before the last figures")
    p.add_argument("--second-token", help="adds notebook and similarity clients (the DOC_SIMILARITY_NONCE)")
    p.add_argument("--index-every-loop", action="store_true",
                   help="the similarity clients start an index run in every loop (persistent engine only)")
    p.add_argument("--search-dir", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                                        "testdata", "documents"))
    p.set_defaults(run=soak)
    args = parser.parse_args()
    args.run(args)


if __name__ == "__main__":
    sys.exit(main())
