#!/usr/bin/python3
"""The class server's figures: 30 pupils saving at once, 200 pupils sending
finished tests at once (their first, then more) into the journal, the
server's peak memory and its idle CPU, and a page's first frame from it beside
the same page from a static server, each with its target; then a pupil's saves
and the peak memory under each attack of server_attacks.py.

  server_bench.py LAUNCHER WEB_FOLDER

LAUNCHER is the launcher of a Release build (`fractions serve` is its
command); the pupils are a client that makes the page's calls.
"""

import asyncio
import http.client
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import server_attacks  # noqa: E402
import web_bench  # noqa: E402

PUPILS = 30
ROUNDS = 20
RESULT_PUPILS = 200
RESULT_ROUNDS = 5
IDLE_SECONDS = 10
LOADS = 5


def record(key, name, tries, right):
    counts = "0" * 16 + "%02d%02d" % (tries, right) + "0" * 12
    return ("%-15s%-7s" % (key, name) + counts).encode()


class Server:
    def __init__(self, launcher, folder, page, extra=()):
        self.said = tempfile.TemporaryFile(mode="w+")
        # No folder: the extra options name the school; no page: records only.
        self.process = subprocess.Popen(
            [launcher, "serve"] + (["--data", folder] if folder else [])
            + ["--listen", "127.0.0.1:0"] + (["--page", page] if page else [])
            + list(extra), stderr=self.said, text=True)

        def port():
            self.said.seek(0)
            found = re.search(r"listening on http://127\.0\.0\.1:(\d+)/", self.said.read())
            return found and int(found.group(1))

        self.port = harness.wait_until(lambda: port() or self.process.poll() is not None, 30,
                                       "the server to listen")
        if self.process.poll() is not None:
            raise RuntimeError("the server did not start")

    def url(self, path="/"):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def status(self, field):
        with open("/proc/%d/status" % self.process.pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        return 0

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.process.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)
        self.said.close()


class Pupil:
    """One browser's calls, as the page makes them, on a connection of its own."""

    def __init__(self, port, number, first_key=1000, source="127.0.0.1"):
        self.source = source
        self.connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30,
                                                     source_address=(source, 0))
        self.key, self.name = "%d" % (first_key + number), "P%d" % number
        self.place = None
        body = "key=%s&name=%s" % (self.key, self.name)
        self.connection.request("POST", "/api/pupil", body, {
            "X-Fractions": "1", "Content-Type": "application/x-www-form-urlencoded"})
        answer = self.connection.getresponse()
        answer.read()
        self.cookie = answer.getheader("Set-Cookie").split(";")[0]

    def call(self, method, path, body=None):
        self.connection.request(method, path, body, {"X-Fractions": "1", "Cookie": self.cookie})
        answer = self.connection.getresponse()
        return answer.status, answer.read()

    def save(self, tries):
        """Seconds from the request to the record stored, as the page sends it."""
        bytes_ = record(self.key, self.name, tries, tries)
        while True:
            if self.place is None:
                _, view = self.call("GET", "/api/records")
                self.place = len(view) // 54 + 1
                for at in range(0, len(view) - 53, 54):
                    if view[at:at + 22] == bytes_[:22]:
                        self.place = at // 54 + 1
            start = time.perf_counter()
            status, said = self.call("PUT", "/api/records/%d" % self.place, bytes_)
            took = time.perf_counter() - start
            if status == 200:
                return took
            if status != 409:
                raise RuntimeError("a save was refused: %d %s" % (status, said.decode()))
            self.place = None  # another pupil appended first: look again


    def result_request(self, test, right):
        """The page's call that sends one finished test, as bytes to write."""
        line = "2027-01-04T09:%02d:00.000+01:00\t%032x\t%s\t%s\t10\t%d\tbrowser\n" % (
            test % 60, int(self.key) * 1000 + test, self.key, self.name, right)
        body = line.encode()
        return (("POST /api/results HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Fractions: 1\r\n"
                 "Cookie: %s\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n")
                % (self.cookie, len(body))).encode() + body


async def send_at_once(connections, requests):
    """Each request on its connection at the same moment; seconds to each answer."""

    async def one(connection, request):
        reader, writer = connection
        start = time.perf_counter()
        writer.write(request)
        await writer.drain()
        status = await reader.readline()
        length = 0
        while True:
            header = await reader.readline()
            if header in (b"\r\n", b""):
                break
            name, _, value = header.decode("latin-1").partition(":")
            if name.strip().lower() == "content-length":
                length = int(value)
        body = await reader.readexactly(length)
        took = time.perf_counter() - start
        if b" 503 " in status:
            # Busy with the class's files: asked again, as the page does, and
            # the time counts from the first asking.
            await asyncio.sleep(0.05)
            return took + 0.05 + await one(connection, request)
        if b" 200 " not in status:
            raise SystemExit("server bench: a result was refused: %r %r" % (status, body))
        return took

    return await asyncio.gather(*[one(c, r) for c, r in zip(connections, requests)])


def measure_results(server, figures):
    # One event loop for all the pupils: a client of 200 threads would
    # measure its own lock more than the server.
    # Thirty machines a loopback address, as a school's rooms behind it: the
    # server holds each address to a share of its connections and sessions.
    pupils = [Pupil(server.port, n, 5000, "127.0.0.%d" % (2 + n // 30))
              for n in range(RESULT_PUPILS)]
    for pupil in pupils:
        pupil.connection.close()

    async def rounds():
        connections = await asyncio.gather(*[
            asyncio.open_connection("127.0.0.1", server.port, local_addr=(pupil.source, 0))
            for pupil in pupils])
        # The first round is every pupil's first test: the server appends
        # each one's record itself.
        for round_ in range(RESULT_ROUNDS):
            times = await send_at_once(connections, [
                pupil.result_request(round_, round_ % 11) for pupil in pupils])
            figures["first results" if round_ == 0 else "results"].extend(times)
        for _, writer in connections:
            writer.close()

    asyncio.run(rounds())


def measure_saves(server, figures):
    pupils = [Pupil(server.port, n) for n in range(PUPILS)]
    # Each pupil's first save appends their record; the rounds after it are
    # a class saving at once, each at their place.
    for pupil in pupils:
        pupil.save(0)
    for round_ in range(1, ROUNDS + 1):
        start = threading.Barrier(PUPILS)
        times = []

        def one(pupil):
            start.wait()
            # A test of one to ten problems, as the drill's are: the server
            # refuses counts no drill makes.
            times.append(pupil.save(1 + round_ % 10))

        threads = [threading.Thread(target=one, args=(pupil,)) for pupil in pupils]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        figures["save"].extend(times)
    for pupil in pupils:
        pupil.connection.close()


def measure_idle(server, figures):
    for _ in range(1):
        cpu, start = server.cpu_seconds(), time.monotonic()
        time.sleep(IDLE_SECONDS)
        figures["idle"].append((server.cpu_seconds() - cpu) / (time.monotonic() - start))


def measure_first_frames(server, static, figures):
    browser = harness.Browser()
    try:
        for source, name in ((static, "static"), (server, "server")):
            page = harness.Page(browser, source)
            driver = browser.driver
            driver.execute_cdp_cmd(
                "Page.addScriptToEvaluateOnNewDocument", {"source": web_bench.FIRST_PAINT_HOOK})
            for _ in range(LOADS):
                driver.get("about:blank")
                page.open()
                figures["first " + name].append(harness.wait_until(
                    lambda: page.run("return window.fractionsBenchFirstPaint;"), 30,
                    "the first paint"))
    finally:
        browser.quit()


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    launcher, page = sys.argv[1], sys.argv[2]
    os.environ["FRACTIONS_WEB_DIR"] = page
    figures = {"save": [], "idle": [], "first static": [], "first server": [],
               "first results": [], "results": []}
    folder = tempfile.mkdtemp(prefix="fractions-server-bench-")
    password_file = os.path.join(folder, "teacher-password")
    subprocess.run([launcher, "serve", "--set-teacher-password", "--password-file",
                    password_file], input="bench password\n", text=True, check=True,
                   stderr=subprocess.DEVNULL)
    server = Server(launcher, os.path.join(folder, "class"), page,
                    ["--password-file", password_file])
    static = harness.StaticServer(page)
    try:
        print("server bench: %d pupils saving at once, %d rounds..." % (PUPILS, ROUNDS),
              file=sys.stderr)
        measure_saves(server, figures)
        print("server bench: first frames...", file=sys.stderr)
        measure_first_frames(server, static, figures)
        before_sign_in = server.status("VmHWM")
        # A teacher's sign-in hashes the password: its memory counts too.
        connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
        connection.request("POST", "/api/teacher/sign-in", "password=bench+password", {
            "X-Fractions": "1", "Content-Type": "application/x-www-form-urlencoded"})
        connection.getresponse().read()
        connection.request("GET", "/api/teacher/report.csv", headers={})
        connection.getresponse().read()
        connection.close()
        # Until the connections kept alive have been let go.
        time.sleep(6)
        print("server bench: the idle server (%d seconds)..." % IDLE_SECONDS, file=sys.stderr)
        measure_idle(server, figures)
        peak = server.status("VmHWM")
        # Last, so that the figures above are of the same work as before:
        # 200 connections at once are threads of their own.
        print("server bench: %d pupils sending tests at once, %d rounds..." % (
            RESULT_PUPILS, RESULT_ROUNDS), file=sys.stderr)
        measure_results(server, figures)
        peak_results = server.status("VmHWM")
    finally:
        server.stop()
        static.stop()
        shutil.rmtree(folder, ignore_errors=True)

    saves = [s * 1000 for s in figures["save"]]
    print("\nThe class server (fractions serve, Release): medians (min-max, n runs)\n")
    print("%-44s %-34s %-13s %-12s %s" % ("figure", "server", "static page", "target", ""))
    web_bench.row("%d pupils saving at once: request to stored" % PUPILS, saves, "ms", None, "")
    p99 = percentile(saves, 99)
    print("%-44s %8.2f ms %-23s %-13s %-12s %s" % (
        "  the 99th percentile of those", p99, "", "", "<= 50 ms", "met" if p99 <= 50 else "missed"))
    for name, title in (("first results", "first tests"), ("results", "later tests")):
        sent = [t * 1000 for t in figures[name]]
        web_bench.row("%d pupils' %s at once, into the journal" % (RESULT_PUPILS, title), sent,
                      "ms", None, "")
        p99 = percentile(sent, 99)
        print("%-44s %8.2f ms %-23s %-13s %-12s %s" % (
            "  the 99th percentile of those", p99, "", "", "<= 50 ms",
            "met" if p99 <= 50 else "missed"))
    web_bench.row("peak memory (VmHWM), saves and page loads", [before_sign_in / 1024], "MB", 20,
                  "")
    web_bench.row("peak memory with a teacher's sign-in", [peak / 1024], "MB", 20, "")
    web_bench.row("peak memory after the 200 pupils' tests", [peak_results / 1024], "MB", None,
                  "")
    web_bench.row("CPU of the idle server over %d s" % IDLE_SECONDS, figures["idle"], "%", 0,
                  "", scale=100, places=3)
    web_bench.row("first painted frame, page from the server", figures["first server"], "ms", 300,
                  "%.0f ms" % statistics.median(figures["first static"]))
    print("server bench: the attacks...", file=sys.stderr)
    server_attacks.print_rows(server_attacks.measure(launcher, page))
    return 0


if __name__ == "__main__":
    sys.exit(main())
