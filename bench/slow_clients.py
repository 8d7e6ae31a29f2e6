#!/usr/bin/env python3
"""The update server (scripts/serve, lighttpd) under slow clients, against the same requests
on the same server without them.

    bench/slow_clients.py          (bench/run runs it after its figures; `bench/run slow` alone)

A till's check (a new connection fetching the update list, 55 KB) is repeated for WINDOW_S
seconds, WINDOWS times, while SLOW connections hold the server: each sends one byte of a
request header that never ends, then one more every INTERVAL_S seconds, and is opened again
as soon as the server drops it. Shown per load: the requests answered, those that failed
(10 s without an answer counts as failed), the median and 99th-percentile latency (median of
the windows). Loads: none (the reference), 2,000 connections with a byte every 20 s, and
2,000 with a byte every 4 s (below the server's 5 s idle bound, so they are never dropped and
stay for the length of the run). Targets: every request answered, 99th percentile at most
100 ms. Everything runs on 127.0.0.1 in a temporary directory removed at the end.

Environment: BENCH_RUNS (windows per load, default 3), BENCH_SLOW (connections, default 2000).
"""

import http.client
import os
import resource
import selectors
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WINDOWS = max(1, int(os.environ.get("BENCH_RUNS", "3")))
SLOW = max(1, int(os.environ.get("BENCH_SLOW", "2000")))
WINDOW_S = 15
REQUEST_TIMEOUT_S = 10
LIST = "/download/torvex/torvex_updates.php"
P99_TARGET_MS = 100


def log(msg=""):
    print(msg, flush=True)


def raise_fd_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = hard if hard != resource.RLIM_INFINITY else 65536
    resource.setrlimit(resource.RLIMIT_NOFILE, (want, hard))
    return want


# ---- the slow clients, in a process of their own so that they do not slow the measurement

def attack(port, count, interval):
    """Keeps `count` connections open, each sending a header byte every `interval` seconds;
    prints 'open N dropped M' once a second."""
    raise_fd_limit()
    header = b"GET " + LIST.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 4000
    sel = selectors.DefaultSelector()
    conns = {}  # socket -> [next send time, bytes sent]
    dropped = 0
    stop = []
    signal.signal(signal.SIGTERM, lambda *a: stop.append(1))

    def close(s):
        sel.unregister(s)
        s.close()
        del conns[s]

    next_report = time.monotonic()
    while not stop:
        now = time.monotonic()
        # At most 200 new connections a tick: the server sees a ramp, not a single burst.
        for _ in range(min(200, count - len(conns))):
            s = socket.socket()
            s.setblocking(False)
            try:
                s.connect(("127.0.0.1", port))
            except BlockingIOError:
                pass
            except OSError:
                s.close()
                break
            conns[s] = [now, 0]
            sel.register(s, selectors.EVENT_READ)
        for s, state in list(conns.items()):
            if state[0] <= now:
                try:
                    s.send(header[state[1] % len(header):][:1])
                    state[1] += 1
                    state[0] = now + interval
                except BlockingIOError:
                    state[0] = now + 0.1  # still connecting
                except OSError:
                    close(s)
                    dropped += 1
        for key, _ in sel.select(timeout=0.1):
            s = key.fileobj
            try:
                data = s.recv(4096)
            except BlockingIOError:
                continue
            except OSError:
                data = b""
            if not data:  # dropped by the server (an error answer counts as dropped too)
                close(s)
                dropped += 1
        if now >= next_report:
            print(f"open {len(conns)} dropped {dropped}", flush=True)
            next_report = now + 1
    for s in list(conns):
        close(s)


# ---- the measurement

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_tree(root):
    os.makedirs(os.path.join(root, "download", "torvex"))
    rows = []
    for i in range(300):
        rows += ["<tr>", f"<td>3.{i}-0</td>",
                 f"<td><a href='http://127.0.0.1/pkgs/torvex-bp-3.{i}-0-i386.deb'>"
                 f"torvex-bp-3.{i}-0-i386.deb</a></td>", "<td>1000</td>", "<td>01/01/2024</td>",
                 "<td>" + "0" * 64 + "</td>", "<td>normale</td>", "<td>rilasciata</td>", "</tr>"]
    with open(os.path.join(root, LIST.lstrip("/")), "w") as f:
        f.write("<table>\n" + "\n".join(rows) + "\n</table>\n")


def start_serve(tmp, root):
    port = free_port()
    err = open(os.path.join(tmp, "serve.err"), "w")
    p = subprocess.Popen(["bash", os.path.join(ROOT, "scripts", "serve"), root, str(port)],
                         stdout=subprocess.PIPE, stderr=err, text=True)
    line = p.stdout.readline()
    if not line.startswith("serving "):
        p.kill()
        p.wait()
        raise RuntimeError("scripts/serve did not start: " +
                           open(os.path.join(tmp, "serve.err")).read()[-2000:])
    return p, port, line.strip()


def stop(p):
    p.terminate()
    try:
        p.wait(10)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


def one_request(port):
    """Latency in seconds, or None when it failed."""
    t = time.perf_counter()
    try:
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=REQUEST_TIMEOUT_S)
        c.request("GET", LIST)
        r = c.getresponse()
        body = r.read()
        c.close()
        if r.status != 200 or not body:
            return None
    except OSError:
        return None
    return time.perf_counter() - t


def window(port):
    latencies, failed = [], 0
    end = time.monotonic() + WINDOW_S
    while time.monotonic() < end:
        lat = one_request(port)
        if lat is None:
            failed += 1
        else:
            latencies.append(lat)
    return latencies, failed


def p99(values):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * 0.99))]


class Attacker:
    def __init__(self, port, count, interval):
        self.p = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--attack",
                                   str(port), str(count), str(interval)],
                                  stdout=subprocess.PIPE, text=True)
        self.last = ""

    def wait_open(self, count, timeout=60):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            self.last = self.p.stdout.readline().strip()
            if not self.last:
                break
            if int(self.last.split()[1]) >= count * 0.98:
                return True
        return False

    def status(self):
        # The newest line the slow clients printed.
        os.set_blocking(self.p.stdout.fileno(), False)
        for line in self.p.stdout:
            self.last = line.strip()
        os.set_blocking(self.p.stdout.fileno(), True)
        return self.last

    def stop(self):
        stop(self.p)


def measure(port, label, slow=None):
    attacker = None
    if slow:
        attacker = Attacker(port, *slow)
        if not attacker.wait_open(slow[0]):
            attacker.stop()
            raise RuntimeError(f"{label}: the slow connections did not open ({attacker.last})")
        time.sleep(6)  # past the server's idle bound: the 20 s clients are being dropped now
    try:
        p50s, p99s, ok, failed = [], [], 0, 0
        for _ in range(WINDOWS):
            lat, f = window(port)
            ok += len(lat)
            failed += f
            if lat:
                p50s.append(statistics.median(lat) * 1000)
                p99s.append(p99(lat) * 1000)
        held = attacker.status() if attacker else ""
    finally:
        if attacker:
            attacker.stop()
    p50 = statistics.median(p50s) if p50s else float("inf")
    p99v = statistics.median(p99s) if p99s else float("inf")
    log(f"      {label}: {ok} answered, {failed} failed, median {p50:.1f} ms, "
        f"99th percentile {p99v:.1f} ms" + (f"  (slow clients: {held})" if held else ""))
    return ok, failed, p50, p99v


def main():
    if sys.argv[1:2] == ["--attack"]:
        attack(int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]))
        return 0
    if sys.argv[1:]:
        sys.exit(__doc__)
    fds = raise_fd_limit()
    if fds < SLOW + 100:
        log(f"slow clients: the open-file limit ({fds}) is below {SLOW} connections")
        return 1
    tmp = tempfile.mkdtemp(prefix="torvex-bench-slow-")
    server = None
    results = []
    try:
        root = os.path.join(tmp, "served")
        make_tree(root)
        server, port, line = start_serve(tmp, root)
        log(f"[slow] the update server under {SLOW} slow connections: {line}; a till's check "
            f"repeated for {WINDOWS} x {WINDOW_S} s per load")
        ref = measure(port, "no slow clients (reference)")
        for interval in (20, 4):
            got = measure(port, f"{SLOW} connections, a header byte every {interval} s",
                          (SLOW, interval))
            passed = got[1] == 0 and got[0] > 0 and got[3] <= P99_TARGET_MS
            results.append((f"{SLOW} slow connections (a byte every {interval} s): requests "
                            f"answered, 99th percentile",
                            f"{got[0]} of {got[0] + got[1]}, {got[3]:.1f} ms "
                            f"(reference {ref[3]:.1f} ms)",
                            f"all, at most {P99_TARGET_MS} ms", passed))
        if server.poll() is not None:
            raise RuntimeError("the server ended during the run")
    finally:
        if server:
            stop(server)
        shutil.rmtree(tmp, ignore_errors=True)
    log("== summary (slow clients)")
    for what, value, target, passed in results:
        log(f"  [slow] {'PASS' if passed else 'FAIL'}  {what}: {value}  (target {target})")
    return 0 if all(r[3] for r in results) else 1


if __name__ == "__main__":
    sys.exit(main())
