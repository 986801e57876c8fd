#!/usr/bin/python3
"""A district: three `fractions serve` processes on one PostgreSQL behind
the example front (examples/nginx/fractions.conf, nginx over HTTPS), and
3,000 pupils finishing a test within one minute, each as the page does it
(sign in, read the records, put their record, send the finished test, put
user.dat), many at once; one process killed (SIGKILL) and started again
half way, the pupils' clients sending again what was not answered, as the
page's outbox does. Then the same load through the same front before one
process on a school's class folders. For each: the p50, p95 and p99 of a
save (the finished test, from its first sending to its acknowledgement),
and how many tests were lost (sent, but not in the class's history once).

  district_bench.py LAUNCHER

LAUNCHER is the launcher of a Release build (`fractions serve` and
`fractions school` are its commands). Without the database store in that
build, the district's half is left out, saying so.
"""

import os
import random
import shutil
import signal
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "front"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import district  # noqa: E402
import postgres_fixture  # noqa: E402

PUPILS = 3000
MINUTE = 60.0
PROCESSES = 3
CLASSES = 100  # of 30: each its own class and its own room's address
PASSWORD = "bench password"
TARGET_P99_MS = 100


def percentile(values, p):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def set_up_school(launcher, store, folder):
    for n in range(CLASSES):
        district.school_command(launcher, store, folder, "add-class", "C%d" % n)
    district.school_command(launcher, store, folder, "add-teacher", "T")
    for n in range(CLASSES):
        district.school_command(launcher, store, folder, "assign", "T", "C%d" % n)
    district.school_command(launcher, store, folder, "set-password", "T", password=PASSWORD)


def run_minute(front, fault=None, at=MINUTE / 2):
    """Every class's pupils through `front`, each from their class's room,
    at moments spread over the minute, `fault` done `at` seconds in;
    (save times, pupils, seconds in all)."""
    per_class = PUPILS // CLASSES
    spread = random.Random(7)
    tests = [(spread.uniform(0, MINUTE), "/c/C%d" % n, "%d" % (1000 + p), "P%d" % p,
              n * 1000 + p + 1, "127.0.0.%d" % (2 + n))
             for n in range(CLASSES) for p in range(per_class)]
    timer = threading.Timer(at, fault) if fault else None
    start = time.monotonic()
    if timer:
        timer.start()
    try:
        times, pupils = district.run_pupils(front, tests)
    finally:
        if timer:
            timer.join()
    return times, pupils, time.monotonic() - start


def lost_of(front, pupils):
    """Tests sent but not in their class's history exactly once."""
    lost = 0
    histories = district.teacher_history(front, ["C%d" % n for n in range(CLASSES)], "T",
                                         PASSWORD)
    for n in range(CLASSES):
        kept = district.history_ids(histories[n])
        sent = [p.test_id for p in pupils if p.prefix == "/c/C%d" % n]
        lost += sum(1 for test in sent if kept.count(test) != 1)
    return lost


def measure(name, launcher, store, folder, processes, kill):
    page = os.path.join(folder, "web")
    os.makedirs(page, exist_ok=True)
    with open(os.path.join(page, "index.html"), "w", encoding="utf-8") as out:
        out.write("<!doctype html><title>lessons</title>")
    print("district bench: %s: setting up %d classes..." % (name, CLASSES), file=sys.stderr)
    set_up_school(launcher, store, folder)
    servers = [district.Serve(launcher, store, folder, page) for _ in range(processes)]
    front = district.Front(os.path.join(folder, "front"), [s.port for s in servers],
                           connections=4096)
    fault = None
    if kill:
        def fault():
            servers[1].kill(signal.SIGKILL)
            time.sleep(1.0)
            servers[1].start()
    try:
        print("district bench: %s: %d pupils within a minute..." % (name, PUPILS),
              file=sys.stderr)
        times, pupils, took = run_minute(front, fault)
        lost = lost_of(front, pupils)
    finally:
        front.stop()
        for server in servers:
            server.stop()
    saves = [t * 1000 for t in times]
    return {"name": name, "saves": saves, "lost": lost + (len(pupils) - len(saves)),
            "retried": sum(p.retried for p in pupils), "took": took}


def show(figures):
    print("\nA district behind the example front (nginx, HTTPS), Release: "
          "%d pupils' tests within a minute\n" % PUPILS)
    print("%-58s %9s %9s %9s %6s %8s  %s" % ("store", "p50", "p95", "p99", "lost",
                                           "resent", "target p99 <= %d ms, none lost"
                                           % TARGET_P99_MS))
    for each in figures:
        saves = each["saves"]
        p99 = percentile(saves, 99)
        met = p99 <= TARGET_P99_MS and each["lost"] == 0
        print("%-58s %6.2f ms %6.2f ms %6.2f ms %6d %8d  %s" % (
            each["name"], percentile(saves, 50), percentile(saves, 95), p99, each["lost"],
            each["retried"], "met" if met else "missed"))


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    launcher = os.path.abspath(sys.argv[1])
    figures = []
    why = ""
    usage = district.subprocess.run([launcher, "serve", "--help"], capture_output=True,
                                    text=True).stdout
    if "--database" not in usage:
        why = "this build's server has no database store (--database)"
    # Each commit synced to the disk, as a district's database does.
    cluster = None if why else postgres_fixture.Cluster.start(syncs=True)
    if not why and cluster is None:
        why = postgres_fixture.Cluster.why_not
    folder = tempfile.mkdtemp(prefix="fractions-district-bench-")
    try:
        if why:
            print("district bench: the district's half is left out: " + why, file=sys.stderr)
        else:
            try:
                figures.append(measure(
                    "%d processes, one PostgreSQL; one killed and started again" % PROCESSES,
                    launcher, ["--database", cluster.fresh_database()],
                    os.path.join(folder, "district"), PROCESSES, kill=True))
            finally:
                cluster.stop()
        school = os.path.join(folder, "folders")
        os.makedirs(school)
        figures.append(measure("1 process, a school's class folders", launcher,
                               ["--school", os.path.join(school, "school")], school, 1,
                               kill=False))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    show(figures)
    return 0


if __name__ == "__main__":
    sys.exit(main())
