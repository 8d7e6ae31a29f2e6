#!/usr/bin/env python3
"""Update server stand-in for tests that inject faults, on 127.0.0.1 only (the whole flow
runs against the real web server, scripts/serve).

Serves the files under --root by request path (the query is ignored for the lookup).
Writes the chosen port to --port-file and appends every request target to --log.
A JSON control file (--control, re-read at every request) can change what a path does:
  {"/download/torvex/torvex_updates.php": {"status": 500},
   "/pkgs/x.deb": {"cut": true},          # announce the full length, send half, close
   "/download/torvex/torvex_release.info": {"stall": true},  # send headers, then nothing
   "/slow": {"delay": 2.5},               # wait before answering
   "/drip": {"drip": 0.3},                # announce the length, then one byte every 0.3 s
   "/c": {"chunked": true},               # no length: the body in chunks of 1 KiB
   "/bad": {"bad_chunk": true}}           # chunked: one chunk, an absurd chunk size, silence
"""
import argparse
import http.server
import json
import os
import socketserver
import sys
import threading
import time
import urllib.parse


def make_handler(args):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *a):
            pass

        def control(self, path):
            if not args.control:
                return {}
            try:
                with open(args.control, encoding="utf-8") as f:
                    return json.load(f).get(path, {})
            except (OSError, ValueError):
                return {}

        def do_GET(self):
            target = self.path
            if args.log:
                with open(args.log, "a", encoding="utf-8") as f:
                    f.write(target + "\n")
            parsed = urllib.parse.urlsplit(target)
            path = urllib.parse.unquote(parsed.path)
            ctl = self.control(path)
            if ctl.get("delay"):
                time.sleep(float(ctl["delay"]))
            local = os.path.realpath(os.path.join(args.root, path.lstrip("/")))
            root = os.path.realpath(args.root)
            body = None
            if local.startswith(root + os.sep) and os.path.isfile(local):
                size = os.path.getsize(local)
            else:
                body = b"<html><body>404 Not Found</body></html>\n"
                size = len(body)
            status = int(ctl.get("status", 200 if body is None else 404))
            self.send_response(status)
            self.send_header("Content-Type", "application/octet-stream")
            if ctl.get("chunked") or ctl.get("bad_chunk"):
                self.send_header("Transfer-Encoding", "chunked")
            else:
                self.send_header("Content-Length", str(size))
            self.end_headers()
            if ctl.get("chunked") or ctl.get("bad_chunk") or ctl.get("drip"):
                if body is None:
                    with open(local, "rb") as f:
                        body = f.read()
            if ctl.get("drip"):
                for i in range(len(body)):
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
                    time.sleep(float(ctl["drip"]))
                return
            if ctl.get("bad_chunk"):
                first = body[:1024]
                self.wfile.write(b"%x\r\n" % len(first) + first + b"\r\n")
                size_line = ctl["bad_chunk"] if isinstance(ctl["bad_chunk"], str) else "ffffffffffffffffffff"
                self.wfile.write(size_line.encode() + b"\r\n")
                self.wfile.flush()
                if ctl.get("then_close") is not None:
                    time.sleep(float(ctl["then_close"]))
                    self.close_connection = True
                    try:
                        self.connection.shutdown(2)
                    except OSError:
                        pass
                    return
                time.sleep(3600)
                return
            if ctl.get("chunked"):
                for i in range(0, len(body), 1024):
                    piece = body[i:i + 1024]
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                self.wfile.write(b"0\r\n\r\n")
                self.wfile.flush()
                return
            if ctl.get("stall"):
                self.wfile.flush()
                time.sleep(3600)
                return
            limit = size // 2 if ctl.get("cut") else size
            if body is not None:
                self.wfile.write(body[:limit])
            else:
                with open(local, "rb") as f:
                    left = limit
                    while left > 0:
                        chunk = f.read(min(1 << 20, left))
                        if not chunk:
                            break
                        self.wfile.write(chunk)
                        left -= len(chunk)
            self.wfile.flush()
            if ctl.get("cut"):
                self.close_connection = True
                try:
                    self.connection.shutdown(2)
                except OSError:
                    pass

    return Handler


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that gives up mid-transfer is part of what the tests do.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--port-file")
    p.add_argument("--log")
    p.add_argument("--control")
    args = p.parse_args()
    server = Server(("127.0.0.1", args.port), make_handler(args))
    port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(f"{port}\n")
        os.replace(tmp, args.port_file)
    print(f"serving {args.root} on 127.0.0.1:{port}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
