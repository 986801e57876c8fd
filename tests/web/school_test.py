"""A school's page in a real browser, from the real `fractions serve --school`:
pupils find their class by the list or by its code, the device remembers
it until the next pupil chooses again, and each class's results go to its
own class folder."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import harness
import stores
from selenium.webdriver.common.by import By


class SchoolServer:
    """`fractions serve` on a school of its own (stores.School), on 127.0.0.1."""

    def __init__(self, school, port=0):
        self.school = school
        self.said = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen(
            [stores.launcher(), "serve"] + school.arguments + [
                "--listen", "127.0.0.1:%d" % port, "--page", harness.web_folder()],
            stderr=self.said, text=True, env=school.environment)

        def listening():
            self.said.seek(0)
            return (re.search(r"listening on http://127\.0\.0\.1:(\d+)/", self.said.read())
                    or self.process.poll() is not None)

        harness.wait_until(listening, 60, "the server to listen")
        self.said.seek(0)
        said = self.said.read()
        found = re.search(r"listening on http://127\.0\.0\.1:(\d+)/", said)
        if not found:
            raise AssertionError("the server ended before it listened: " + said)
        self.port = int(found.group(1))

    def url(self, path="/"):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=30)
        self.said.close()

    def kill(self):
        self.process.kill()
        self.process.wait()

    def records(self, code):
        return self.school.file(code, "students.rec") or b""


class PupilsFindTheirClass(unittest.TestCase):
    def setUp(self):
        stores.skip_unless_ready(self)
        self.folder = tempfile.mkdtemp(prefix="fractions-school-")
        school = stores.School(self.folder)
        for code in ("7A", "7B"):
            school.command("add-class", code, "--name", "Year " + code)
        self.server = SchoolServer(school)
        self.browser = harness.Browser()
        self.page = harness.Page(self.browser, self.server)

    def tearDown(self):
        self.browser.quit()
        self.server.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, path="/"):
        """The school's start, once its classes are shown or it has gone on."""
        self.browser.driver.get(self.server.url(path))
        harness.wait_until(lambda: self.page.run(
            "return !!window.fractionsSchool || !!window.fractions;"), 30, "the start")
        return self.page.run_async(
            "(window.fractionsSchool ? fractionsSchool.ready : Promise.resolve())"
            ".then(() => done(location.pathname));")

    def classes(self):
        return [link.get_attribute("data-code") for link in
                self.browser.driver.find_elements(By.CSS_SELECTOR, "#classes a")]

    def test_aPupilChoosesFromTheListAndTheDeviceGoesThereUntilTheNextChoosesAgain(self):
        self.assertEqual(self.start(), "/")
        self.assertEqual(self.classes(), ["7A", "7B"])
        self.browser.driver.find_element(By.CSS_SELECTOR, "#classes a[data-code='7A']").click()
        harness.wait_until(lambda: self.page.run("return location.pathname;") == "/c/7A/", 30,
                           "the class's page")
        page = self.page.wait_ready()
        harness.keep_one_wrong_answer(page, "Ann", "8")
        self.assertEqual(self.server.records("7A")[:22], b"8              Ann    ")
        self.assertEqual(self.server.records("7B"), b"")

        # The next start on this device goes straight to 7A...
        self.browser.driver.get(self.server.url("/"))
        harness.wait_until(lambda: self.page.run("return location.pathname;") == "/c/7A/", 30,
                           "the remembered class")
        self.page.wait_ready()
        # ...until a pupil asks for another class, and types its code.
        other = self.browser.driver.find_element(By.ID, "other-class")
        self.assertTrue(other.is_displayed())
        other.click()
        harness.wait_until(lambda: self.classes() == ["7A", "7B"], 30, "the list again")
        self.browser.driver.find_element(By.ID, "code").send_keys("7b\n")
        harness.wait_until(lambda: self.page.run("return location.pathname;") == "/c/7B/", 30,
                           "the class of the code")
        page = self.page.wait_ready()
        harness.keep_one_wrong_answer(page, "Bea", "9")
        self.assertEqual(self.server.records("7B")[:22], b"9              Bea    ")
        self.assertEqual(len(self.server.records("7A")), 54)

    def test_aResultWaitingForOneClassIsSentToThatClassAloneOnceItIsBack(self):
        self.browser.driver.get(self.server.url("/c/7A/"))
        page = self.page.wait_ready()
        harness.sign_in(page, "Bea", "9")
        harness.answer_the_first_problem_wrong(page)
        self.server.kill()
        page.press("Escape")
        page.wait_text(10, 4, "You got 0 right in 1 tries, Bea.")
        status = lambda: page.run("return document.getElementById('status').textContent;")
        harness.wait_until(lambda: "kept in this browser" in status(), 30,
                           "the result to wait in the browser", status)
        # The server is back, and this device is used for the other class.
        self.server.stop()
        self.server = SchoolServer(self.server.school, self.server.port)
        self.browser.driver.get(self.server.url("/c/7B/"))
        self.page.wait_ready()
        time.sleep(3)  # a result sent to the wrong class would be in by now
        self.assertEqual(self.server.records("7B"), b"")
        self.browser.driver.get(self.server.url("/c/7A/"))
        self.page.wait_ready()
        harness.wait_until(lambda: self.server.records("7A"), 30, "the result in its class")
        self.assertEqual(self.server.records("7A")[:22], b"9              Bea    ")

    def test_aClassLinkOpensItsClassAndIsRememberedAndAnUnknownCodeIsSaid(self):
        self.browser.driver.get(self.server.url("/c/7b"))
        harness.wait_until(lambda: self.page.run("return location.pathname;") == "/c/7B/", 30,
                           "the class's page")
        self.page.wait_ready()
        self.browser.driver.get(self.server.url("/"))
        harness.wait_until(lambda: self.page.run("return location.pathname;") == "/c/7B/", 30,
                           "the class of the link, remembered")
        self.assertEqual(self.start("/?choose"), "/")
        self.browser.driver.find_element(By.ID, "code").send_keys("9Z\n")
        harness.wait_until(lambda: "No class has the code 9Z." in self.page.run(
            "return document.getElementById('message').textContent;"), 10, "the refusal")
        # The lessons at the school's own address would keep results for no class.
        self.assertEqual(self.start("/index.html"), "/")
        self.assertEqual(self.classes(), ["7A", "7B"])

def record(key, name, tries, right):
    counts = "0" * 16 + "%02d%02d" % (tries, right) + "0" * 12
    return ("%-15s%-7s" % (key, name) + counts).encode()


class TeachersOfASchool(unittest.TestCase):
    def setUp(self):
        stores.skip_unless_ready(self)
        self.folder = tempfile.mkdtemp(prefix="fractions-school-")
        school = stores.School(self.folder)
        for code in ("7A", "7B"):
            school.command("add-class", code)
        for teacher, code in (("Ann", "7A"), ("Bob", "7B")):
            school.command("add-teacher", teacher)
            school.command("assign", teacher, code)
        school.command("add-teacher", "Tech", "--admin")
        for teacher in ("Ann", "Bob", "Tech"):
            school.command("set-password", teacher, password="chalk and slate")
        pupils = (("7A", "11", "Ann", record("11", "Ann", 10, 9)),
                  ("7B", "21", "Bea", record("21", "Bea", 5, 1)))
        if school.folder is not None:
            for code, _, _, pupil in pupils:
                with open(os.path.join(school.folder, code, "students.rec"), "wb") as records:
                    records.write(pupil)
        self.server = SchoolServer(school)
        if school.folder is None:
            # A database's classes get their records as a pupil's page saves them.
            for code, key, name, pupil in pupils:
                stores.Pupil(self.server.port, "/c/" + code, key, name).save_record(pupil)
        self.browser = harness.Browser()

    def tearDown(self):
        self.browser.quit()
        self.server.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def shown(self, id_):
        return self.browser.driver.execute_script(
            "return !document.getElementById(arguments[0]).hidden;", id_)

    def texts(self, selector):
        return [each.text for each in
                self.browser.driver.find_elements(By.CSS_SELECTOR, selector)]

    def sign_in(self, name):
        driver = self.browser.driver
        driver.get(self.server.url("/teacher.html"))
        harness.wait_until(lambda: self.shown("sign-in"), 30, "the sign-in form")
        self.assertTrue(self.shown("name-field"))
        driver.find_element(By.ID, "teacher-name").send_keys(name)
        field = driver.find_element(By.ID, "password")
        field.send_keys("chalk and slate")
        field.submit()
        harness.wait_until(lambda: self.shown("school"), 30, "the teacher's classes")

    def test_aTeacherSeesTheirClassesAndSwitchesToOnesReport(self):
        self.sign_in("Ann")
        self.assertEqual(len(self.texts("#classes li")), 1)
        self.assertTrue(self.texts("#classes li")[0].startswith("7A: last test or save "))
        self.assertFalse(self.shown("teachers-view"))
        self.browser.driver.find_element(By.CSS_SELECTOR, "#classes a").click()
        harness.wait_until(lambda: self.shown("report"), 30, "the class's report")
        names = [row.find_elements(By.TAG_NAME, "td")[1].text for row in
                 self.browser.driver.find_elements(By.CSS_SELECTOR, "#table tbody tr")]
        self.assertEqual(names, ["Ann"])
        self.assertEqual(self.browser.driver.find_element(
            By.CSS_SELECTOR, "#classes a[aria-current='page']").text, "7A")
        # Another class's page, reached by its address, says it is not hers.
        self.browser.driver.get(self.server.url("/c/7B/teacher.html"))
        harness.wait_until(lambda: self.shown("not-yours"), 30, "the refusal")
        self.assertFalse(self.shown("report"))
        self.assertEqual(len(self.texts("#classes li")), 1)

    def test_theAdministratorSeesEveryClassAndEveryTeacher(self):
        self.sign_in("Tech")
        self.assertEqual([text.split(":")[0] for text in self.texts("#classes li")], ["7A", "7B"])
        self.assertEqual(self.texts("#teachers li"), [
            "Ann: 7A", "Bob: 7B", "Tech, administrator: every class"])


if __name__ == "__main__":
    unittest.main()
