#!/usr/bin/env python3
"""usage: fleet_log.py SHOPS DAYS DIR

Writes an update server's access logs as scripts/serve keeps them (DIR/access-<day>.log.gz for
every day but the last, DIR/access.log for the last) with one report a day from each of the
seven tills of SHOPS shops over DAYS days: a third of the shops behind a shop cache (the
master's address, the till in X-Forwarded-For), 3.13-0 reaching the fleet from the fifth day
on, about one run in fifty failing, one shop in a hundred going silent half way. Seeded:
the same arguments give the same logs.
"""

import gzip
import os
import random
import sys
import time

KINDS = ["download-too-slow", "download-http-404", "check-cannot-connect", "installer-status-1",
         "package-refused"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def main():
    shops, days, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(1234)
    start = 1764547200  # 2025-12-01 00:00 UTC
    # Each till: its shop's hash, its own, its address, the day it takes 3.13-0.
    tills = []
    for s in range(shops):
        shop = f"{rng.getrandbits(64):016x}"
        cached = s % 3 == 0
        silent_from = days // 2 if s % 100 == 99 else days
        for h in range(7):
            address = f"10.{s // 250 % 250}.{s % 250}.{128 + h}"
            tills.append((shop, f"{rng.getrandbits(64):016x}", address, cached,
                          rng.randint(4, days + 10), silent_from))
    for d in range(days):
        last = d == days - 1
        path = os.path.join(out, "access.log" if last else
                            time.strftime("access-%Y%m%dT000000Z.log.gz", time.gmtime(start + (d + 1) * 86400)))
        f = open(path, "wt") if last else gzip.open(path, "wt", compresslevel=1)
        lines = []
        for shop, till, address, cached, upgrade_day, silent_from in tills:
            if d >= silent_from:
                continue
            t = start + d * 86400 + rng.randrange(86400)
            before = "3.13-0" if d > upgrade_day else "3.12-5"
            outcome, fail, pick, after, way = "nothing", "", "", before, ""
            if d == upgrade_day:
                pick = "3.13-0"
                if rng.random() < 0.1:
                    outcome, fail = "failed", rng.choice(KINDS)
                else:
                    outcome, after, way = "installed", "3.13-0", rng.choice(["full", "delta", "resumed"])
            elif rng.random() < 0.01:
                outcome, fail = "failed", "check-too-slow"
            tm = time.gmtime(t)
            stamp = f"{tm.tm_mday:02d}/{MONTHS[tm.tm_mon - 1]}/{tm.tm_year}:{tm.tm_hour:02d}:{tm.tm_min:02d}:{tm.tm_sec:02d} +0000"
            host, forwarded = (address.rsplit(".", 1)[0] + ".128", address) if cached else (address, "-")
            lines.append(
                f'{host} [{stamp}] "GET /download/torvex/torvex_report?shop={shop}&till={till}'
                f'&from={before}&to={after}&pick={pick}&outcome={outcome}&fail={fail}&way={way}'
                f'&via={"cache" if cached else "direct"}&mode=normal&ms={rng.randrange(200, 90000)}'
                f'&t={t} HTTP/1.1" 204 0 "-" "{forwarded}" "torvex-upgrade/1.0"\n')
        f.writelines(lines)
        f.close()


if __name__ == "__main__":
    main()
