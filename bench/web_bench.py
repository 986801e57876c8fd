#!/usr/bin/python3
"""The browser build's figures, printed beside the desktop's: the page's
transfer size, navigation to the first painted frame, a key to the frame that
shows it, the idle tab's CPU and the hand-overs, each with its target.

  web_bench.py WEB_FOLDER [DESKTOP_TABLE]

DESKTOP_TABLE is the desktop benchmark's printed table, whose figures go in a
column of their own. The screen font comes from FRACTIONS_FONT_TOOL, as in the
browser tests, whose harness this uses.
"""

import gzip
import io
import os
import re
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import harness  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

LOADS = 5  # fresh page loads
KEY_PAIRS = 25  # a letter and Backspace each
VISITS = 3  # to each program
IDLE_WINDOWS = 3
IDLE_SECONDS = 10
IMPORTS = 3  # of a whole class's file, each into an empty store and again
SLOW_LOADS = 3  # first visits and second ones, on a slow phone over a slow network
SLOW_CPU = 6  # times slower than this machine
# A slow mobile network: 150 ms each way, 1.6 Mbit/s down, 750 kbit/s up.
SLOW_NETWORK = {"offline": False, "latency": 150, "downloadThroughput": 1.6e6 / 8,
                "uploadThroughput": 750e3 / 8}
CLASS = 100000  # students in that file: as many as a record file holds

# Installed before any script of the page runs: notes the rAF time of the
# first frame painted after fractions.ready settles, however the page fills
# in window.fractions.
FIRST_PAINT_HOOK = """
(() => {
  const painted = (ready) => ready.then(() => requestAnimationFrame((t) => {
    if (window.fractionsBenchFirstPaint === undefined) window.fractionsBenchFirstPaint = t;
  }));
  const watch = (hook) => {
    if (!hook || typeof hook !== 'object') return hook;
    if (hook.ready) { painted(hook.ready); return hook; }
    let ready;
    Object.defineProperty(hook, 'ready', {configurable: true, enumerable: true,
      get: () => ready, set: (value) => { ready = value; painted(value); }});
    return hook;
  };
  let fractions;
  Object.defineProperty(window, 'fractions', {configurable: true, enumerable: true,
    get: () => fractions, set: (value) => { fractions = watch(value); }});
})();
"""


def transfer_size(folder):
    """Bytes of everything the folder serves, each file compressed by gzip -9
    (the .gz files are those copies already)."""
    total = 0
    for top, _, files in os.walk(folder):
        for name in files:
            if name.endswith(".gz"):
                continue
            with open(os.path.join(top, name), "rb") as f:
                total += len(gzip.compress(f.read(), compresslevel=9, mtime=0))
    return total


def processes():
    """pid -> (parent pid, command line, CPU seconds) of every process."""
    table = {}
    tick = os.sysconf("SC_CLK_TCK")
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2 :].split()
        table[int(entry)] = (int(fields[1]), command, (int(fields[11]) + int(fields[12])) / tick)
    return table


def renderer_pids(browser):
    """The renderer processes of this browser's pages: below its chromedriver,
    --type=renderer, but not the one that draws the browser's own interface."""
    table = processes()
    below = {browser.driver.service.process.pid}
    grew = True
    while grew:
        grew = False
        for pid, (parent, _, _) in table.items():
            if parent in below and pid not in below:
                below.add(pid)
                grew = True
    return [
        pid
        for pid in below
        if pid in table
        and "--type=renderer" in table[pid][1]
        and "--top-chrome-webui" not in table[pid][1]
        and "--extension-process" not in table[pid][1]
    ]


def renderer_cpu(pids):
    table = processes()
    return sum(table[pid][2] for pid in pids if pid in table)


def measure_loads(page, figures):
    page.driver.execute_cdp_cmd(
        "Page.addScriptToEvaluateOnNewDocument", {"source": FIRST_PAINT_HOOK}
    )
    for _ in range(LOADS):
        page.driver.get(page.server.url(harness.BLANK_PATH))
        page.open()
        at = harness.wait_until(
            lambda: page.run("return window.fractionsBenchFirstPaint;"), 30, "the first paint"
        )
        figures["first"].append(at)


class _GzipHandler(harness._Handler):
    """Sends NAME.gz, made by `make web`, for NAME to a browser that takes gzip,
    as a server set up for the page does."""

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            path = os.path.join(path, "index.html")
        if "gzip" not in self.headers.get("Accept-Encoding", "") or not os.path.isfile(path + ".gz"):
            return super().send_head()
        with open(path + ".gz", "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        return io.BytesIO(body)


def measure_slow_loads(folder, figures):
    """First painted frame on a slow phone over a slow network, from a server
    that sends the gzipped files: a first visit (nothing kept), and a second
    one (the service worker's copy); with the bytes the first one took."""
    server = harness.StaticServer(folder, _GzipHandler)
    browser = harness.Browser()
    try:
        page = harness.Page(browser, server)
        driver = browser.driver
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                               {"source": FIRST_PAINT_HOOK})
        driver.execute_cdp_cmd("Network.enable", {})
        origin = server.url("").rstrip("/")
        first_paint = lambda: harness.wait_until(
            lambda: page.run("return window.fractionsBenchFirstPaint;"), 120, "the first paint")
        for _ in range(SLOW_LOADS):
            driver.get(server.url(harness.BLANK_PATH))
            driver.execute_cdp_cmd("Storage.clearDataForOrigin",
                                   {"origin": origin, "storageTypes": "all"})
            driver.execute_cdp_cmd("Network.clearBrowserCache", {})
            driver.execute_cdp_cmd("Network.emulateNetworkConditions", SLOW_NETWORK)
            driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": SLOW_CPU})
            page.open()
            figures["slow first"].append(first_paint())
            figures["slow bytes"].append(page.run(
                "return performance.getEntries().reduce((sum, e) => sum + (e.transferSize || 0), 0);"))
            harness.wait_until(lambda: page.run_async(
                "navigator.serviceWorker.ready.then((r) => done(!!r.active));"), 120,
                "the service worker")
            page.open()
            figures["slow second"].append(first_paint())
            driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": 1})
            driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
                "offline": False, "latency": 0, "downloadThroughput": -1,
                "uploadThroughput": -1})
    finally:
        browser.quit()
        server.stop()


def measure_keys(page, figures):
    page.wait_text(12, 4, "Welcome")
    page.press("space")
    page.wait_text(12, 4, "Sign in")
    for _ in range(KEY_PAIRS):
        for key in ("a", "BackSpace"):
            count = len(page.hook("keyToFrame"))
            page.press(key)
            harness.wait_until(lambda: len(page.hook("keyToFrame")) > count, 10, "a key's frame")
    figures["key"] = page.hook("keyToFrame")[-2 * KEY_PAIRS :]


def measure_idle(page, figures):
    page.wait_at_rest()
    pids = renderer_pids(page.browser)
    if not pids:
        raise RuntimeError("no renderer process of this browser found")
    for _ in range(IDLE_WINDOWS):
        start_cpu, start = renderer_cpu(pids), time.monotonic()
        time.sleep(IDLE_SECONDS)
        figures["idle"].append((renderer_cpu(pids) - start_cpu) / (time.monotonic() - start))


def measure_hand_overs(page, figures):
    page.press("Escape")  # back to the title screen from the sign-in
    harness.sign_in(page, "Sam", "7")
    for _ in range(VISITS):
        harness.choose(page, "Reducing fractions worksheets")
        page.wait_text(12, 4, "This program makes Reducing")
        page.press("Escape")
        harness.answer_the_first_problem_wrong(page)
        page.press("Escape")
        page.wait_anywhere("Your choice? (1-4)")
        page.press("2")
    harness.wait_lesson_menu(page)
    for hand_over in page.hook("handOvers"):
        figures["hand-over %s>%s" % (hand_over["from"], hand_over["to"])].append(hand_over["ms"])


def class_file(folder):
    """A record file of CLASS students, each with one right answer in the drill's group."""
    path = os.path.join(folder, "students.rec")
    digits = "0" * 16 + "0101" + "0" * 12
    with open(path, "wb") as out:
        for n in range(CLASS):
            key, name = "K%d" % n, "P%d" % (n % 1000)
            out.write((key.ljust(15) + name.ljust(7) + digits).encode("ascii"))
    return path


def add_from(page, path):
    """Seconds from choosing the file to "Add records from a file" to its outcome."""
    page.run(
        "document.getElementById('status').textContent = '';"
        "document.getElementById('import-file').hidden = false;"
    )
    start = time.monotonic()
    page.driver.find_element(By.ID, "import-file").send_keys(path)
    said = harness.wait_until(
        lambda: not page.run("return document.getElementById('status')"
                             "  .hasAttribute('aria-busy');")
        and page.run("return document.getElementById('status').textContent;"),
        120, "the outcome on the status line")
    if not said.startswith("Added "):
        raise RuntimeError("the file was not added: " + said)
    return time.monotonic() - start


def measure_imports(page, figures):
    with tempfile.TemporaryDirectory(prefix="fractions-web-bench-") as folder:
        path = class_file(folder)
        for _ in range(IMPORTS):
            harness.clear_storage(page.browser, page.server)
            page.open()
            figures["import new"].append(add_from(page, path))
            figures["import known"].append(add_from(page, path))


def desktop_figures(path):
    """Figure name -> its median as the desktop benchmark printed it."""
    figures = {}
    if not path or not os.path.exists(path):
        return figures
    with open(path) as f:
        for line in f:
            found = re.match(r"(\S.*?)\s{2,}([\d.]+) (\S+)\s", line)
            if found:
                figures[found.group(1)] = "%s %s" % (found.group(2), found.group(3))
    return figures


def row(what, values, unit, target, desktop, scale=1.0, places=2, above=False):
    """One line: what, the median with its spread, the desktop's figure, the target."""
    if values:
        values = [v * scale for v in values]
        mid = statistics.median(values)
        measured = "%8.*f %-3s (%.*f-%.*f, n=%d)" % (
            places, mid, unit, places, min(values), places, max(values), len(values))
        verdict = ""
        if target is not None:
            verdict = "met" if (mid < target if above else mid <= target) else "missed"
    else:
        measured, verdict = "       (none)", ""
    target_text = "" if target is None else "%s %g %s" % ("<" if above else "<=", target, unit)
    print("%-44s %-34s %-13s %-12s %s" % (what, measured, desktop or "", target_text, verdict))


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    folder = sys.argv[1]
    desktop = desktop_figures(sys.argv[2] if len(sys.argv) > 2 else "")
    os.environ["FRACTIONS_WEB_DIR"] = folder
    harness.web_folder()  # says so when the build is missing
    figures = {"first": [], "idle": [], "import new": [], "import known": [], "slow first": [],
               "slow second": [], "slow bytes": []}
    hand_overs = ("menu>MIXDRILL", "MIXDRILL>menu", "menu>SHEETGEN", "SHEETGEN>menu")
    for name in hand_overs:
        figures["hand-over " + name] = []

    server = harness.StaticServer(folder)
    browser = harness.Browser()
    try:
        page = harness.Page(browser, server)
        print("web bench: page loads...", file=sys.stderr)
        measure_loads(page, figures)
        print("web bench: keys at the sign-in...", file=sys.stderr)
        measure_keys(page, figures)
        print("web bench: the idle tab (about %d seconds)..." % (IDLE_WINDOWS * IDLE_SECONDS),
              file=sys.stderr)
        measure_idle(page, figures)
        print("web bench: hand-overs...", file=sys.stderr)
        measure_hand_overs(page, figures)
        print("web bench: adding a whole class's records...", file=sys.stderr)
        measure_imports(page, figures)
    finally:
        browser.quit()
        server.stop()
    print("web bench: a slow phone on a slow network...", file=sys.stderr)
    measure_slow_loads(folder, figures)

    print("\nBrowser (headless Chromium): medians (min-max, n runs), the desktop's beside them\n")
    print("%-44s %-34s %-13s %-12s %s" % ("figure", "browser", "desktop", "target", ""))
    row("transfer size, gzip -9 of everything served", [transfer_size(folder)], "MB", 1.0, "",
        scale=1e-6, places=3)
    row("transferred by a first visit, gzipped", figures["slow bytes"], "MB", 1.0, "",
        scale=1e-6, places=3)
    row("navigation to the first painted frame", figures["first"], "ms", 300,
        desktop.get("start to first frame: menu"))
    row("first frame, slow phone and network: 1st", figures["slow first"], "ms", 3000, "")
    row("first frame, slow phone and network: 2nd", figures["slow second"], "ms", 1000, "")
    row("key to the frame showing it (menu sign-in)", figures["key"], "ms", 17,
        desktop.get("key to the frame showing it (menu sign-in)"))
    row("CPU of the idle tab over %d s" % IDLE_SECONDS, figures["idle"], "%", 1,
        desktop.get("CPU while waiting 10 s for a key"), scale=100, places=3, above=True)
    for name in hand_overs:
        row("hand-over key to first frame: " + name, figures["hand-over " + name], "ms", None,
            desktop.get("hand-over key to first frame: " + name))
    row("page per program (a fresh page load)", figures["first"], "ms", None, "")
    row("adding %d new students from a file" % CLASS, figures["import new"], "s", None, "")
    row("the same file again: every student skipped", figures["import known"], "s", None, "")
    return 0


if __name__ == "__main__":
    sys.exit(main())
