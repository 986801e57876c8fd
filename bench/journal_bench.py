#!/usr/bin/python3
"""The class's journal read for the teacher's report: a class folder of 300
pupils whose results.log holds 1,000,000 tests, and the Release launcher's
`--report`, `--report --csv` and `--report --history` on it, timed from start
to end with the process's peak memory.

  journal_bench.py LAUNCHER
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_bench  # noqa: E402

TESTS = 1000000
PUPILS = 300
RUNS = 3
HEADER = "time\tid\tstudent number\tname\tproblems\tright\twhere\n"


def make_class(folder):
    """The record file and a journal of TESTS tests over a school year."""
    records = []
    for pupil in range(PUPILS):
        key, name = "%d" % (10000 + pupil), "P%d" % pupil
        records.append(key.ljust(15) + name.ljust(7) + "0" * 16 + "1009" + "0" * 12)
    with open(os.path.join(folder, "students.rec"), "w", encoding="ascii") as out:
        out.write("".join(records))
    with open(os.path.join(folder, "results.log"), "w", encoding="utf-8") as out:
        out.write(HEADER)
        lines = []
        for n in range(TESTS):
            pupil = n % PUPILS
            minutes = n // PUPILS
            day, minute = 1 + minutes // 1440 % 28, minutes % 1440
            lines.append("2027-%02d-%02dT%02d:%02d:00.000+01:00\t%032x\t%d\tP%d\t10\t9\t"
                         "desktop pupil@lab-%d\n" % (1 + minutes // 40320 % 12, day, minute // 60,
                                                     minute % 60, n, 10000 + pupil, pupil,
                                                     pupil % 30))
            if len(lines) == 10000:
                out.write("".join(lines))
                lines = []
        out.write("".join(lines))


def run(launcher, folder, extra):
    """Seconds from start to end and the peak resident memory in MB."""
    config = os.path.join(folder, "config")
    environment = dict(os.environ, XDG_CONFIG_HOME=config, XDG_CONFIG_DIRS=config)
    start = time.perf_counter()
    with open(os.devnull, "wb") as nowhere:
        child = subprocess.Popen([launcher, "--data", folder, "--report"] + extra,
                                 stdout=nowhere, stderr=nowhere, env=environment)
        _, status, usage = os.wait4(child.pid, 0)
    took = time.perf_counter() - start
    if status != 0:
        raise SystemExit("journal bench: the report ended with status %d" % status)
    return took, usage.ru_maxrss / 1000  # kB to MB


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    launcher = sys.argv[1]
    folder = tempfile.mkdtemp(prefix="fractions-journal-bench-")
    figures = {}
    try:
        print("journal bench: writing %d tests..." % TESTS, file=sys.stderr)
        make_class(folder)
        size = os.path.getsize(os.path.join(folder, "results.log"))
        for name, extra in (("--report", []), ("--report --csv", ["--csv"]),
                            ("--report --history", ["--history"])):
            figures[name] = [run(launcher, folder, extra) for _ in range(RUNS)]
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("\nThe journal of %d tests (%.0f MB) read for the teacher: medians (min-max, n runs)\n"
          % (TESTS, size / 1e6))
    print("%-44s %-34s %-13s %-12s %s" % ("figure", "launcher", "", "target", ""))
    for name, runs in figures.items():
        target = 1000 if name != "--report --history" else None
        web_bench.row(name + ": start to end", [t * 1000 for t, _ in runs], "ms", target, "")
        web_bench.row("  its peak memory (ru_maxrss)", [m for _, m in runs], "MB",
                      64 if name != "--report --history" else None, "")
    return 0


if __name__ == "__main__":
    sys.exit(main())
