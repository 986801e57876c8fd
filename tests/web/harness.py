"""Drives the browser build in a real browser: a static server for the web
folder, Chromium through chromedriver, and helpers that read the page the way
the desktop end-to-end tests read a window, from the screen's pixels.

The web folder comes from FRACTIONS_WEB_DIR and the screen font from the
program FRACTIONS_FONT_TOOL prints (both set by the test registration).
"""

import contextlib
import functools
import http.server
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

try:
    from selenium import webdriver
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
except ImportError as missing:  # pragma: no cover - says what to install
    raise SystemExit(
        "the browser tests need Debian's python3-selenium, run by /usr/bin/python3: %s" % missing
    )

# The browser and its driver: named by a setting, else found on the PATH.
CHROMIUM = os.environ.get("FRACTIONS_CHROMIUM") or shutil.which("chromium") or "chromium"
CHROMEDRIVER = (os.environ.get("FRACTIONS_CHROMEDRIVER") or shutil.which("chromedriver")
                or "chromedriver")
# Nothing the browser does on its own may reach the network or change between runs.
CHROMIUM_FLAGS = [
    "--headless=new",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--window-size=1024,768",
]

WIDTH, HEIGHT = 320, 200
COLUMNS, ROWS = 40, 25
NO_COLOUR = 255  # a pixel of no palette colour

# Keys by the names the desktop tests give them.
KEY = {
    "Return": Keys.ENTER,
    "Escape": Keys.ESCAPE,
    "BackSpace": Keys.BACKSPACE,
    "Tab": Keys.TAB,
    "space": " ",
}

# A page of the server's own on the same origin, for work that must happen
# while no page of the programs is open (clearing the storage).
BLANK_PATH = "/__blank__.html"


def web_folder():
    folder = os.environ.get("FRACTIONS_WEB_DIR", "")
    if not folder or not os.path.isfile(os.path.join(folder, "index.html")):
        raise RuntimeError(
            "the browser build is missing: no index.html in %r; `make web` builds it"
            % (folder or "$FRACTIONS_WEB_DIR")
        )
    return folder


@functools.lru_cache(maxsize=None)
def font():
    """The 256 glyphs, each a tuple of 8 row bytes (leftmost pixel in the high bit)."""
    tool = os.environ.get("FRACTIONS_FONT_TOOL", "")
    if not tool or not os.access(tool, os.X_OK):
        raise RuntimeError("FRACTIONS_FONT_TOOL does not name the font table program: %r" % tool)
    lines = subprocess.run([tool], check=True, capture_output=True, text=True).stdout.split()
    if len(lines) != 256:
        raise RuntimeError("the font table has %d glyphs, not 256" % len(lines))
    return [tuple(bytes.fromhex(line)) for line in lines]


@functools.lru_cache(maxsize=None)
def glyph_codes():
    """Each glyph's code, the lowest code for glyphs drawn alike; the blank cell is a space."""
    codes = {}
    for code in range(255, 0, -1):
        codes[font()[code]] = code
    codes[(0,) * 8] = 32
    return codes


class Screen:
    """320 x 200 colour numbers read off the canvas."""

    def __init__(self, pixels):
        self.pixels = pixels

    def pixel(self, x, y):
        return self.pixels[y * WIDTH + x]

    def cell(self, row, column):
        """The 8 x 8 cell at text row and column (both from 1) as colour numbers, by rows."""
        first = (row - 1) * 8 * WIDTH + (column - 1) * 8
        return [self.pixels[first + y * WIDTH : first + y * WIDTH + 8] for y in range(8)]

    def cell_inked(self, row, column):
        """Whether the cell holds any pixel in the text colour."""
        return any(3 in line for line in self.cell(row, column))

    def shows(self, row, column, text, paper=0):
        """Whether `text` stands from (row, column) with its glyphs in colour 3 and
        the rest of each cell in `paper`."""
        for i, char in enumerate(text.encode("cp437")):
            glyph = font()[char]
            for y, line in enumerate(self.cell(row, column + i)):
                for x, p in enumerate(line):
                    if p != (3 if glyph[y] >> (7 - x) & 1 else paper):
                        return False
        return True

    def row_text(self, row):
        """The row as text, as the console draws it: glyph pixels in colour 3 on black.
        A cell of other colours or of no known glyph reads as '?'."""
        text = []
        for column in range(1, COLUMNS + 1):
            lines = self.cell(row, column)
            if any(p not in (0, 3) for line in lines for p in line):
                text.append("?")
                continue
            bits = tuple(
                sum(1 << (7 - x) for x, p in enumerate(line) if p == 3) for line in lines
            )
            code = glyph_codes().get(bits)
            text.append("?" if code is None else bytes([code]).decode("cp437"))
        return "".join(text)

    def text(self):
        return "\n".join(self.row_text(row).rstrip() for row in range(1, ROWS + 1))


def wait_until(condition, timeout, what, describe=lambda: ""):
    """Polls `condition` until it gives something true; fails saying `what` was awaited."""
    give_up = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > give_up:
            raise AssertionError("waited %g s for %s; %s" % (timeout, what, describe()))
        time.sleep(0.05)


class _Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path == BLANK_PATH:
            body = b"<!doctype html><title>blank</title>"
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        super().do_GET()

    def end_headers(self):
        # Each load reads the files afresh, as a first visit does.
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, *args):
        pass


class StaticServer:
    """The web folder over HTTP on 127.0.0.1, a free port, in a thread of this process."""

    def __init__(self, folder, handler_class=_Handler):
        handler = functools.partial(handler_class, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.httpd.daemon_threads = True
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path="/"):
        return "http://127.0.0.1:%d%s" % (self.httpd.server_port, path)

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join()


class Browser:
    """Chromium with a profile of its own, driven through chromedriver."""

    def __init__(self):
        for program in (CHROMIUM, CHROMEDRIVER):
            if not os.access(program, os.X_OK):
                raise RuntimeError("%s is missing: the browser tests need Debian's chromium "
                                   "and chromium-driver (or FRACTIONS_CHROMIUM and "
                                   "FRACTIONS_CHROMEDRIVER naming them)" % program)
        self.profile = tempfile.mkdtemp(prefix="fractions-web-profile-")
        # Where the page's downloads land, without a prompt.
        self.downloads = tempfile.mkdtemp(prefix="fractions-web-downloads-")
        options = webdriver.ChromeOptions()
        options.add_experimental_option("prefs", {
            "download.default_directory": self.downloads,
            "download.prompt_for_download": False,
        })
        options.binary_location = CHROMIUM
        for flag in CHROMIUM_FLAGS:
            options.add_argument(flag)
        options.add_argument("--user-data-dir=" + self.profile)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        service = Service(CHROMEDRIVER)
        try:
            self.driver = webdriver.Chrome(service=service, options=options)
        except WebDriverException:
            shutil.rmtree(self.profile, ignore_errors=True)
            shutil.rmtree(self.downloads, ignore_errors=True)
            raise
        self.driver.set_script_timeout(60)

    def quit(self):
        with contextlib.suppress(Exception):
            self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)
        shutil.rmtree(self.downloads, ignore_errors=True)

    def forget_downloads(self):
        """Empties the download folder, so that a file found there later is a new download."""
        for name in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, name))

    def downloaded(self, name, timeout=30):
        """The bytes of the download `name` once it has finished landing."""
        path = os.path.join(self.downloads, name)

        def finished():
            names = os.listdir(self.downloads)
            # Chromium writes to a .crdownload and renames it when done.
            return name in names and not any(n.endswith(".crdownload") for n in names)

        wait_until(finished, timeout, "the download %s" % name,
                   lambda: "the download folder holds %s" % os.listdir(self.downloads))
        with open(path, "rb") as landed:
            return landed.read()

    def console(self):
        """What the page wrote to its console since last asked, for a failure's message."""
        with contextlib.suppress(Exception):
            return "\n".join(entry["message"] for entry in self.driver.get_log("browser"))
        return ""


class Page:
    """The programs' page in one tab of a browser."""

    def __init__(self, browser, server, handle=None):
        self.browser = browser
        self.driver = browser.driver
        self.server = server
        self.handle = handle or self.driver.current_window_handle

    # -- the tab --

    def focus(self):
        """Makes this tab the one the driver talks to."""
        if self.driver.current_window_handle != self.handle:
            self.driver.switch_to.window(self.handle)
        return self

    def run(self, script, *arguments):
        self.focus()
        return self.driver.execute_script(script, *arguments)

    def run_async(self, script, *arguments):
        """Runs `script` with a `done` callback as its last argument and returns what it passes."""
        self.focus()
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];\n" + script, *arguments
        )

    def open(self, query=""):
        """Loads the page and waits for its first frame."""
        self.focus()
        self.driver.get(self.server.url("/index.html" + query))
        return self.wait_ready()

    def reload(self):
        self.focus()
        self.driver.refresh()
        return self.wait_ready()

    def wait_ready(self, timeout=60):
        wait_until(
            lambda: self.run("return !!(window.fractions && window.fractions.ready);"),
            timeout,
            "window.fractions.ready to appear",
            self.browser.console,
        )
        settled = self.run_async(
            "fractions.ready.then(() => done('ready'), (e) => done('failed: ' + e));"
        )
        if settled != "ready":
            raise AssertionError(
                "fractions.ready %s; console: %s" % (settled, self.browser.console())
            )
        return self

    def hook(self, name):
        """A value of the test hook, window.fractions[name]."""
        return self.run("return window.fractions[arguments[0]];", name)

    # -- the screen --

    def screen(self):
        # One character per pixel, its colour number, travels far faster than an array.
        text = self.run(
            """
            const canvas = document.getElementById('screen');
            const data = canvas.getContext('2d').getImageData(0, 0, 320, 200).data;
            const colours = fractions.palette.map(([r, g, b]) => (r << 16) | (g << 8) | b);
            const out = new Uint8Array(320 * 200);
            for (let i = 0; i < out.length; ++i) {
              const rgb = (data[4 * i] << 16) | (data[4 * i + 1] << 8) | data[4 * i + 2];
              const colour = colours.indexOf(rgb);
              out[i] = colour < 0 ? 120 : 48 + colour;  // 'x' or a digit
            }
            return new TextDecoder().decode(out);
            """
        )
        if len(text) != WIDTH * HEIGHT:
            raise AssertionError("the canvas gave %d pixels, not 320 x 200" % len(text))
        return Screen([NO_COLOUR if c == "x" else ord(c) - 48 for c in text])

    def wait_text(self, row, column, text, timeout=30):
        """Waits until the screen shows `text` at (row, column); returns that screen."""
        seen = {}

        def shows():
            screen = self.screen()
            seen["row"] = screen.row_text(row)
            return screen if seen["row"][column - 1 : column - 1 + len(text)] == text else None

        return wait_until(
            shows,
            timeout,
            "%r at row %d, column %d" % (text, row, column),
            lambda: "row %d reads %r (program %s); console: %s"
            % (row, seen.get("row"), self.hook("program"), self.browser.console()),
        )

    def wait_anywhere(self, text, timeout=30):
        """Waits until some row of the screen shows `text`; returns that screen."""
        seen = {}

        def shows():
            seen["screen"] = self.screen()
            return seen["screen"] if text in seen["screen"].text() else None

        return wait_until(shows, timeout, "%r on the screen" % text,
                          lambda: "it shows:\n%s" % seen["screen"].text())

    def wait_program(self, name, timeout=30):
        wait_until(lambda: self.hook("program") == name, timeout, "program %s" % name,
                   lambda: "running: %s" % self.hook("program"))

    def wait_at_rest(self, quiet=0.8, timeout=30):
        """Waits until no frame has been presented for `quiet` seconds: a drawing
        with pauses in it has come to its end and the program waits for a key."""
        wait_until(
            lambda: self.run(
                "return performance.now() - fractions.lastFrameTime > arguments[0];", quiet * 1000
            ),
            timeout,
            "the screen to rest",
        )

    # -- keys --

    def canvas(self):
        self.focus()
        return self.driver.find_element(By.ID, "screen")

    def active_element_id(self):
        return self.run("return document.activeElement ? document.activeElement.id : '';")

    def press(self, *keys):
        """Presses keys by their desktop names ("Return", "Escape", "space") or as
        text, one after another, into the element that has the focus, which must
        be the screen: a key meant for it going elsewhere is a fault to see."""
        self.focus()
        focused = self.active_element_id()
        if focused != "screen":
            raise AssertionError("the focus is on %r, not on the screen" % focused)
        actions = ActionChains(self.driver)
        for key in keys:
            actions.send_keys(KEY.get(key, key))
        actions.perform()

    def type_text(self, text):
        self.press(*text)

    # -- what the page keeps --

    def stored_file(self, path):
        """The committed bytes of a stored file, or None."""
        got = self.run_async(
            "fractions.readStoredFile(arguments[0]).then("
            "  (bytes) => done(bytes ? Array.from(bytes) : null),"
            "  (e) => done({error: String(e)}));",
            path,
        )
        if isinstance(got, dict):
            raise AssertionError("readStoredFile(%r) failed: %s" % (path, got["error"]))
        return None if got is None else bytes(got)

    def print_jobs(self):
        jobs = self.run(
            "return (window.fractions.printJobs || []).map("
            "  (j) => ({name: j.name, prn: Array.from(j.prn), html: j.html}));"
        )
        for job in jobs:
            job["prn"] = bytes(job["prn"])
        return jobs


def clear_storage(browser, server):
    """Deletes the page's database from a blank page of the same origin, so that
    the next test of a class starts with no files."""
    browser.driver.get(server.url(BLANK_PATH))
    outcome = browser.driver.execute_async_script(
        """
        const done = arguments[arguments.length - 1];
        const request = indexedDB.deleteDatabase('fractions');
        request.onsuccess = () => done('deleted');
        request.onerror = () => done('error: ' + request.error);
        request.onblocked = () => done('blocked');
        """
    )
    if outcome != "deleted":
        raise AssertionError("could not clear the page's storage: " + outcome)


def sign_in(page, name, key):
    """Signs a student in from the launcher's title screen, as the desktop tests do."""
    page.wait_text(12, 4, "Welcome")
    page.press("space")
    page.wait_text(12, 4, "Sign in")
    page.type_text(name)
    page.press("Return")
    page.type_text(key)
    page.press("Return")
    return page.wait_text(12, 4, "Hello, %s!" % name)


def wait_lesson_menu(page, timeout=30):
    """Waits for the launcher's lesson menu with its question under the lines;
    returns that screen."""

    def shown():
        screen = page.screen()
        asks = any(screen.row_text(row)[3:].startswith("Your choice? (") for row in range(16, 26))
        return screen if screen.shows(14, 4, "What would you like to do?") and asks else None

    return wait_until(shown, timeout, "the lesson menu", lambda: page.screen().text())


def choose(page, label, timeout=30):
    """Chooses the line `label` of the launcher's lesson menu ("My progress",
    a lesson's line) by the key the menu shows before it, as a pupil reads it,
    so that a test means the same line whatever lessons there are."""
    line = re.compile(r" *(\S+)\. %s *$" % re.escape(label))
    screen = wait_lesson_menu(page, timeout)
    for row in range(16, 26):
        found = line.fullmatch(screen.row_text(row))
        if found:
            page.press(found.group(1))
            return
    raise AssertionError("the lesson menu has no line %r:\n%s" % (label, screen.text()))


def answer_the_first_problem_wrong(page):
    """From the launcher's lesson menu into a test of two whose first problem
    is answered wrong (no problem has 0 wholes or 9 extra parts) and not shown,
    up to the continue prompt after it, where Esc ends the set and keeps it."""
    choose(page, "Improper fractions drill")
    page.wait_text(13, 5, "Which option do you want:")
    page.press("3", "2", "0", "9", "n")

    def at_the_prompt():
        # The offer stays on row 21 under the prompt's cyan lettering, which
        # only the prompt puts in the bottom band once the offer is shown.
        screen = page.screen()
        return screen.row_text(21).startswith("Shall I show you this one?") and any(
            screen.pixel(x, y) == 1 for y in range(170, 200) for x in range(320)
        )

    wait_until(at_the_prompt, 30, "the continue prompt after a wrong answer",
               lambda: page.screen().text())



def to_the_print_view(page, problems):
    """From the launcher's lesson menu, a worksheet of `problems` (one key)
    printed, up to its print view over the lessons."""
    choose(page, "Reducing fractions worksheets")
    page.wait_text(12, 4, "This program makes Reducing")
    page.press("space", problems, "y")
    page.wait_text(21, 3, "Working on Fraction Worksheet")
    page.press("space")
    wait_until(
        lambda: page.run(
            "const frame = document.getElementById('print-frame');"
            "return fractions.printJobs.length > 0"
            "  && !document.getElementById('print-view').hidden"
            "  && frame.contentDocument !== null"
            "  && frame.contentDocument.querySelector('.run') !== null;"
        ),
        30,
        "the print page",
    )


def keep_one_wrong_answer(page, name, key):
    """Signs `name` in and keeps a test of one wrong answer for them, back at
    the launcher's greeting: a record in storage as quickly as the drill allows."""
    sign_in(page, name, key)
    answer_the_first_problem_wrong(page)
    page.press("Escape")
    page.wait_text(10, 4, "You got 0 right in 1 tries, %s." % name)
    page.press("2")
    page.wait_text(12, 4, "Hello, %s!" % name)

class BrowserTestCase(unittest.TestCase):
    """One server and one browser for a test class; each test starts with no stored
    files and no downloads."""

    @classmethod
    def setUpClass(cls):
        cls.server = StaticServer(web_folder())
        try:
            cls.browser = Browser()
        except Exception:
            cls.server.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.stop()

    def setUp(self):
        # Back to one tab, with no files.
        driver = self.browser.driver
        for handle in driver.window_handles[1:]:
            driver.switch_to.window(handle)
            driver.close()
        driver.switch_to.window(driver.window_handles[0])
        clear_storage(self.browser, self.server)
        self.browser.forget_downloads()
        self.page = Page(self.browser, self.server)
