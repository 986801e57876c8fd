#!/usr/bin/python3
"""A school on one class server: 40 classes of 30 pupils each finishing a test
within one minute (1,200 pupils, each from their class's room, signing in to
their class and sending the test as the page does), with the p99 of a save,
the server's peak memory and its idle CPU; then the teacher's page of a class
whose journal holds a year (30 pupils x 200 tests): the report and one
pupil's history, as the teacher's page asks for them. Last, the whole school
moved: `fractions school export` into a new school folder, and `import` of
that into another school.

  school_bench.py LAUNCHER WEB_FOLDER [--database]

LAUNCHER is the launcher of a Release build (`fractions school` and
`fractions serve` are its commands); the teacher's page of WEB_FOLDER is
timed in Chromium too, from its address to the table of the class shown.
With --database, the same school is kept in a district's database instead,
on a PostgreSQL of the bench's own on this machine, syncing each commit.
"""

import asyncio
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import harness  # noqa: E402
import postgres_fixture  # noqa: E402
import server_bench  # noqa: E402
import web_bench  # noqa: E402

CLASSES = 40
PUPILS = 30
MINUTE = 60.0
IDLE_SECONDS = 10
YEAR_TESTS = 200
REPORTS = 10
MOVES = 5
HEADER = "time\tid\tstudent number\tname\tproblems\tright\twhere\n"


def school_command(launcher, store, *words, password=None):
    subprocess.run([launcher, "school"] + store + list(words), check=True,
                   input=(password + "\n") if password else None, text=True,
                   stderr=subprocess.DEVNULL)


def make_school(launcher, store, year):
    """The school in `store` (the arguments that choose it); the class YEAR's
    files given to `year(records, journal)`."""
    for n in range(CLASSES):
        school_command(launcher, store, "add-class", "C%d" % n)
    school_command(launcher, store, "add-class", "YEAR")
    school_command(launcher, store, "add-teacher", "Teacher")
    school_command(launcher, store, "assign", "Teacher", "YEAR")
    school_command(launcher, store, "set-password", "Teacher", password="bench password")
    # A year of the class YEAR: 200 tests of each pupil, a few a week.
    records, lines = [], []
    for pupil in range(PUPILS):
        key, name = "%d" % (10000 + pupil), "P%d" % pupil
        records.append(key.ljust(15) + name.ljust(7) + "0" * 16 + "1009" + "0" * 12)
    for n in range(PUPILS * YEAR_TESTS):
        pupil, test = n % PUPILS, n // PUPILS
        lines.append("2027-%02d-%02dT09:%02d:00.000+01:00\t%032x\t%d\tP%d\t10\t%d\tbrowser\n" % (
            1 + test // 20 % 12, 1 + test % 20, pupil, n, 10000 + pupil, pupil, test % 11))
    year("".join(records), HEADER + "".join(lines))


def year_in_folder(school):
    def put(records, journal):
        folder = os.path.join(school, "YEAR")
        with open(os.path.join(folder, "students.rec"), "w", encoding="ascii") as out:
            out.write(records)
        with open(os.path.join(folder, "results.log"), "w", encoding="utf-8") as out:
            out.write(journal)
    return put


def year_in_database(cluster, url):
    """The year's files as the database store keeps a class's files: the
    record file whole, the journal a row a line (tests by their id), each
    pupil's latest test, here all of the last day."""
    def put(records, journal):
        def literal(text):
            return "'\\x%s'::bytea" % text.encode("utf-8").hex()
        lines = journal.splitlines(keepends=True)
        rows = []
        for line in lines:
            fields = line.split("\t")
            test = "'%s'" % fields[1] if len(fields) == 7 and len(fields[1]) == 32 else "NULL"
            rows.append("('YEAR', %s, %s)" % (test, literal(line)))
        latest = {}
        for line in lines[1:]:
            fields = line.split("\t")
            latest[fields[2] + "\t" + fields[3]] = fields[0]
        cluster.sql(url, "INSERT INTO class_files (code, records) VALUES ('YEAR', %s)"
                    " ON CONFLICT (code) DO UPDATE SET records = excluded.records;"
                    "INSERT INTO journal (code, test_id, line) VALUES %s;"
                    "INSERT INTO pupil_latest (code, pupil, milliseconds) VALUES %s;" % (
                        literal(records), ", ".join(rows),
                        ", ".join("('YEAR', %s, extract(epoch from '%s'::timestamptz) * 1000)"
                                  % (literal(pupil), time_) for pupil, time_ in latest.items())))
    return put


def measure_moves(launcher, store, folder):
    """The seconds of each export of the school in `store` into a school
    folder, and of each import of that into a new school's folder."""
    exported, imported = [], []
    for n in range(MOVES):
        moved = os.path.join(folder, "moved%d" % n)
        start = time.monotonic()
        school_command(launcher, store, "export", moved)
        exported.append(time.monotonic() - start)
        start = time.monotonic()
        school_command(launcher, ["--school", os.path.join(folder, "next%d" % n)], "import", moved)
        imported.append(time.monotonic() - start)
    return exported, imported


async def call(reader, writer, method, path, body=b"", headers=()):
    head = "%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Fractions: 1\r\nContent-Length: %d\r\n" % (
        method, path, len(body))
    for name, value in headers:
        head += "%s: %s\r\n" % (name, value)
    writer.write(head.encode() + b"\r\n" + body)
    await writer.drain()
    status = int((await reader.readline()).split()[1])
    length, cookie = 0, None
    while True:
        line = (await reader.readline()).decode("latin-1")
        if line in ("\r\n", ""):
            break
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value)
        # The session's, not the teacher's browser's that comes with it.
        if name.strip().lower() == "set-cookie" and cookie is None:
            cookie = value.strip().split(";")[0]
    return status, await reader.readexactly(length), cookie


async def pupil_finishes(port, klass, number, at, times):
    """Pupil `number` of class `klass` signs in at `at` seconds and sends a test."""
    await asyncio.sleep(at)
    room = "127.0.0.%d" % (2 + klass)
    reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=(room, 0))
    prefix = "/c/C%d" % klass
    key, name = "%d" % (1000 + number), "P%d" % number
    status, _, cookie = await call(
        reader, writer, "POST", prefix + "/api/pupil",
        ("key=%s&name=%s" % (key, name)).encode(),
        [("Content-Type", "application/x-www-form-urlencoded")])
    if status != 200:
        raise SystemExit("school bench: a sign-in was refused: %d" % status)
    line = "2027-01-04T09:%02d:00.000+01:00\t%032x\t%s\t%s\t10\t%d\tbrowser\n" % (
        number % 60, klass * 1000 + number, key, name, number % 11)
    start = time.perf_counter()
    while True:
        status, said, _ = await call(reader, writer, "POST", prefix + "/api/results",
                                     line.encode(), [("Cookie", cookie),
                                                     ("Content-Type", "text/plain")])
        if status != 503 or time.perf_counter() - start > 10:
            break
        await asyncio.sleep(0.05)  # busy: asked again, as the page does
    if status != 200:
        raise SystemExit("school bench: a result was refused: %d %r" % (status, said))
    times.append(time.perf_counter() - start)
    writer.close()


def measure_minute(server):
    times = []
    spread = random.Random(7)

    async def minute():
        await asyncio.gather(*[
            pupil_finishes(server.port, klass, number, spread.uniform(0, MINUTE), times)
            for klass in range(CLASSES) for number in range(PUPILS)])

    asyncio.run(minute())
    return times


def measure_teachers_page(server):
    async def page():
        reader, writer = await asyncio.open_connection("127.0.0.1", server.port)
        _, _, cookie = await call(reader, writer, "POST", "/api/teacher/sign-in",
                                  b"name=Teacher&password=bench+password",
                                  [("Content-Type", "application/x-www-form-urlencoded")])
        shown = []
        for n in range(REPORTS):
            start = time.perf_counter()
            status, report, _ = await call(reader, writer, "GET", "/c/YEAR/api/teacher/report",
                                           headers=[("Cookie", cookie)])
            status2, _, _ = await call(reader, writer, "POST", "/c/YEAR/api/teacher/tests",
                                       b"key=%d&name=P%d" % (10000 + n, n),
                                       [("Cookie", cookie),
                                        ("Content-Type", "application/x-www-form-urlencoded")])
            if status != 200 or status2 != 200 or b"P29" not in report:
                raise SystemExit("school bench: the teacher's page was refused: %d" % status)
            shown.append(time.perf_counter() - start)
        writer.close()
        return shown

    return asyncio.run(page())


def measure_teachers_page_in_browser(server):
    """Seconds from the class's teacher's page asked for to its 30 rows shown."""
    browser = harness.Browser()
    driver = browser.driver
    shown = []
    try:
        driver.get(server.url("/teacher.html"))
        harness.wait_until(lambda: driver.execute_script(
            "return !document.getElementById('name-field').hidden;"), 30, "the sign-in")
        driver.find_element(harness.By.ID, "teacher-name").send_keys("Teacher")
        password = driver.find_element(harness.By.ID, "password")
        password.send_keys("bench password")
        password.submit()
        harness.wait_until(lambda: driver.execute_script(
            "return !document.getElementById('school').hidden;"), 30, "the teacher's classes")
        for _ in range(REPORTS // 2):
            start = time.perf_counter()
            driver.get(server.url("/c/YEAR/teacher.html"))
            harness.wait_until(lambda: driver.execute_script(
                "return document.querySelectorAll('#table tbody tr').length === %d &&"
                " !document.getElementById('journal').hidden;" % PUPILS), 30, "the report")
            shown.append(time.perf_counter() - start)
    finally:
        browser.quit()
    return shown


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    launcher, page = sys.argv[1], sys.argv[2]
    database = "--database" in sys.argv[3:]
    os.environ["FRACTIONS_WEB_DIR"] = page
    folder = tempfile.mkdtemp(prefix="fractions-school-bench-")
    school = os.path.join(folder, "school")
    cluster = None
    try:
        if database:
            cluster = postgres_fixture.Cluster.start(syncs=True)
            if cluster is None:
                raise SystemExit("school bench: " + postgres_fixture.Cluster.why_not)
            url = cluster.fresh_database()
            store, year = ["--database", url], year_in_database(cluster, url)
        else:
            store, year = ["--school", school], year_in_folder(school)
        print("school bench: setting up %d classes..." % CLASSES, file=sys.stderr)
        make_school(launcher, store, year)
        server = server_bench.Server(launcher, None, page, store)
        try:
            print("school bench: %d pupils finishing within a minute..." % (CLASSES * PUPILS),
                  file=sys.stderr)
            saves = [t * 1000 for t in measure_minute(server)]
            time.sleep(6)  # until the connections kept alive have been let go
            cpu, start = server.cpu_seconds(), time.monotonic()
            time.sleep(IDLE_SECONDS)
            idle = (server.cpu_seconds() - cpu) / (time.monotonic() - start)
            print("school bench: the teacher's page of a year...", file=sys.stderr)
            shown = [t * 1000 for t in measure_teachers_page(server)]
            peak = server.status("VmHWM")
            print("school bench: the teacher's page of a year in Chromium...", file=sys.stderr)
            in_browser = [t * 1000 for t in measure_teachers_page_in_browser(server)]
        finally:
            server.stop()
        print("school bench: the school exported and imported...", file=sys.stderr)
        exported, imported = measure_moves(launcher, store, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        if cluster is not None:
            cluster.stop()
    if database:
        print("\nA school in a district's database, on one server (fractions serve --database,"
              " PostgreSQL on the same machine, Release): medians (min-max, n)\n")
    else:
        print("\nA school on one server (fractions serve --school, Release): medians (min-max, n)\n")
    print("%-44s %-34s %-13s %-12s %s" % ("figure", "server", "", "target", ""))
    web_bench.row("%d x %d pupils' tests in a minute" % (CLASSES, PUPILS), saves, "ms", None, "")
    p99 = server_bench.percentile(saves, 99)
    print("%-44s %8.2f ms %-23s %-13s %-12s %s" % (
        "  the 99th percentile of those", p99, "", "", "<= 50 ms", "met" if p99 <= 50 else "missed"))
    web_bench.row("peak memory (VmHWM), with a sign-in", [peak / 1024], "MB", 48, "")
    web_bench.row("CPU of the idle server over %d s" % IDLE_SECONDS, [idle], "%", 0, "",
                  scale=100, places=3)
    web_bench.row("a year's report and a pupil's tests", shown, "ms", 1000, "")
    web_bench.row("the teacher's page of a year, in Chromium", in_browser, "ms", 1000, "")
    web_bench.row("the school exported (%d classes)" % (CLASSES + 1),
                  [t * 1000 for t in exported], "ms", None, "")
    web_bench.row("  and imported into a school's folder", [t * 1000 for t in imported], "ms",
                  None, "")
    return 0


if __name__ == "__main__":
    sys.exit(main())
