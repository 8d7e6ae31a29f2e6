#!/usr/bin/env python3
"""The update server (scripts/serve, lighttpd) or the shop cache under slow clients, against the
same requests on the same server without them.

    bench/slow_clients.py               the update server (bench/run slow)
    bench/slow_clients.py --shop-cache  the shop cache (bench/run slowcache)

A till's check (a new connection fetching the update list, 55 KB) is repeated for WINDOW_S
seconds, WINDOWS times, while SLOW connections hold the server: each sends one byte of a
request header that never ends, then one more every INTERVAL_S seconds, and is opened again
as soon as the server drops it. Shown per load: the requests answered, those that failed
(10 s without an answer counts as failed), the median and 99th-percentile latency (median of
the windows). Loads: none (the reference), 2,000 connections with a byte every 20 s, and
2,000 with a byte every 4 s (below the server's 5 s idle bound, so they are never dropped and
stay for the length of the run). Targets: every request answered, 99th percentile at most
100 ms. Everything runs on 127.0.0.1 in a temporary directory removed at the end.

--shop-cache: the shipped configuration (server/shopcache, rendered for 127.0.0.2 as
bench/shopcache does) in front of scripts/serve. The tills' requests alternate the update
list (asked of the update server every time) and 64 KiB of a package held by the cache (206);
the slow connections come from the tills' own address, 600 and then 2,000 of them, a header
byte every 4 s. Shown besides: the error log's "worker_connections are not enough" lines.
Same targets; one "RESULT ..." line per load for bench/run.

Environment: BENCH_RUNS (windows per load, default 3), BENCH_SLOW (connections, default 2000),
BENCH_WINDOW_S (seconds a window, default 15).
"""

import http.client
import itertools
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
WINDOW_S = max(1, int(os.environ.get("BENCH_WINDOW_S", "15")))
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

def attack(host, port, count, interval):
    """Keeps `count` connections to host:port open, each sending a header byte every `interval`
    seconds; prints 'open N dropped M' once a second."""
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
                s.connect((host, port))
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


def one_request(host, port, path=LIST, headers=None, status=200):
    """Latency in seconds, or None when it failed."""
    t = time.perf_counter()
    try:
        c = http.client.HTTPConnection(host, port, timeout=REQUEST_TIMEOUT_S)
        c.request("GET", path, headers=headers or {})
        r = c.getresponse()
        body = r.read()
        c.close()
        if r.status != status or not body:
            return None
    except OSError:
        return None
    return time.perf_counter() - t


def window(request):
    """request() once after the other for WINDOW_S seconds: the latencies, the failures."""
    latencies, failed = [], 0
    end = time.monotonic() + WINDOW_S
    while time.monotonic() < end:
        lat = request()
        if lat is None:
            failed += 1
        else:
            latencies.append(lat)
    return latencies, failed


def p99(values):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * 0.99))]


class Attacker:
    def __init__(self, host, port, count, interval):
        self.p = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--attack",
                                   host, str(port), str(count), str(interval)],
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


def measure(host, port, label, slow=None, request=None):
    """The figures of a till's requests (request(), by default the update list) under slow
    connections (count, interval) or none."""
    request = request or (lambda: one_request(host, port))
    attacker = None
    if slow:
        attacker = Attacker(host, port, *slow)
        if not attacker.wait_open(slow[0]):
            if attacker.p.poll() is not None:
                raise RuntimeError(f"{label}: the slow clients ended ({attacker.last})")
            # A server out of connections closes the ones it accepts past its limit at once.
            log(f"      {label}: not all of them stay open ({attacker.last})")
        time.sleep(6)  # past the server's idle bound: the 20 s clients are being dropped now
    try:
        p50s, p99s, ok, failed = [], [], 0, 0
        for _ in range(WINDOWS):
            lat, f = window(request)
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
        attack(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]))
        return 0
    if sys.argv[1:] == ["--shop-cache"]:
        return shop_cache()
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
        ref = measure("127.0.0.1", port, "no slow clients (reference)")
        for interval in (20, 4):
            got = measure("127.0.0.1", port, f"{SLOW} connections, a header byte every {interval} s",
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


# ---- the shop cache

CACHE_LOADS = (600, 2000)  # slow connections, a header byte every 4 s
PACKAGE = "/pkgs/torvex-bp-3.13-1-i386.deb"
PACKAGE_RANGE = "bytes=1048576-1114111"  # 64 KiB of the second slice


def load_shopcache_bench():
    """bench/shopcache as a module: the cache is started the way its figures start it."""
    import importlib.machinery
    import importlib.util
    loader = importlib.machinery.SourceFileLoader("shopcache_bench",
                                                  os.path.join(ROOT, "bench", "shopcache"))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


def not_enough(error_log):
    try:
        with open(error_log, errors="replace") as f:
            return f.read().count("worker_connections are not enough")
    except OSError:
        return 0


def shop_cache():
    fds = raise_fd_limit()
    if fds < max(CACHE_LOADS) + 100:
        log(f"slow clients: the open-file limit ({fds}) is below {max(CACHE_LOADS)} connections")
        return 1
    shopcache = load_shopcache_bench()
    tmp = tempfile.mkdtemp(prefix="torvex-bench-slowcache-")
    os.chmod(tmp, 0o755)
    server = cache = None
    results = []
    try:
        root = os.path.join(tmp, "served")
        make_tree(root)
        os.makedirs(os.path.join(root, "pkgs"))
        with open(os.path.join(root, PACKAGE.lstrip("/")), "wb") as f:
            f.write(os.urandom(2 * 1024 * 1024))
        server, vendor_port, _ = start_serve(tmp, root)
        # nginx runs with this process's open-file limits (raised above), as the service with
        # its LimitNOFILE.
        cache, port, cache_dir = shopcache.start_cache(tmp, f"127.0.0.1:{vendor_port}")
        error_log = os.path.join(cache_dir, "log", "error.log")
        host = "127.0.0.2"
        # The list, then a range of a package, by turns.
        turns = itertools.cycle([lambda: one_request(host, port),
                                 lambda: one_request(host, port, PACKAGE, {"Range": PACKAGE_RANGE},
                                                     206)])

        def till():
            return next(turns)()

        if one_request(host, port, PACKAGE, {"Range": PACKAGE_RANGE}, 206) is None:
            raise RuntimeError("the shop cache did not answer a package range")
        log(f"[slowcache] the shop cache (server/shopcache on {host}:{port}, in front of "
            f"scripts/serve) under slow connections from the tills' address; the update list and "
            f"a 64 KiB package range by turns for {WINDOWS} x {WINDOW_S} s per load")
        ref = measure(host, port, "no slow clients (reference)", request=till)
        log(f"RESULT slow=0 answered={ref[0]} failed={ref[1]} p50_ms={ref[2]:.3f} "
            f"p99_ms={ref[3]:.3f}")
        for count in CACHE_LOADS:
            before = not_enough(error_log)
            got = measure(host, port, f"{count} connections, a header byte every 4 s", (count, 4),
                          request=till)
            short = not_enough(error_log) - before
            log(f"        error log: {short} x \"worker_connections are not enough\"")
            log(f"RESULT slow={count} answered={got[0]} failed={got[1]} p50_ms={got[2]:.3f} "
                f"p99_ms={got[3]:.3f} not_enough={short}")
            passed = got[1] == 0 and got[0] > 0 and got[3] <= P99_TARGET_MS
            results.append((f"shop cache, {count} slow connections (a byte every 4 s): requests "
                            f"answered, median, 99th percentile",
                            f"{got[0]} of {got[0] + got[1]}, {got[2]:.1f} ms, {got[3]:.1f} ms "
                            f"(reference {ref[2]:.1f} ms, {ref[3]:.1f} ms)",
                            f"all, at most {P99_TARGET_MS} ms", passed))
        if server.poll() is not None or cache.p.poll() is not None:
            raise RuntimeError("the update server or the cache ended during the run")
    finally:
        if cache:
            cache.stop()
        if server:
            stop(server)
        shutil.rmtree(tmp, ignore_errors=True)
    log("== summary (slow clients, shop cache)")
    for what, value, target, passed in results:
        log(f"  [slowcache] {'PASS' if passed else 'FAIL'}  {what}: {value}  (target {target})")
    return 0 if all(r[3] for r in results) else 1


if __name__ == "__main__":
    sys.exit(main())
