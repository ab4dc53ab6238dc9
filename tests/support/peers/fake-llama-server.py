#!/usr/bin/env python3
"""A stand-in for the local model server in tests.

Takes the server's own command line (--host, --port, --alias; the rest is accepted and
ignored) and speaks its HTTP interface on that address:
  GET  /health               503 while "loading", then 200 {"status": "ok"}
  GET  /v1/models            the one model, named by --alias
  POST /v1/chat/completions  an OpenAI-style completion, streamed as server-sent events when
                             the request asks for "stream": true

Options for tests, all starting with --fake- and never passed by the program:
  --fake-unready N       answer the first N health checks with 503 (default 0)
  --fake-exit-after S    exit S seconds after start (with --fake-exit-code)
  --fake-exit-after-ready S
                         exit S seconds after the first health check answered 200
  --fake-exit-code C     the exit status for the two options above (default 1)
  --fake-ignore-term     ignore SIGTERM (only SIGKILL ends it)
  --fake-reply TEXT      the assistant's reply (default "Stand-in reply.")

Its first line on standard output is JSON: {"pid": ..., "argv": [the arguments without the
--fake- options]}, so a test can read the command line and the process id from the log.
"""

import json
import os
import signal
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FAKE_WITH_VALUE = {"--fake-unready", "--fake-exit-after", "--fake-exit-after-ready",
                   "--fake-exit-code", "--fake-reply"}


def parse(argv):
    fake = {}
    real = []
    i = 0
    while i < len(argv):
        a = argv[i]
        if a in FAKE_WITH_VALUE and i + 1 < len(argv):
            fake[a] = argv[i + 1]
            i += 2
        elif a.startswith("--fake-"):
            fake[a] = True
            i += 1
        else:
            real.append(a)
            i += 1
    return fake, real


def option(real, name, default):
    if name in real:
        i = real.index(name)
        if i + 1 < len(real):
            return real[i + 1]
    return default


def exit_later(seconds, code):
    def run():
        time.sleep(seconds)
        sys.stdout.flush()
        os._exit(code)
    threading.Thread(target=run, daemon=True).start()


def main():
    fake, real = parse(sys.argv[1:])
    host = option(real, "--host", "127.0.0.1")
    port = int(option(real, "--port", "8080"))
    alias = option(real, "--alias", "stand-in")
    unready = int(fake.get("--fake-unready", 0))
    exit_code = int(fake.get("--fake-exit-code", 1))
    reply = fake.get("--fake-reply", "Stand-in reply.")
    if fake.get("--fake-ignore-term"):
        signal.signal(signal.SIGTERM, signal.SIG_IGN)

    print(json.dumps({"pid": os.getpid(), "argv": real}), flush=True)
    if "--fake-exit-after" in fake:
        exit_later(float(fake["--fake-exit-after"]), exit_code)

    state = {"health": 0, "ready_seen": False}
    lock = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):
            sys.stderr.write("request: " + (fmt % args) + "\n")
            sys.stderr.flush()

        def send_json(self, status, body):
            data = json.dumps(body).encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            if self.path == "/health":
                with lock:
                    state["health"] += 1
                    loading = state["health"] <= unready
                    first_ready = not loading and not state["ready_seen"]
                    if first_ready:
                        state["ready_seen"] = True
                if loading:
                    self.send_json(503, {"error": {"code": 503, "message": "Loading model",
                                                   "type": "unavailable_error"}})
                    return
                self.send_json(200, {"status": "ok"})
                if first_ready and "--fake-exit-after-ready" in fake:
                    exit_later(float(fake["--fake-exit-after-ready"]), exit_code)
            elif self.path == "/v1/models":
                self.send_json(200, {"object": "list",
                                     "data": [{"id": alias, "object": "model", "owned_by": "llamacpp"}]})
            else:
                self.send_json(404, {"error": {"code": 404, "message": "File Not Found"}})

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            raw = self.rfile.read(length) if length else b""
            if self.path not in ("/v1/chat/completions", "/chat/completions"):
                self.send_json(404, {"error": {"code": 404, "message": "File Not Found"}})
                return
            try:
                request = json.loads(raw or b"{}")
            except ValueError:
                self.send_json(400, {"error": {"code": 400, "message": "invalid JSON"}})
                return
            created = int(time.time())
            if request.get("stream"):
                self.send_response(200)
                self.send_header("Content-Type", "text/event-stream")
                self.send_header("Cache-Control", "no-cache")
                self.send_header("Connection", "close")
                self.end_headers()
                words = reply.split(" ")
                pieces = [{"role": "assistant", "content": ""}]
                pieces += [{"content": w + (" " if i < len(words) - 1 else "")}
                           for i, w in enumerate(words)]
                for delta in pieces:
                    event = {"id": "chatcmpl-standin", "object": "chat.completion.chunk",
                             "created": created, "model": alias,
                             "choices": [{"index": 0, "delta": delta, "finish_reason": None}]}
                    self.wfile.write(b"data: " + json.dumps(event).encode("utf-8") + b"\n\n")
                    self.wfile.flush()
                done = {"id": "chatcmpl-standin", "object": "chat.completion.chunk",
                        "created": created, "model": alias,
                        "choices": [{"index": 0, "delta": {}, "finish_reason": "stop"}]}
                self.wfile.write(b"data: " + json.dumps(done).encode("utf-8") + b"\n\n")
                self.wfile.write(b"data: [DONE]\n\n")
                self.wfile.flush()
                self.close_connection = True
                return
            self.send_json(200, {
                "id": "chatcmpl-standin", "object": "chat.completion", "created": created,
                "model": alias,
                "choices": [{"index": 0, "finish_reason": "stop",
                             "message": {"role": "assistant", "content": reply}}],
                "usage": {"prompt_tokens": 0, "completion_tokens": 0, "total_tokens": 0},
            })

    try:
        server = ThreadingHTTPServer((host, port), Handler)
    except OSError as e:
        print("cannot listen on %s:%d: %s" % (host, port, e), file=sys.stderr, flush=True)
        sys.exit(1)
    server.daemon_threads = True
    print("listening on %s:%d" % (host, port), flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
