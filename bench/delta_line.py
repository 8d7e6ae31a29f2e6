#!/usr/bin/env python3
"""Deltas and resumed transfers over the shop's line, through the real program.

    bench/delta_line.py            (bench/run delta calls it)

A product package of over 50 MB of mixed files (libraries, a program, a price catalogue and
other text, images, data) is built as two signed versions, the second changing a few files,
and published with a signed delta (debdelta) on scripts/serve (lighttpd). A till with the
first version installed updates to the second through the real window (bench_delta) in three
ways: the full package, the delta rebuilt from its kept copy, and the full package with its
first connection cut at half and resumed. Two forms of the same product are measured in the
same run: "xz", the package as dpkg-deb makes it by default, with a debdelta that debpatch
rebuilds (today's form, the reference); and "zstd", the signed package with its data member
uncompressed, published with its compressed transport copy (<package>.zst, zstd -19 --long) and
a zstd patch as its delta (--patch-from, --ultra -22 --long), as scripts/publish makes them.
The till, and every child it starts, is held to one core (taskset), as a till with few slow
cores is; it keeps its state folder (the line's rate, its rebuild speed) from run to run on
the same line, and starts each line without it. Each goes through a relay of this
script on 127.0.0.2 that counts the bytes over the wire: once without a limit (loopback), once
shaped to 4 Mbit/s each way by a token bucket (the shop's line). The time is from "Installa"
to the installer's start, that is, the package in place with its signature and version
checked (the installer is the tests' stand-in on PATH). debpatch's own CPU time (user+sys,
with its children) is taken by a wrapper on PATH that runs the real one.

Targets, on the shaped line: the zstd delta path under 5 % of the package's bytes and under a
fifth of the full download's time, against the xz package's (today's full download) and against
its own; and on every line and for every form, the delta way never slower than the full download
(at most 1.05 of it, for the scatter). A miss prints FAIL and makes the exit status 1.

Environment: BUILD_DIR (default build/), BENCH_RUNS (default 3; fewer is a trial run whose
targets always FAIL), BENCH_COMPRESSIONS (default "xz zstd"; "gzip" is
a further form debdelta rebuilds), BENCH_LINE_KBIT (default 4000),
BENCH_LOOPBACK_ONLY=1 (a trial of the set-up: no shaped line, no targets), BENCH_KEEP=1 keeps
the temporary directory.
"""

import asyncio
import hashlib
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(os.environ.get("BUILD_DIR", os.path.join(ROOT, "build")))
RUNS = max(1, int(os.environ.get("BENCH_RUNS", "3")))
COMPRESSIONS = os.environ.get("BENCH_COMPRESSIONS", "xz zstd").split()
LINE_BYTES_S = int(os.environ.get("BENCH_LINE_KBIT", "4000")) * 1000 // 8
LINE = f"{LINE_BYTES_S * 8 / 1e6:g} Mbit/s"
RELAY_HOST = "127.0.0.2"
OLD, NEW = "3.12-5", "3.13-1"
TARGET_BYTES = 0.05
TARGET_TIME = 1 / 5
NEVER_SLOWER = 1.05
NEVER_SLOWER_S = 0.2  # and an allowance for the scatter of sub-second loopback runs
ONE_CORE = str(min(os.sched_getaffinity(0)))
TRIAL = ", over 3 runs: this is a trial" if RUNS < 3 else ""

results = []  # (what, value, target, passed)


def log(msg=""):
    print(msg, flush=True)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def write(path, data, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)
    os.chmod(path, mode)


def record(what, value, target, passed):
    results.append((what, value, target, passed))
    log(f"    -> {'PASS' if passed else 'FAIL'}  {what}: {value}  (target {target})")


def mb(n):
    return f"{n / 1e6:.2f} MB"


# ---- the product ----------------------------------------------------------------------------

def pick_files(pattern_dirs, suffixes, budget, exclude=()):
    """Files of the machine under pattern_dirs ending in one of suffixes, by name, up to budget
    bytes; the same machine gives the same pick."""
    found = []
    for d in pattern_dirs:
        for base, dirs, files in os.walk(d):
            dirs.sort()
            for f in sorted(files):
                p = os.path.join(base, f)
                if (f.endswith(suffixes) and os.path.isfile(p) and not os.path.islink(p)
                        and p not in exclude and 20000 <= os.path.getsize(p) <= 8000000):
                    found.append(p)
    random.Random(7).shuffle(found)
    picked, total = [], 0
    for p in found:
        if total >= budget:
            break
        picked.append(p)
        total += os.path.getsize(p)
    return picked


def catalogue(rng, rows, price_seed):
    """The shop's article catalogue as the product ships it: one article a line."""
    prices = random.Random(price_seed)
    words = ["acqua", "pane", "latte", "caffe", "zucchero", "pasta", "riso", "olio", "vino",
             "birra", "biscotti", "tonno", "pomodoro", "formaggio", "prosciutto", "mela", "pera"]
    out = ["codice;descrizione;reparto;iva;prezzo;unita\n"]
    for i in range(rows):
        name = " ".join(rng.choice(words) for _ in range(3))
        out.append(f"{800000000000 + i * 7:013d};{name.upper()} {rng.randint(1, 999)}G;"
                   f"{rng.randint(1, 12)};{rng.choice((4, 10, 22))};"
                   f"{prices.randint(10, 99999) / 100:.2f};PZ\n")
    return "".join(out)


def build_product(tmp):
    """The two versions' trees; returns (tree of OLD, tree of NEW, total bytes, changed bytes,
    what changed)."""
    old = os.path.join(tmp, "product", OLD)
    lib = os.path.join(old, "opt/torvex/lib")
    os.makedirs(lib)
    libs = pick_files(["/usr/lib/x86_64-linux-gnu", "/usr/lib"], (".so",) + tuple(
        f".so.{n}" for n in range(10)), 26_000_000)
    for i, p in enumerate(libs):
        shutil.copy(p, os.path.join(lib, f"{i:03d}-{os.path.basename(p)}"))
    # The program itself: the largest executable of /usr/bin under 8 MB.
    exe = max((os.path.join("/usr/bin", f) for f in os.listdir("/usr/bin")
               if os.path.isfile(os.path.join("/usr/bin", f))
               and not os.path.islink(os.path.join("/usr/bin", f))
               and os.path.getsize(os.path.join("/usr/bin", f)) < 8_000_000),
              key=os.path.getsize)
    write(os.path.join(old, "opt/torvex/bin/torvex-bp"), open(exe, "rb").read(), 0o755)
    rng = random.Random(3)
    share = os.path.join(old, "opt/torvex/share")
    write(os.path.join(share, "catalogo.csv"), catalogue(random.Random(5), 120000, 11))
    docs = pick_files(["/usr/share/common-licenses", "/usr/share/perl5", "/usr/share/doc"],
                      (".txt", ".pm", "copyright", "README", ".html"), 4_000_000)
    for i, p in enumerate(docs):
        write(os.path.join(share, "doc", f"{i:04d}-{os.path.basename(p)}"),
              open(p, "rb").read())
    for lang in ("it", "de", "fr", "en", "es"):
        write(os.path.join(share, "i18n", f"torvex_{lang}.ts"),
              "".join(f"<message><source>Testo {i}</source><translation>{lang} {i} "
                      f"{rng.randint(0, 10**9)}</translation></message>\n"
                      for i in range(8000)))
    images = pick_files(["/usr/share/icons", "/usr/share/pixmaps", "/usr/share/doc",
                         "/usr/share/images", "/usr/share/backgrounds", "/usr/share/help"],
                        (".png", ".jpg", ".svg"), 6_000_000)
    for i, p in enumerate(images):
        write(os.path.join(share, "images", f"{i:04d}-{os.path.basename(p)}"),
              open(p, "rb").read())
    # Data the product carries as it is: fonts, a compressed article-image archive, firmware
    # of the fiscal printer.
    write(os.path.join(share, "data/foto-articoli.bin"), random.Random(17).randbytes(6_000_000))
    write(os.path.join(share, "data/firmware-stampante.bin"),
          random.Random(19).randbytes(2_000_000))
    write(os.path.join(old, "opt/torvex/VERSION"), OLD + "\n")

    new = os.path.join(tmp, "product", NEW)
    shutil.copytree(old, new, symlinks=True)
    changed = []

    def patch_binary(path, spots, size, seed):
        data = bytearray(open(path, "rb").read())
        r = random.Random(seed)
        for s in range(spots):
            at = r.randrange(0, len(data) - size)
            data[at:at + size] = r.randbytes(size)
        write(path, bytes(data), os.stat(path).st_mode & 0o777)
        changed.append(f"{os.path.relpath(path, new)} ({spots} spots of {size} bytes)")
        return spots * size

    changed_bytes = 0
    # The program rebuilt: code changed in a few places; two of its libraries too.
    changed_bytes += patch_binary(os.path.join(new, "opt/torvex/bin/torvex-bp"), 40, 2048, 1)
    lib_new = sorted(os.listdir(os.path.join(new, "opt/torvex/lib")))
    for n, name in enumerate(lib_new[:2]):
        changed_bytes += patch_binary(os.path.join(new, "opt/torvex/lib", name), 20, 1024, 2 + n)
    # New prices in the catalogue; a translation updated; one new image; the version.
    cat = os.path.join(new, "opt/torvex/share/catalogo.csv")
    write(cat, catalogue(random.Random(5), 120000, 12))
    changed.append("opt/torvex/share/catalogo.csv (every price)")
    changed_bytes += os.path.getsize(cat) // 8
    ts = os.path.join(new, "opt/torvex/share/i18n/torvex_it.ts")
    text = open(ts).read().replace("Testo 42<", "Testo 42 nuovo<")
    write(ts, text + "<message><source>Nuovo</source><translation>Nuovo</translation></message>\n")
    changed.append("opt/torvex/share/i18n/torvex_it.ts (two messages)")
    write(os.path.join(new, "opt/torvex/share/images/nuovo-logo.png"),
          random.Random(23).randbytes(150_000))
    changed.append("opt/torvex/share/images/nuovo-logo.png (new, 150 KB)")
    changed_bytes += 150_000
    write(os.path.join(new, "opt/torvex/VERSION"), NEW + "\n")
    changed.append("opt/torvex/VERSION")

    def size(*parts):
        top = os.path.join(old, "opt/torvex", *parts)
        if os.path.isfile(top):
            return os.path.getsize(top)
        return sum(os.path.getsize(os.path.join(b, f)) for b, _, fs in os.walk(top) for f in fs)

    total = size()
    text = size("share/doc") + size("share/i18n") + size("share/catalogo.csv")
    kinds = (f"{len(libs)} libraries {mb(size('lib'))}, a program {mb(size('bin'))}, text "
             f"{mb(text)} ({len(docs)} documents, a catalogue, 5 translations), {len(images)} "
             f"images {mb(size('share/images'))}, 2 data files {mb(size('share/data'))}")
    return old, new, total, changed_bytes, changed, kinds


def build_package(tree, version, compression, keys, out):
    pkg = os.path.join(out, "pkg")
    shutil.rmtree(pkg, ignore_errors=True)
    shutil.copytree(tree, pkg, symlinks=True)
    write(os.path.join(pkg, "DEBIAN/control"),
          f"Package: torvex-bench-pkg\nVersion: {version}\nArchitecture: all\n"
          "Maintainer: Torvex Bench <bench@torvex.invalid>\nSection: misc\nPriority: optional\n"
          "Description: throwaway product package of the benchmark\n")
    name = os.path.join(out, f"torvex-bp-{version}-i386.deb")
    t = time.perf_counter()
    run(["dpkg-deb", "--root-owner-group", f"-Z{compression}", "--build", pkg, name],
        stdout=subprocess.DEVNULL)
    built_s = time.perf_counter() - t
    env = dict(os.environ, GNUPGHOME=os.path.join(keys, "gnupg"))
    run(["debsigs", "--sign=origin", "-k", open(os.path.join(keys, "keyid")).read().strip(),
         name], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.rmtree(pkg)
    return name, built_s


# ---- the line ---------------------------------------------------------------------------------

REQUEST = re.compile(rb"(?:GET|HEAD) (\S+) HTTP/1\.[01]\r\n")


class Bucket:
    """A token bucket: rate bytes a second, bursts of at most burst bytes."""

    def __init__(self, rate, burst=16384):
        self.rate, self.burst = rate, burst
        self.tokens, self.last = burst, time.monotonic()

    async def take(self, n):
        while True:
            now = time.monotonic()
            self.tokens = min(self.burst, self.tokens + (now - self.last) * self.rate)
            self.last = now
            if self.tokens >= n:
                self.tokens -= n
                return
            await asyncio.sleep((n - self.tokens) / self.rate)


class Relay:
    """TCP relay on RELAY_HOST in front of the server; counts what each kind of request gets
    back (package, delta, other) and what the till sends; with a rate, each direction is a
    token bucket shared by all connections, as one line is; with cut, the first answer of that
    kind is cut after that many bytes."""

    def __init__(self, server_port):
        self.server_port = server_port
        self.rate = None
        self.cut_kind, self.cut_bytes = None, 0
        self.reset()

    def reset(self, rate=None, cut_kind=None, cut_bytes=0):
        self.rate = rate
        self.down = Bucket(rate) if rate else None
        self.up = Bucket(rate) if rate else None
        self.cut_kind, self.cut_bytes, self.cuts = cut_kind, cut_bytes, 0
        self.bytes = {"package": 0, "delta": 0, "other": 0, "up": 0}
        self.requests = []

    async def start(self):
        self.server = await asyncio.start_server(self.handle, RELAY_HOST, 0)
        self.port = self.server.sockets[0].getsockname()[1]

    @staticmethod
    def kind(path):
        path = path.split(b"?")[0]
        if path.endswith((b".debdelta", b".zstpatch")):
            return "delta"
        if b".deb" in path:
            return "package"
        return "other"

    async def handle(self, creader, cwriter):
        try:
            sreader, swriter = await asyncio.open_connection("127.0.0.1", self.server_port)
        except OSError:
            cwriter.close()
            return
        state = {"kind": "other", "since": 0}
        chunk = 16384 if self.rate else 262144

        def close_all(abort=False):
            for w in (cwriter, swriter):
                if abort:
                    w.transport.abort()
                else:
                    w.close()

        async def upstream():
            while True:
                data = await creader.read(65536)
                if not data:
                    break
                for m in REQUEST.finditer(data):
                    state["kind"], state["since"] = self.kind(m.group(1)), 0
                    self.requests.append(m.group(1).decode(errors="replace"))
                if self.up:
                    await self.up.take(len(data))
                swriter.write(data)
                await swriter.drain()
                self.bytes["up"] += len(data)
            close_all()

        async def downstream():
            while True:
                data = await sreader.read(chunk)
                if not data:
                    break
                kind = state["kind"]
                cut = (self.cut_kind == kind and self.cuts == 0
                       and state["since"] + len(data) >= self.cut_bytes)
                if cut:
                    data = data[:self.cut_bytes - state["since"]]
                if self.down:
                    await self.down.take(len(data))
                cwriter.write(data)
                await cwriter.drain()
                self.bytes[kind] += len(data)
                state["since"] += len(data)
                if cut:
                    self.cuts += 1
                    close_all(abort=True)
                    return
            close_all()

        try:
            await asyncio.gather(upstream(), downstream())
        except (ConnectionError, OSError):
            close_all(abort=True)


# ---- the run --------------------------------------------------------------------------------

class Bench:
    def __init__(self, tmp):
        self.tmp = tmp
        self.processes = []
        self.shaped_full = {}  # form -> median full download on the shaped line

    async def setup_common(self):
        tmp = self.tmp
        self.keys = os.path.join(tmp, "keys")
        run(["bash", os.path.join(ROOT, "tests/support/make_signed_package.sh"), self.keys,
             "0.0-1"], stdout=subprocess.DEVNULL)
        self.keyid = open(os.path.join(self.keys, "keyid")).read().strip()
        self.www = os.path.join(tmp, "www")
        os.makedirs(os.path.join(self.www, "pkgs/deltas"))
        # The server.
        import socket
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        serve = await asyncio.create_subprocess_exec(
            "bash", os.path.join(ROOT, "scripts/serve"), self.www, str(port),
            stdout=asyncio.subprocess.PIPE, stderr=open(os.path.join(tmp, "serve.err"), "w"))
        self.processes.append(serve)
        line = await asyncio.wait_for(serve.stdout.readline(), 20)
        if not line.startswith(b"serving "):
            raise RuntimeError("scripts/serve did not start: " +
                               open(os.path.join(tmp, "serve.err")).read()[-2000:])
        self.relay = Relay(port)
        await self.relay.start()
        addr = f"{RELAY_HOST}:{self.relay.port}"
        write(os.path.join(self.www, "download/torvex/torvex_release.info"),
              f"********************\nV {OLD} 01/01/2024\n\nN E W   F U N C T I O N\n\n"
              f"   - Novita' {OLD}\n\n********************\nV {NEW} 01/02/2024\n\n"
              f"B U G   F I X E D\n\n   - Correzione {NEW}\n\n********************\n")
        rows = "".join(
            f"<tr>\n<td>{v}</td>\n<td><a href='http://{addr}/pkgs/torvex-bp-{v}-i386.deb'>"
            f"torvex-bp-{v}-i386.deb</a></td>\n<td>i386</td>\n<td>{d}</td>\n<td>50 MB</td>\n"
            f"<td>normal</td>\n</tr>\n" for v, d in ((OLD, "01/01/2024"), (NEW, "01/02/2024")))
        write(os.path.join(self.www, "download/torvex/torvex_updates.php"),
              f"<html><body>\n<h1>Torvex</h1>\n<table>\n{rows}</table>\n</body></html>\n")
        # The till.
        self.till = os.path.join(tmp, "till")
        write(os.path.join(self.till, "last_update.info"), OLD + "\n")
        write(os.path.join(self.till, "systools/get_corvana_vpn_addr"),
              f"#!/bin/sh\necho {addr} > \"$TORVEX_TMP_DIR/intranet_server_addr\"\nexit 0\n",
              0o755)
        write(os.path.join(self.till, "finalize_upgrade"), "#!/bin/sh\nexit 0\n", 0o755)
        for kind in ("new", "bugfix", "change", "note"):
            shutil.copy(os.path.join(ROOT, "src/updater/images", f"legend_{kind}.png"),
                        os.path.join(self.till, f"_{kind}.png"))
        self.cache = os.path.join(tmp, "cache")
        self.fixed = os.path.join(tmp, "fixed-tmp")
        os.makedirs(self.fixed)
        conf = os.path.join(tmp, "upgrade.conf")
        write(conf, open(os.path.join(self.keys, "upgrade.conf")).read() +
              f"\n[update]\ncache_dir={self.cache}\n")
        # debpatch as the program runs it, its CPU time (with its children) noted.
        wrap = os.path.join(tmp, "wrap")
        self.debpatch_times = os.path.join(tmp, "debpatch.times")
        real = shutil.which("debpatch")
        if real is None:
            raise RuntimeError("debpatch is missing (scripts/install-deps installs debdelta)")
        write(os.path.join(wrap, "debpatch"),
              f"#!/bin/bash\nstart=$(date +%s%N)\n{real} \"$@\"\nrc=$?\n"
              "times > \"$BENCH_DEBPATCH_TIMES\"\n"
              "echo $(( $(date +%s%N) - start )) >> \"$BENCH_DEBPATCH_TIMES\"\nexit $rc\n", 0o755)
        xdg = os.path.join(tmp, "xdg")
        os.makedirs(xdg, mode=0o700)
        self.db = Database(tmp)
        self.env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=xdg,
                        TORVEX_UPGRADE_CONF=conf, TORVEX_TMP_DIR=self.fixed, LC_ALL="C.UTF-8",
                        LANG="C.UTF-8", BENCH_DEBPATCH_TIMES=self.debpatch_times,
                        PATH=wrap + ":" + os.path.join(ROOT, "tests/support/fakebin") + ":" +
                        os.environ["PATH"],
                        BENCH_DB_PORT=str(self.db.port), BENCH_DB_NAME=self.db.name)
        self.env.pop("MYSQL_TCP_PORT", None)
        self.env.pop("MYSQL_UNIX_PORT", None)

    async def update(self, way, rate, package_size, n):
        """One update of the till; returns the driver's figures and the relay's counts."""
        # What a till keeps: its state folder, on the same line; nothing else of the last run.
        for sub in os.listdir(self.cache) if os.path.isdir(self.cache) else []:
            if sub != "state" or n < 0:
                shutil.rmtree(os.path.join(self.cache, sub), ignore_errors=True)
        for f in os.listdir(self.fixed):
            if f.endswith(".deb"):
                os.remove(os.path.join(self.fixed, f))
        if os.path.exists(self.debpatch_times):
            os.remove(self.debpatch_times)
        if way == "resumed":
            self.relay.reset(rate, "package", package_size // 2)
        else:
            self.relay.reset(rate)
        args = ["taskset", "-c", ONE_CORE, os.path.join(BUILD, "bench", "bench_delta")]
        if way == "delta":
            args.append(self.old_package)
        err_path = os.path.join(self.tmp, f"delta-{way}-{rate or 0}-{n}.err")
        with open(err_path, "w") as err:
            p = await asyncio.create_subprocess_exec(*args, cwd=self.till, env=self.env,
                                                     stdout=asyncio.subprocess.PIPE, stderr=err)
            self.processes.append(p)
            out, _ = await p.communicate()
            self.processes.remove(p)
        rows = [dict(f.split("=", 1) for f in l.split()[1:])
                for l in out.decode().splitlines() if l.startswith("RESULT ")]
        if p.returncode != 0 or not rows:
            raise RuntimeError(f"bench_delta ({way}) failed ({p.returncode}):\n" +
                               open(err_path, errors="replace").read()[-3000:])
        r = rows[0]
        installed = os.path.join(self.fixed, os.path.basename(self.new_package))
        if os.path.exists(installed) and sha256(installed) != self.new_sha:
            raise RuntimeError(f"{way}: the installed file is not the signed package")
        problems = []
        # On loopback the full download is as fast as anything: the till may rightly refuse the
        # delta there; on the shop's line the zstd form must take it.
        if (way == "delta" and r["via_delta"] != "1" and not self.delta_may_be_refused
                and rate is not None):
            problems.append("not rebuilt from the delta")
        if way != "delta" and (r["via_delta"] != "0" or self.relay.bytes["delta"]):
            problems.append("a delta was used")
        if way == "resumed" and (self.relay.cuts != 1 or r["resumed"] != "1"):
            problems.append(f"not cut and resumed (cuts {self.relay.cuts}, 206 {r['resumed']})")
        if problems:
            raise RuntimeError(f"{way}: " + ", ".join(problems) + "; requests: " +
                               ", ".join(self.relay.requests))
        cpu = debpatch_wall = None
        if way == "delta" and r["via_delta"] == "1" and self.form != "zstd":
            if not os.path.exists(self.debpatch_times):
                raise RuntimeError("debpatch was not run through the wrapper")
            lines = open(self.debpatch_times).read().split("\n")
            cpu = sum(parse_times(t) for t in lines[1].split())
            debpatch_wall = int(lines[2]) / 1e9
        wire = self.relay.bytes["package"] + self.relay.bytes["delta"]
        return dict(time=float(r["installable_s"]), wire=wire, up=self.relay.bytes["up"],
                    via_delta=r["via_delta"] == "1",
                    rebuild_start=float(r["rebuild_start_s"]),
                    downloaded=float(r["downloaded_s"]), cpu=cpu, debpatch_wall=debpatch_wall)

    async def compression(self, compression, trees):
        log(f"== product package compressed with {compression} (dpkg-deb -Z{compression})")
        out = os.path.join(self.tmp, f"pkgs-{compression}")
        os.makedirs(out)
        self.form = compression
        # The till refuses a debdelta it cannot rebuild in time: the delta way is then the full
        # package, which is what it is measured as.
        self.delta_may_be_refused = compression != "zstd"
        z = "none" if compression == "zstd" else compression
        old_pkg, old_build_s = build_package(trees[0], OLD, z, self.keys, out)
        new_pkg, new_build_s = build_package(trees[1], NEW, z, self.keys, out)
        served = os.path.join(self.www, "pkgs", os.path.basename(new_pkg))
        transport = None
        t = time.perf_counter()
        if compression == "zstd":
            delta = os.path.join(self.www, "pkgs/deltas", f"torvex-bp_{OLD}_{NEW}_i386.zstpatch")
            run(["zstd", "-q", "-f", "--ultra", "-22", "--long=27", "--patch-from=" + old_pkg,
                 new_pkg, "-o", delta], stderr=subprocess.DEVNULL)
            delta_s = time.perf_counter() - t
            transport = served + ".zst"
            t = time.perf_counter()
            run(["zstd", "-q", "-f", "-19", "--long=27", new_pkg, "-o", transport])
            log(f"    package {mb(os.path.getsize(new_pkg))} with its data uncompressed; "
                f"transport copy {mb(os.path.getsize(transport))} (zstd -19 --long=27, "
                f"{time.perf_counter() - t:.1f} s)")
        else:
            delta = os.path.join(self.www, "pkgs/deltas", f"torvex-bp_{OLD}_{NEW}_i386.debdelta")
            run(["debdelta", "--gpg-home", os.path.join(self.keys, "gnupg"), "--signing-key",
                 self.keyid, old_pkg, new_pkg, delta],
                env=dict(os.environ, GNUPGHOME=os.path.join(self.keys, "gnupg")),
                stdout=subprocess.DEVNULL,
                stderr=open(os.path.join(self.tmp, "debdelta.err"), "w"))
            delta_s = time.perf_counter() - t
        shutil.copy(new_pkg, served)
        self.old_package, self.new_package = old_pkg, new_pkg
        self.new_sha = sha256(new_pkg)
        # What the full download transfers: the transport copy when there is one.
        size = os.path.getsize(transport or new_pkg)
        delta_size = os.path.getsize(delta)
        log(f"    full download {mb(size)} (package built in {new_build_s:.1f} s), delta "
            f"{delta_size / 1e3:.1f} KB ({delta_size / size * 100:.2f} %, made by "
            f"{'zstd' if transport else 'debdelta'} in {delta_s:.1f} s)")
        figures = {}
        lines = (("loopback", None), (LINE, LINE_BYTES_S))
        if os.environ.get("BENCH_LOOPBACK_ONLY"):  # a trial of the set-up
            lines = lines[:1]
        for line, rate in lines:
            got = {w: [] for w in ("full", "delta", "resumed")}
            shutil.rmtree(os.path.join(self.cache, "state"), ignore_errors=True)
            for n in range(RUNS):
                # The ways take turns, so that a change of the machine's load falls on all.
                order = ("full", "delta", "resumed") if n % 2 == 0 else ("resumed", "delta",
                                                                         "full")
                for way in order:
                    got[way].append(await self.update(way, rate, size, n))
            figures[line] = got
            log(f"    {line}, {RUNS} runs each (time from Installa to the installer's start):")
            for way in ("full", "delta", "resumed"):
                rows = got[way]
                t = [r["time"] for r in rows]
                wire = statistics.median(r["wire"] for r in rows)
                extra = ""
                if way == "delta":
                    extra = f"; rebuilt from the delta {sum(r['via_delta'] for r in rows)} of " \
                            f"{len(rows)}"
                if way == "delta" and any(r["via_delta"] for r in rows):
                    rebuild = [r["downloaded"] - r["rebuild_start"] for r in rows
                               if r["via_delta"]]
                    extra += f"; rebuild and its check {statistics.median(rebuild):.2f} s"
                if way == "delta" and all(r["cpu"] is not None for r in rows):
                    cpu = [r["cpu"] for r in rows]
                    extra += (f" (debpatch "
                              f"{statistics.median(r['debpatch_wall'] for r in rows):.2f} s), "
                             f"debpatch CPU {statistics.median(cpu):.2f} s "
                             f"[{', '.join(f'{v:.2f}' for v in cpu)}]")
                log(f"      {way:8} median {statistics.median(t):7.2f} s "
                    f"[{', '.join(f'{v:.2f}' for v in t)}], over the wire {mb(wire)} "
                    f"({wire / size * 100:.1f} % of the package){extra}")
        if compression != "zstd":
            # debpatch alone, held to the same core, for its CPU time.
            rebuilt = os.path.join(out, "rebuilt.deb")
            t = time.perf_counter()
            p = subprocess.Popen(["taskset", "-c", ONE_CORE, shutil.which("debpatch"),
                                  "--gpg-home", os.path.join(self.keys, "gnupg"), delta, old_pkg,
                                  rebuilt], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            _, status, usage = os.wait4(p.pid, 0)
            p.returncode = os.waitstatus_to_exitcode(status)
            wall = time.perf_counter() - t
            if p.returncode != 0 or sha256(rebuilt) != self.new_sha:
                raise RuntimeError("debpatch on one core did not rebuild the package")
            log(f"    debpatch alone held to one core (taskset -c {ONE_CORE}): {wall:.2f} s, CPU "
                f"{usage.ru_utime + usage.ru_stime:.2f} s")
        os.remove(served)
        if transport:
            os.remove(transport)
        os.remove(delta)
        shutil.rmtree(out)
        for line, got in figures.items():
            full_t = statistics.median(r["time"] for r in got["full"])
            delta_t = statistics.median(r["time"] for r in got["delta"])
            record(f"{compression}: delta way never slower than the full download, {line}",
                   f"{delta_t / full_t:.3f} ({delta_t:.2f} s / {full_t:.2f} s)",
                   f"<= {NEVER_SLOWER} (+{NEVER_SLOWER_S} s)" + TRIAL,
                   delta_t <= NEVER_SLOWER * full_t + NEVER_SLOWER_S and not TRIAL)
        if LINE not in figures:
            return
        shaped = figures[LINE]
        full_t = statistics.median(r["time"] for r in shaped["full"])
        delta_t = statistics.median(r["time"] for r in shaped["delta"])
        delta_wire = statistics.median(r["wire"] for r in shaped["delta"])
        self.shaped_full[compression] = full_t
        if compression != "zstd":
            return
        record(f"{compression}: delta bytes / full download", f"{delta_wire / size * 100:.2f} %",
               "< 5 %" + TRIAL, delta_wire < TARGET_BYTES * size and not TRIAL)
        record(f"{compression}: delta time / its own full download, {LINE}, one core",
               f"{delta_t / full_t:.3f} ({delta_t:.2f} s / {full_t:.2f} s)", "< 0.2" + TRIAL,
               delta_t < TARGET_TIME * full_t and not TRIAL)
        if "xz" in self.shaped_full:
            ref = self.shaped_full["xz"]
            record(f"{compression}: delta time / the xz package's full download, {LINE}, one core",
                   f"{delta_t / ref:.3f} ({delta_t:.2f} s / {ref:.2f} s)", "< 0.2" + TRIAL,
                   delta_t < TARGET_TIME * ref and not TRIAL)
            record(f"{compression}: full download / the xz package's, {LINE}, one core",
                   f"{full_t / ref:.3f} ({full_t:.2f} s / {ref:.2f} s)", "figure only", True)

    async def main(self):
        await self.setup_common()
        old, new, total, changed_bytes, changed, kinds = build_product(self.tmp)
        log(f"    product: {mb(total)} of files ({kinds}); {NEW} changes "
            f"{len(changed)} files, about {mb(changed_bytes)} of content:")
        for c in changed:
            log(f"      {c}")
        if total < 50_000_000:
            raise RuntimeError(f"the product is only {mb(total)}")
        log(f"    line: {LINE_BYTES_S * 8 / 1000:.0f} kbit/s each way (token bucket, "
            f"16 KiB bursts) through the relay on {RELAY_HOST}; loopback through the same "
            "relay without a limit")
        for c in COMPRESSIONS:
            await self.compression(c, (old, new))

    async def close(self):
        for p in self.processes:
            if p.returncode is None:
                p.terminate()
                try:
                    await asyncio.wait_for(p.wait(), 10)
                except asyncio.TimeoutError:
                    p.kill()
                    await p.wait()
        if getattr(self, "db", None):
            self.db.stop()
        if getattr(self, "keys", None):
            # debsigs and debdelta leave an agent of the throwaway key behind.
            subprocess.run(["gpgconf", "--kill", "gpg-agent"], stderr=subprocess.DEVNULL,
                           env=dict(os.environ, GNUPGHOME=os.path.join(self.keys, "gnupg")))


def parse_times(text):
    m = re.fullmatch(r"(\d+)m([\d.]+)s", text)
    return int(m.group(1)) * 60 + float(m.group(2)) if m else 0.0


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


class Database:
    def __init__(self, tmp):
        self.dir = os.path.join(tmp, "db")
        self.name = "torvexbench"
        run(["bash", os.path.join(ROOT, "scripts/private-mariadb"), "start", self.dir],
            stdout=subprocess.DEVNULL)
        self.port = int(open(os.path.join(self.dir, "port")).read())
        client = ["mariadb", "--no-defaults", "-h127.0.0.1", f"-P{self.port}", "-uroot"]
        run(client + ["-e", f"CREATE DATABASE {self.name} CHARACTER SET utf8mb4"])
        with open(os.path.join(ROOT, "sql/schema.sql")) as schema:
            run(client + [self.name], stdin=schema)
        run(client + [self.name, "-e",
                      "INSERT INTO db_version (version) VALUES ('031210');"
                      "INSERT INTO config (var_name, var_type, var_char, host) VALUES "
                      "('LastCriticalUpdate', 'string', '', 0)"])

    def stop(self):
        subprocess.run(["bash", os.path.join(ROOT, "scripts/private-mariadb"), "stop", self.dir],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    if len(sys.argv) > 1:
        sys.exit(__doc__)
    for tool in ("debdelta", "debpatch", "debsigs", "lighttpd", "zstd", "taskset"):
        if shutil.which(tool) is None and not os.path.exists(f"/usr/sbin/{tool}"):
            sys.exit(f"{tool} is missing (scripts/install-deps installs it)")
    log(f"[delta] deltas and resumed transfers over the shop's line (machine: nproc "
        f"{os.cpu_count()}, {cpu_model()}, load average {os.getloadavg()[0]:.1f} at the start)")
    tmp = tempfile.mkdtemp(prefix="torvex-bench-delta-")
    bench = Bench(tmp)
    clock = time.monotonic()
    failed = None

    async def body():
        try:
            await bench.main()
        finally:
            await bench.close()

    try:
        asyncio.run(body())
    except (RuntimeError, subprocess.SubprocessError, OSError, asyncio.TimeoutError) as e:
        failed = e
        log(f"    -> FAIL  the figures could not be measured: {e}")
    finally:
        if os.environ.get("BENCH_KEEP"):
            log(f"== kept {tmp}")
        else:
            shutil.rmtree(tmp, ignore_errors=True)
    log(f"== delta summary ({time.monotonic() - clock:.0f} s, build {BUILD})")
    for what, value, target, passed in results:
        log(f"  [delta] {'PASS' if passed else 'FAIL'}  {what}: {value}  (target {target})")
    sys.exit(0 if failed is None and results and all(r[3] for r in results) else 1)


def cpu_model():
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return "unknown CPU"


if __name__ == "__main__":
    main()
