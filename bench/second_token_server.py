"""A kovo_server started with --enable-doc-similarity for the bench scripts.

It listens on a free 127.0.0.1 port with its standard output and error in a
folder of the caller's, and is asked with the second token
(DOC_SIMILARITY_NONCE) that it prints.
"""
import http.client
import json
import os
import signal
import socket
import subprocess
import time

HOST = "127.0.0.1"


def free_port():
    s = socket.socket()
    s.bind((HOST, 0))
    port = s.getsockname()[1]
    s.close()
    return port


class SecondTokenServer:
    def __init__(self, binary, env, folder, timeout=60):
        self.port = free_port()
        self.timeout = timeout
        self.out = open(os.path.join(folder, "stdout"), "w+")
        self.err = open(os.path.join(folder, "stderr"), "a")
        self.process = subprocess.Popen([binary, str(self.port), "--enable-doc-similarity"], env=env,
                                        stdout=self.out, stderr=self.err)
        self.token = None
        for _ in range(300):
            self.out.seek(0)
            for line in self.out.read().splitlines():
                if line.startswith("DOC_SIMILARITY_NONCE="):
                    self.token = line.split("=", 1)[1]
            if self.token:
                try:
                    if self.ready():
                        return
                except (OSError, ValueError):
                    pass
            time.sleep(0.1)
        raise RuntimeError("the server did not come up")

    def ready(self):
        """Whether the server takes requests; a subclass may wait for more."""
        socket.create_connection((HOST, self.port), timeout=1).close()
        return True

    def request(self, method, path, body=None):
        """(status, text) of one request; a body that is not text goes as JSON."""
        conn = http.client.HTTPConnection(HOST, self.port, timeout=self.timeout)
        try:
            headers = {"Authorization": "Bearer " + self.token}
            if body is not None:
                headers["Content-Type"] = "application/json"
                if not isinstance(body, str):
                    body = json.dumps(body)
            conn.request(method, path, body=body.encode() if body is not None else None, headers=headers)
            response = conn.getresponse()
            return response.status, response.read().decode()
        finally:
            conn.close()

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()
