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
   "/bad": {"bad_chunk": true},           # chunked: one chunk, an absurd chunk size, silence
   "/cl": {"chunked": true, "announce": true, "short": true},
                                          # chunked with a Content-Length too; "short": only
                                          # half of the body, then the last chunk as if whole
                                          # ("short_times": n, so for the first n requests)
   "/z": {"gzip": true},                  # the body gzip-compressed, Content-Encoding: gzip
   "/t": {"rate": 1100},                  # about that many bytes a second, in tenths
   "/p": {"cut_times": 1},                # "cut" for the first n requests of the path only,
                                          # counted from the last change of the control file
   "/r": {"ignore_ranges": true},         # answer every request whole, 200
   "/v": {"no_validators": true},         # no ETag and no Last-Modified
   "/w": {"weak_etag": true},             # the ETag marked weak, W/"..."
   "/l": {"no_etag": true},               # a Last-Modified but no ETag
   "/s": {"partial_whole": true},         # 206 with the whole body to a request without Range
   "/o": {"range_shift": 1},              # a 206 whose Content-Range starts elsewhere than asked
   "/e": {"etag_206": "\"x\""},           # a 206 carrying another file's ETag
   "/h": {"short_206": true},             # a 206 whose Content-Range claims the rest of the
                                          # file, its length and body only half of that
   "/k": {"short_range": true}}           # a 206 of the first half of the rest only, said so
Files are served with an ETag and a Last-Modified (both change when the file does) and answer
"Range: bytes=N-" with 206 (416 past the end) unless If-Range names another validator. Every
answer also goes to --transfers as one JSON line: target, range, if_range, accept_encoding,
status, bytes of body sent.
"""
import argparse
import email.utils
import gzip
import http.server
import json
import os
import socketserver
import sys
import threading
import time
import urllib.parse


def make_handler(args):
    counts = {}
    counts_lock = threading.Lock()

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

        def record(self, status, sent):
            if not args.transfers:
                return
            line = json.dumps({"target": self.path,
                               "range": self.headers.get("Range", ""),
                               "if_range": self.headers.get("If-Range", ""),
                               "accept_encoding": self.headers.get("Accept-Encoding", ""),
                               "status": status, "sent": sent})
            with open(args.transfers, "a", encoding="utf-8") as f:
                f.write(line + "\n")

        def do_GET(self):
            target = self.path
            if args.log:
                with open(args.log, "a", encoding="utf-8") as f:
                    f.write(target + "\n")
            parsed = urllib.parse.urlsplit(target)
            path = urllib.parse.unquote(parsed.path)
            ctl = self.control(path)
            with counts_lock:
                # Counted from the last change of the control file.
                try:
                    stamp = os.stat(args.control).st_mtime_ns if args.control else 0
                except OSError:
                    stamp = 0
                if counts.get("\0stamp") != stamp:
                    counts.clear()
                    counts["\0stamp"] = stamp
                counts[path] = counts.get(path, 0) + 1
                nth = counts[path]
            if ctl.get("delay"):
                time.sleep(float(ctl["delay"]))
            local = os.path.realpath(os.path.join(args.root, path.lstrip("/")))
            root = os.path.realpath(args.root)
            body = None
            etag = last_modified = None
            if local.startswith(root + os.sep) and os.path.isfile(local):
                st = os.stat(local)
                size = st.st_size
                etag = '"%x-%x"' % (st.st_size, st.st_mtime_ns)
                last_modified = email.utils.formatdate(st.st_mtime, usegmt=True)
            else:
                body = b"<html><body>404 Not Found</body></html>\n"
                size = len(body)
            if ctl.get("gzip") and body is None:
                with open(local, "rb") as f:
                    body = gzip.compress(f.read(), mtime=0)
                size = len(body)
            status = int(ctl.get("status", 200 if etag is not None else 404))
            offset = 0
            wanted = self.headers.get("Range", "")
            if (status == 200 and wanted.startswith("bytes=") and wanted.endswith("-")
                    and not ctl.get("ignore_ranges") and not ctl.get("gzip")):
                if_range = self.headers.get("If-Range")
                if if_range is None or if_range in (etag, last_modified):
                    try:
                        offset = int(wanted[6:-1])
                    except ValueError:
                        offset = 0
                    if offset >= size:
                        self.send_response(416)
                        self.send_header("Content-Range", "bytes */%d" % size)
                        self.send_header("Content-Length", "0")
                        self.end_headers()
                        self.record(416, 0)
                        return
                    status = 206 if offset > 0 else 200
            if ctl.get("partial_whole") and status == 200 and not wanted:
                status = 206
            self.send_response(status)
            self.send_header("Content-Type", "application/octet-stream")
            if etag is not None and not ctl.get("no_validators"):
                if not ctl.get("no_etag"):
                    tag = "W/" + etag if ctl.get("weak_etag") else etag
                    if status == 206 and ctl.get("etag_206"):
                        tag = ctl["etag_206"]
                    self.send_header("ETag", tag)
                self.send_header("Last-Modified", last_modified)
            if etag is not None and not ctl.get("ignore_ranges"):
                self.send_header("Accept-Ranges", "bytes")
            if ctl.get("gzip"):
                self.send_header("Content-Encoding", "gzip")
            length = size - offset
            if status == 206 and (ctl.get("short_206") or ctl.get("short_range")):
                length //= 2
            if status == 206:
                start = offset + int(ctl.get("range_shift", 0))
                end = start + length - 1 if ctl.get("short_range") else size - 1
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
            chunked = ctl.get("chunked") or ctl.get("bad_chunk")
            if chunked:
                self.send_header("Transfer-Encoding", "chunked")
            if not chunked or ctl.get("announce"):
                self.send_header("Content-Length", str(length))
            self.end_headers()
            if chunked or ctl.get("drip") or ctl.get("rate"):
                if body is None:
                    with open(local, "rb") as f:
                        body = f.read()
            if ctl.get("drip"):
                for i in range(len(body)):
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
                    time.sleep(float(ctl["drip"]))
                self.record(status, len(body))
                return
            if ctl.get("rate"):
                step = max(1, int(float(ctl["rate"]) / 10))
                for i in range(offset, len(body), step):
                    if i > offset:
                        time.sleep(0.1)
                    self.wfile.write(body[i:i + step])
                    self.wfile.flush()
                self.record(status, len(body) - offset)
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
                whole = body[offset:]
                if ctl.get("short") or nth <= int(ctl.get("short_times", 0)):
                    whole = whole[:len(whole) // 2]
                for i in range(0, len(whole), 1024):
                    piece = whole[i:i + 1024]
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                self.wfile.write(b"0\r\n\r\n")
                self.wfile.flush()
                self.record(status, len(whole))
                return
            if ctl.get("stall"):
                self.wfile.flush()
                time.sleep(3600)
                return
            cut = ctl.get("cut") or nth <= int(ctl.get("cut_times", 0))
            left_total = length
            limit = left_total // 2 if cut else left_total
            sent = 0
            if body is not None:
                self.wfile.write(body[offset:offset + limit])
                sent = len(body[offset:offset + limit])
            else:
                with open(local, "rb") as f:
                    f.seek(offset)
                    left = limit
                    while left > 0:
                        chunk = f.read(min(1 << 20, left))
                        if not chunk:
                            break
                        self.wfile.write(chunk)
                        left -= len(chunk)
                        sent += len(chunk)
            self.wfile.flush()
            self.record(status, sent)
            if cut:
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
    p.add_argument("--transfers")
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
