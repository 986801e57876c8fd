"""The page from the class server (`fractions serve`, the real process) in a
real browser: results go to the class folder, and a result the server does not
answer for waits in the browser until it is back."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import harness
import stores


# With the database, the class a test's folder stands for: the one class 7A
# of a school in a database of its own, made at its first use and kept
# across the test's restarts of its server.
_schools = {}
CODE = "7A"
TEACHER = "Tess"


def school_of(folder):
    if folder not in _schools:
        _schools[folder] = stores.School(folder)
        _schools[folder].command("add-class", CODE)
    return _schools[folder]


class ClassServer:
    """`fractions serve` on a class folder of its own, on 127.0.0.1; with the
    database, on the class of the folder's school (school_of)."""

    def __init__(self, folder, port=0, extra=(), page=None):
        self.folder = folder
        launcher = stores.launcher()
        if stores.database_chosen():
            self.school = school_of(folder)
            store, self.prefix = self.school.arguments, "/c/" + CODE
        else:
            self.school = None
            store, self.prefix = ["--data", folder], ""
        # Its error output in a file: read for the port, and never a full pipe.
        self.said = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen(
            [launcher, "serve"] + store + ["--listen", "127.0.0.1:%d" % port,
                                           "--page", page or harness.web_folder()] + list(extra),
            stderr=self.said, text=True,
            env=self.school.environment if self.school else None)

        def listening():
            self.said.seek(0)
            found = re.search(r"listening on http://127\.0\.0\.1:(\d+)/", self.said.read())
            return found or self.process.poll() is not None

        harness.wait_until(listening, 60, "the server to listen")
        self.said.seek(0)
        said = self.said.read()
        found = re.search(r"listening on http://127\.0\.0\.1:(\d+)/", said)
        if not found:
            raise AssertionError("the server ended before it listened: %s" % said)
        self.port = int(found.group(1))

    def url(self, path="/"):
        return "http://127.0.0.1:%d%s%s" % (self.port, self.prefix, path)

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()
        self.said.close()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=30)
        self.said.close()

    def file(self, name):
        if self.school is not None:
            return self.school.file(CODE, name)
        path = os.path.join(self.folder, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as kept:
            return kept.read()


def needs_a_class_folder(test):
    """A desktop drill writes into the class folder itself: a database's class
    has none."""
    if stores.database_chosen():
        test.skipTest("a desktop drill in the class folder: a database's class has no folder")


def status(page):
    return page.run("return document.getElementById('status').textContent;")


# What the server's Content-Security-Policy blocked on each page, kept by the
# page from its first script on.
POLICY_WATCH = ("window.policyBlocked = [];"
                "document.addEventListener('securitypolicyviolation', e => "
                "window.policyBlocked.push(e.violatedDirective + ' ' + e.blockedURI));")


def watch_policy(browser):
    browser.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                   {"source": POLICY_WATCH})


def policy_blocked(browser):
    return browser.driver.execute_script("return window.policyBlocked || [];")


class PageFromTheClassServer(unittest.TestCase):
    def setUp(self):
        stores.skip_unless_ready(self)
        self.folder = tempfile.mkdtemp(prefix="fractions-class-")
        self.server = ClassServer(self.folder)
        self.browser = harness.Browser()
        watch_policy(self.browser)
        self.page = harness.Page(self.browser, self.server)

    def tearDown(self):
        self.browser.quit()
        self.server.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_aResultGoesToTheClassFolderAndNotIntoTheBrowser(self):
        page = self.page.open()
        harness.keep_one_wrong_answer(page, "Ann", "8")
        records = self.server.file("students.rec")
        self.assertEqual(len(records), 54, records)
        self.assertEqual(records[:22], b"8              Ann    ")
        self.assertEqual(records[38:42], b"0100")
        self.assertTrue(self.server.file("user.dat").endswith(b"Ann\r\n"))
        self.assertIn("kept on the class server", status(page))
        self.assertIsNone(page.stored_file("students.rec"))
        # This browser holds only its pupil's view of the class: the class's
        # own records are the teacher's page's.
        shown = page.run("return ['download-records', 'import-records', 'report',"
                         " 'teacher-page'].map(id => !document.getElementById(id).hidden);")
        self.assertEqual(shown, [False, False, False, True])

        # The progress screen reads it back from the server.
        harness.choose(page, "My progress")
        page.wait_text(10, 2, "Progress of Ann")
        page.wait_text(13, 4, "0 right in 1 try: 0%.")
        self.assertEqual(policy_blocked(self.browser), [])

    def finish_a_test_with_the_server_away(self):
        """Bea's test of one wrong answer, finished while the server is away:
        it waits in the browser."""
        page = self.page.open()
        harness.sign_in(page, "Bea", "9")
        harness.answer_the_first_problem_wrong(page)
        self.server.kill()
        page.press("Escape")
        page.wait_text(10, 4, "You got 0 right in 1 tries, Bea.")
        harness.wait_until(lambda: "kept in this browser" in status(page), 30,
                           "the status line to say the result waits in the browser",
                           lambda: status(page))
        return page

    def test_aResultTheServerDidNotAnswerForIsSentOnceWhenItIsBack(self):
        page = self.finish_a_test_with_the_server_away()
        self.assertIsNone(self.server.file("students.rec") or None)

        self.server = ClassServer(self.folder, self.server.port)
        harness.wait_until(lambda: self.server.file("students.rec"), 30,
                           "the kept result on the server", lambda: status(page))
        harness.wait_until(lambda: "now on the class server" in status(page), 30,
                           "the status line to say it was sent", lambda: status(page))
        time.sleep(3)  # a second sending would have come by now
        records = self.server.file("students.rec")
        self.assertEqual(len(records), 54, records)
        self.assertEqual(records[:22], b"9              Bea    ")
        self.assertEqual(records[38:42], b"0100")
        self.assertTrue(self.server.file("user.dat").endswith(b"Bea\r\n"))

    def test_aLateResultFromTheOutboxKeepsTheNewerOneTakenElsewhere(self):
        needs_a_class_folder(self)
        # A laptop's test waits in its outbox while the server is away...
        page = self.finish_a_test_with_the_server_away()
        # ...and the pupil takes a later test on a desktop in the class folder.
        worker = os.environ.get("FRACTIONS_RECORDS_WORKER", "")
        subprocess.run([worker, "students.rec", "1", "1", "3", "9", "Bea"], cwd=self.folder,
                       stdout=subprocess.DEVNULL, check=True)
        newer = self.server.file("students.rec")
        self.assertNotEqual(newer[38:42], b"0100")

        self.server = ClassServer(self.folder, self.server.port)
        harness.wait_until(lambda: "now on the class server" in status(page), 30,
                           "the status line to say it was sent", lambda: status(page))
        self.assertEqual(self.server.file("students.rec"), newer)
        lines = self.server.file("results.log").decode().splitlines()
        self.assertEqual(len(lines), 3, lines)
        self.assertTrue(lines[0].startswith("time\tid\t"), lines)
        self.assertIn("\t9\tBea\t", lines[1])
        self.assertIn("\tdesktop ", lines[1])
        self.assertTrue(lines[2].endswith("\t9\tBea\t1\t0\tbrowser"), lines)


class InstalledAndOffline(PageFromTheClassServer):
    def network(self, online):
        driver = self.browser.driver
        driver.execute_cdp_cmd("Network.enable", {})
        driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": not online, "latency": 0, "downloadThroughput": -1,
            "uploadThroughput": -1})

    def test_installedItStartsWithNoNetworkAndItsResultReachesTheServerWhenBack(self):
        page = self.page.open()
        # Installable, by the browser's own measure: a manifest with its name
        # and icons, and a service worker that serves the page.
        harness.wait_until(lambda: page.run_async(
            "navigator.serviceWorker.ready.then(() => done(!!navigator.serviceWorker.controller));"),
            30, "the service worker to control the page")
        errors = self.browser.driver.execute_cdp_cmd("Page.getInstallabilityErrors", {})
        self.assertEqual(errors.get("installabilityErrors"), [])
        manifest = self.browser.driver.execute_cdp_cmd("Page.getAppManifest", {})
        self.assertIn('"name": "Fraction lessons"', manifest.get("data", ""))

        self.network(False)
        page.reload()
        harness.keep_one_wrong_answer(page, "Ann", "8")
        harness.wait_until(lambda: "kept in this browser" in status(page), 30,
                           "the status line to say the result waits", lambda: status(page))
        self.assertIsNone(self.server.file("students.rec"))

        self.network(True)
        harness.wait_until(lambda: self.server.file("students.rec"), 30,
                           "the kept result on the server", lambda: status(page))
        records = self.server.file("students.rec")
        self.assertEqual(records[:22], b"8              Ann    ")
        self.assertEqual(records[38:42], b"0100")

    def test_aNewVersionIsTakenAtTheNextStartAndNotDuringALesson(self):
        # The server on a copy of the page, which a new build then changes.
        page_folder = tempfile.mkdtemp(prefix="fractions-page-")
        self.addCleanup(shutil.rmtree, page_folder, True)
        shutil.copytree(harness.web_folder(), page_folder, dirs_exist_ok=True)
        self.server.stop()
        self.server = ClassServer(self.folder, page=page_folder)
        self.page = harness.Page(self.browser, self.server)
        page = self.page.open()
        registration = "navigator.serviceWorker.getRegistration().then((r) => done(%s));"
        harness.wait_until(lambda: page.run("return !!navigator.serviceWorker.controller;"), 30,
                           "the service worker to control the page")
        versions = lambda: page.run_async(
            "caches.keys().then((names) => done(names.filter((n) => n.startsWith('fractions-'))));")
        first = versions()
        harness.sign_in(page, "Ann", "8")

        # A new build while a pupil works: the page goes on as it was.
        worker_file = os.path.join(page_folder, "sw.js")
        with open(worker_file) as worker:
            text = worker.read()
        with open(worker_file, "w") as worker:
            worker.write(text.replace("var VERSION = '", "var VERSION = 'new-"))
        port = self.server.port
        self.server.stop()
        self.server = ClassServer(self.folder, port, page=page_folder)
        page.run_async(registration % "r.update().then(() => done(), () => done())")
        harness.wait_until(lambda: page.run_async(registration % "!!(r.waiting || r.installing)"),
                           30, "the new version to install")
        harness.wait_until(lambda: page.run_async(registration % "!!r.waiting"), 30,
                           "the new version to wait")
        harness.choose(page, "My progress")
        page.wait_text(10, 2, "Progress of Ann")
        self.assertEqual(versions(), first + [n.replace("fractions-", "fractions-new-")
                                              for n in first])

        # The next start (the app closed and opened again) takes it, once.
        driver = self.browser.driver
        old = driver.current_window_handle
        driver.switch_to.new_window("tab")
        driver.switch_to.window(old)
        driver.close()
        driver.switch_to.window(driver.window_handles[0])
        page = harness.Page(self.browser, self.server, driver.current_window_handle).open()
        harness.wait_until(lambda: versions() == [n.replace("fractions-", "fractions-new-")
                                                  for n in first], 30,
                           "the new version alone", lambda: str(versions()))
        page.wait_text(12, 4, "Welcome")
        self.assertTrue(page.run_async(registration % "!r.waiting"))


class PupilsAndADesktopDrillAtOnce(unittest.TestCase):
    def test_threeBrowsersAndADesktopDrillKeepEveryResultOnceInOneClassFolder(self):
        needs_a_class_folder(self)
        folder = tempfile.mkdtemp(prefix="fractions-class-")
        server = ClassServer(folder)
        browsers = []
        try:
            pupils = [("Ann", "11"), ("Bea", "12"), ("Cai", "13")]
            pages = []
            for name, key in pupils:
                browsers.append(harness.Browser())
                page = harness.Page(browsers[-1], server).open()
                harness.sign_in(page, name, key)
                harness.answer_the_first_problem_wrong(page)
                pages.append(page)
            worker = os.environ.get("FRACTIONS_RECORDS_WORKER", "")
            drill = subprocess.Popen(
                [worker, "students.rec", "2", "2", "5", "21", "DESK", "22", "LAB"], cwd=folder,
                stdout=subprocess.DEVNULL)
            for page in pages:
                page.press("Escape")
            for page, (name, key) in zip(pages, pupils):
                page.wait_text(10, 4, "You got 0 right in 1 tries, %s." % name)
                self.assertIn("kept on the class server", status(page))
            self.assertEqual(drill.wait(timeout=120), 0)

            records = server.file("students.rec")
            self.assertEqual(len(records) % 54, 0)
            kept = [records[at:at + 54] for at in range(0, len(records), 54)]
            fields = sorted(record[:22] for record in kept)
            self.assertEqual(fields, sorted(
                [("%-15s%-7s" % (key, name)).encode() for name, key in pupils] +
                [b"21             DESK   ", b"22             LAB    "]))
            for record in kept:
                self.assertTrue(record[22:].isdigit(), record)
                if record[15:18] in (b"Ann", b"Bea", b"Cai"):
                    self.assertEqual(record[38:42], b"0100")
        finally:
            for browser in browsers:
                browser.quit()
            server.stop()
            shutil.rmtree(folder, ignore_errors=True)


def record(key, name, tries, right):
    counts = "0" * 16 + "%02d%02d" % (tries, right) + "0" * 12
    return ("%-15s%-7s" % (key, name) + counts).encode()


class TeachersPage(unittest.TestCase):
    def setUp(self):
        stores.skip_unless_ready(self)
        self.folder = tempfile.mkdtemp(prefix="fractions-class-")
        self.password_file = os.path.join(self.folder, "teacher-password")
        data = os.path.join(self.folder, "class")
        os.makedirs(data)
        extra = ["--password-file", self.password_file]
        if stores.database_chosen():
            # The school's teacher of the class, by name and a password of her own.
            school = school_of(data)
            school.command("add-teacher", TEACHER)
            school.command("assign", TEACHER, CODE)
            school.command("set-password", TEACHER, password="chalk and slate")
            extra = []
        else:
            subprocess.run([os.environ["FRACTIONS_LAUNCHER"], "serve", "--set-teacher-password",
                            "--password-file", self.password_file],
                           input="chalk and slate\n", text=True, check=True,
                           stderr=subprocess.DEVNULL)
        self.server = ClassServer(data, extra=extra)
        self.keep([("11", "Ann", 10, 9), ("12", "Bea", 5, 1), ("13", "Cai", 4, 4)])
        self.browser = harness.Browser()
        watch_policy(self.browser)

    def keep(self, pupils, journal=()):
        """The class's record file of `pupils` (key, name, tries, right; None
        leaves it as it is) and its journal of `journal` (lines after its
        header): written into the class folder, or saved into the database's
        class as the pupils' pages save them, their records first."""
        if not stores.database_chosen():
            data = os.path.join(self.folder, "class")
            if pupils is not None:
                with open(os.path.join(data, "students.rec"), "wb") as records:
                    records.write(b"".join(record(*pupil) for pupil in pupils))
            if journal:
                with open(os.path.join(data, "results.log"), "w") as out:
                    out.write("\n".join(["time\tid\tstudent number\tname\tproblems\tright\t"
                                         "where"] + list(journal)) + "\n")
            return
        pupil = lambda key, name: stores.Pupil(self.server.port, self.server.prefix, key, name)
        for key, name, tries, right in pupils or ():
            pupil(key, name).save_record(record(key, name, tries, right))
        for line in journal:
            pupil(*line.split("\t")[2:4]).send_result(line + "\n")

    def tearDown(self):
        self.browser.quit()
        self.server.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def sign_in(self, password):
        driver = self.browser.driver
        if stores.database_chosen():
            name = driver.find_element(harness.By.ID, "teacher-name")
            if not name.get_attribute("value"):
                name.send_keys(TEACHER)
        field = driver.find_element(harness.By.ID, "password")
        field.send_keys(password)
        field.submit()

    def open_signed_in(self, part):
        """The teacher's page, signed in, once its part `part` shows."""
        driver = self.browser.driver
        driver.get(self.server.url("/teacher.html"))
        harness.wait_until(lambda: driver.execute_script(
            "return !document.getElementById('sign-in').hidden;"), 30, "the sign-in form")
        self.sign_in("chalk and slate")
        harness.wait_until(lambda: driver.execute_script(
            "return !document.getElementById(arguments[0]).hidden;", part), 30, part)
        return driver

    def test_theTeacherSignsInAndReadsTheTableSortedAndTheChart(self):
        driver = self.browser.driver
        driver.get(self.server.url("/teacher.html"))
        shown = lambda id: driver.execute_script(
            "return !document.getElementById(arguments[0]).hidden;", id)
        harness.wait_until(lambda: shown("sign-in"), 30, "the sign-in form")
        self.sign_in("slate")
        harness.wait_until(
            lambda: driver.find_element(harness.By.ID, "sign-in-message").text, 30,
            "the refusal")
        # A school's teacher signs in by name as well, and is told so.
        self.assertRegex(driver.find_element(harness.By.ID, "sign-in-message").text,
                         "wrong (name or )?password")
        self.assertFalse(shown("report"))

        self.sign_in("chalk and slate")
        harness.wait_until(lambda: shown("report"), 30, "the report")
        names = lambda: [row.find_elements(harness.By.TAG_NAME, "td")[1].text for row in
                         driver.find_elements(harness.By.CSS_SELECTOR, "#table tbody tr")]
        self.assertEqual(names(), ["Ann", "Bea", "Cai"])
        # The drill's test's percent column, the last: lowest first, then highest.
        percent = driver.find_elements(harness.By.CSS_SELECTOR, "#table thead th button")[-1]
        self.assertIn("%", percent.text)
        percent.click()
        self.assertEqual(names(), ["Bea", "Ann", "Cai"])
        driver.find_elements(harness.By.CSS_SELECTOR, "#table thead th button")[-1].click()
        self.assertEqual(names(), ["Cai", "Ann", "Bea"])
        bars = driver.find_elements(harness.By.CSS_SELECTOR, "#chart > rect")
        self.assertEqual(sorted(bar.get_attribute("height") for bar in bars),
                         sorted(["160", "144", "32"]))
        self.assertTrue(driver.find_elements(harness.By.CSS_SELECTOR, "#chart g rect"))
        self.assertEqual(policy_blocked(self.browser), [])

    def test_theJournalGivesTheWeeksWhoHasNoTestSinceADateAndOnePupilsTests(self):
        journal = []
        for n, (time_, key, name, problems, right) in enumerate([
                ("2027-01-05T09:00:00+01:00", "11", "Ann", 10, 5),
                ("2027-01-06T09:00:00+01:00", "12", "Bea", 5, 1),
                ("2027-01-12T09:00:00+01:00", "11", "Ann", 10, 9)]):
            journal.append("%s\t%032x\t%s\t%s\t%d\t%d\tbrowser" % (
                time_, n + 1, key, name, problems, right))
        self.keep(None, journal)
        driver = self.open_signed_in("journal")
        texts = lambda selector: [item.text for item in
                                  driver.find_elements(harness.By.CSS_SELECTOR, selector)]
        self.assertEqual(texts("#weeks li"), ["Week of 2027-01-04: 2", "Week of 2027-01-11: 1"])
        # Bars are told apart by number and name.
        self.assertEqual(texts("#chart > text")[-3:], ["11 Ann", "12 Bea", "13 Cai"])
        driver.execute_script("""
            const since = document.getElementById('since');
            since.value = '2027-01-10';
            since.dispatchEvent(new Event('change'));""")
        self.assertEqual(texts("#not-since li"),
                         ["12 Bea: last test 2027-01-06", "13 Cai: no test"])
        harness.wait_until(lambda: len(texts("#pupil-chart circle")) == 2 or None, 30,
                           "Ann's two tests")
        table = texts("#table thead th")
        self.assertEqual(table[-2:], ["Last test", "Tests"])

    def test_aClassOf300KeepsItsChartInItsFrameWithTheSpreadInSight(self):
        self.keep([("%d" % (100 + n), "Sam", 10, n % 11) for n in range(300)])
        self.browser.driver.set_window_size(1200, 900)
        driver = self.open_signed_in("report")
        frame = driver.execute_script("""
            const frame = document.getElementById('chart-frame');
            const spread = document.querySelector('#chart g rect').getBoundingClientRect();
            return [frame.clientWidth, frame.scrollWidth, window.innerWidth,
                    document.documentElement.scrollWidth, spread.right -
                    frame.getBoundingClientRect().left];""")
        client, scrolled, window_width, page_width, spread_right = frame
        self.assertLessEqual(client, window_width)
        self.assertGreater(scrolled, client, "the bars scroll inside the frame")
        self.assertLessEqual(page_width, window_width, "the page itself does not scroll")
        self.assertLess(spread_right, client, "the class's spread is in sight")


if __name__ == "__main__":
    unittest.main()
