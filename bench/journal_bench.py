#!/usr/bin/python3
"""The class's journal read for the teacher's report: a class folder of 300
pupils whose results.log holds 1,000,000 tests, and the Release launcher's
`--report`, `--report --csv` and `--report --history` on it, timed from start
to end with the process's peak memory; then the class server's report of
the teacher's page (/api/teacher/report) of the same class, kept in the
class folder (`serve --data`) and in a database (`serve --database`, on a
PostgreSQL of the bench's own, when it is installed): each report's time
from request to answer, and the server's peak memory while it made it.

  journal_bench.py LAUNCHER [PAGE]     PAGE: the page's folder (build/web)
"""

import http.client
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tests"))
import postgres_fixture  # noqa: E402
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


PASSWORD = "chalk and slate"


class Server:
    """`fractions serve` with `store` (its arguments), the teacher signed in;
    `prefix` is the class's address."""

    def __init__(self, launcher, store, page, environment, prefix="", teacher=None):
        self.prefix = prefix
        self.said = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen(
            [launcher, "serve"] + store + ["--listen", "127.0.0.1:0", "--page", page],
            stdout=subprocess.DEVNULL, stderr=self.said, text=True, env=environment)
        deadline = time.monotonic() + 120
        found = None
        while not found and self.process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
            self.said.seek(0)
            found = re.search(r"listening on http://127\.0\.0\.1:(\d+)/", self.said.read())
        if not found:
            self.stop()
            raise SystemExit("journal bench: the server did not start")
        self.port = int(found.group(1))
        fields = "password=" + PASSWORD.replace(" ", "+")
        if teacher:
            fields = "name=%s&%s" % (teacher, fields)
        status, _, answer = self.call("POST", prefix + "/api/teacher/sign-in", fields,
                                      {"Content-Type": "application/x-www-form-urlencoded"})
        if status != 200:
            self.stop()
            raise SystemExit("journal bench: the teacher's sign-in was refused: %d" % status)
        self.cookie = "; ".join(each.split(";")[0] for each in answer.msg.get_all("Set-Cookie"))

    def call(self, method, path, body=None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=600)
        try:
            connection.request(method, path, body, dict(headers or {}, **{"X-Fractions": "1"}))
            answer = connection.getresponse()
            return answer.status, answer.read(), answer
        finally:
            connection.close()

    def peak_mb(self):
        with open("/proc/%d/status" % self.process.pid) as status:
            return int(re.search(r"VmHWM:\s+(\d+) kB", status.read()).group(1)) / 1000

    def report(self):
        """Seconds from request to answer and the server's peak resident memory
        in MB while it made the report (its peak set back to now first)."""
        with open("/proc/%d/clear_refs" % self.process.pid, "w") as clear:
            clear.write("5")
        start = time.perf_counter()
        status, body, _ = self.call("GET", self.prefix + "/api/teacher/report",
                                    headers={"Cookie": self.cookie})
        took = time.perf_counter() - start
        if status != 200 or b'"journal":true' not in body:
            raise SystemExit("journal bench: the report failed: %d %r" % (status, body[:200]))
        return took, self.peak_mb()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=60)
        self.said.close()


def server_reports(launcher, folder, page):
    """The report of the class folder's server, RUNS times."""
    environment = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"))
    password_file = os.path.join(folder, "config", "teacher-password")
    subprocess.run([launcher, "serve", "--set-teacher-password", "--password-file", password_file],
                   input=PASSWORD + "\n", text=True, check=True, stderr=subprocess.DEVNULL,
                   env=environment)
    server = Server(launcher, ["--data", folder, "--password-file", password_file], page,
                    environment)
    try:
        return [server.report() for _ in range(RUNS)]
    finally:
        server.stop()


def database_reports(launcher, folder, page):
    """The same class put in a database, as an import keeps it (a row of the
    journal a line), and the report of its server RUNS times; nothing
    without PostgreSQL."""
    cluster = postgres_fixture.Cluster.start()
    if cluster is None:
        print("journal bench: no database: " + cluster_why(), file=sys.stderr)
        return None
    try:
        url = cluster.fresh_database()
        environment = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config-database"))
        school = lambda *words, password=None: subprocess.run(
            [launcher, "school", "--database", url] + list(words), check=True,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=environment,
            input=password and password + "\n", text=True)
        school("add-class", "C1")
        school("add-teacher", "T")
        school("assign", "T", "C1")
        school("set-password", "T", password=PASSWORD)
        print("journal bench: copying the journal into the database...", file=sys.stderr)
        with open(os.path.join(folder, "students.rec"), "rb") as records:
            records_hex = records.read().hex()
        now = int(time.time())
        copy = tempfile.NamedTemporaryFile(mode="w", suffix=".sql", dir=folder, delete=False)
        with copy, open(os.path.join(folder, "results.log"), "rb") as journal:
            copy.write("INSERT INTO class_files (code, records, records_changed, journal_changed) "
                       "VALUES ('C1', '\\x%s', %d, %d) ON CONFLICT (code) DO UPDATE SET "
                       "records = EXCLUDED.records, records_changed = EXCLUDED.records_changed, "
                       "journal_changed = EXCLUDED.journal_changed;\n" % (records_hex, now, now))
            copy.write("COPY journal (code, test_id, line) FROM STDIN;\n")
            for line in journal:
                fields = line.split(b"\t")
                test_id = fields[1].decode() if len(fields) > 1 and line[:1].isdigit() else "\\N"
                copy.write("C1\t%s\t\\\\x%s\n" % (test_id, line.hex()))
            copy.write("\\.\n")
        with open(copy.name, "rb") as statements:
            subprocess.run(
                [os.path.join(cluster.bin, "psql"), "-X", "-q", "-h", cluster.folder, "-p",
                 str(cluster.port), "-U", "postgres", "-d", url.rsplit("/", 1)[1], "-v",
                 "ON_ERROR_STOP=1", "-1"], stdin=statements, stdout=subprocess.DEVNULL, check=True)
        os.unlink(copy.name)
        server = Server(launcher, ["--database", url], page, environment, "/c/C1", "T")
        try:
            return [server.report() for _ in range(RUNS)]
        finally:
            server.stop()
    finally:
        cluster.stop()


def cluster_why():
    return postgres_fixture.Cluster.why_not


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    launcher = sys.argv[1]
    page = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build", "web")
    folder = tempfile.mkdtemp(prefix="fractions-journal-bench-")
    figures = {}
    served = {}
    try:
        print("journal bench: writing %d tests..." % TESTS, file=sys.stderr)
        make_class(folder)
        size = os.path.getsize(os.path.join(folder, "results.log"))
        for name, extra in (("--report", []), ("--report --csv", ["--csv"]),
                            ("--report --history", ["--history"])):
            figures[name] = [run(launcher, folder, extra) for _ in range(RUNS)]
        served["class folder (serve --data)"] = server_reports(launcher, folder, page)
        served["database (serve --database)"] = database_reports(launcher, folder, page)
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
    for store, runs in served.items():
        if runs is None:
            print("server's report, %s: no PostgreSQL (%s)" % (store, cluster_why()))
            continue
        web_bench.row("server's report, %s" % store, [t * 1000 for t, _ in runs], "ms", 1000, "")
        web_bench.row("  the server's peak memory (VmHWM)", [m for _, m in runs], "MB", 64, "")
    return 0


if __name__ == "__main__":
    sys.exit(main())
