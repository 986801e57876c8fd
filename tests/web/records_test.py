"""The class records moved between devices through the page's toolbar: added
from another device's file, downloaded, and read in the teacher's report."""

import os
import tempfile
import unittest

from selenium.webdriver.common.by import By

import harness


def record(key, name, digits):
    """One 54-byte record as the programs keep it: key, name, 32 progress digits."""
    assert len(digits) == 32
    return key.ljust(15).encode("cp437") + name.ljust(7).encode("cp437") + digits.encode("ascii")


def drill_digits(tries, right):
    """The drill's group (slot 3, half 1) holding its counts, every other group 0."""
    return "0" * 16 + "%02d%02d" % (tries, right) + "0" * 12


def status(page):
    return page.run("return document.getElementById('status').textContent;")


def open_report(page):
    """The teacher's report opened from the toolbar: its table's text."""
    page.run("document.getElementById('report').click();")
    return harness.wait_until(
        lambda: page.run(
            "const t = document.getElementById('report-table'); return t && t.textContent;"),
        30,
        "the teacher's report",
        page.browser.console,
    )


class ClassRecordsInTheBrowser(harness.BrowserTestCase):
    def setUp(self):
        super().setUp()
        self.folder = tempfile.TemporaryDirectory(prefix="fractions-web-records-")
        self.addCleanup(self.folder.cleanup)

    def add_records_from(self, page, data):
        """Chooses a students.rec of `data` for "Add records from a file" and
        returns what the status line then says."""
        path = os.path.join(self.folder.name, "students.rec")
        with open(path, "wb") as out:
            out.write(data)
        # The button opens the browser's file chooser for the hidden input;
        # the driver hands the input its file directly instead.
        page.run(
            "document.getElementById('status').textContent = '';"
            "document.getElementById('import-file').hidden = false;"
        )
        page.driver.find_element(By.ID, "import-file").send_keys(path)
        return harness.wait_until(
            lambda: not page.run("return document.getElementById('status')"
                                 "  .hasAttribute('aria-busy');") and status(page),
            60, "the outcome on the status line", page.browser.console)

    def test_aFileAddsTheStudentsThisBrowserLacksAndOnlyWholeSoundRecordsAreTaken(self):
        page = self.page.open()
        harness.keep_one_wrong_answer(page, "Ann", "8")
        ours = page.stored_file("students.rec")
        self.assertEqual(ours, record("8", "Ann", drill_digits(1, 0)))

        bob = record("7B", "Bob", drill_digits(10, 9))
        said = self.add_records_from(page, record("8", "Ann", drill_digits(10, 10)) + bob)
        self.assertEqual(
            said,
            "Added the record of 1 student. Skipped 1 student this device already has, "
            "whose record here stays: Ann (8).",
        )
        self.assertEqual(page.stored_file("students.rec"), ours + bob)

        sue = record("12", "Sue", drill_digits(5, 4))
        for name, data in [
            ("a record cut short", sue[:53]),
            ("a byte past the last record", sue + b"\n"),
            ("a record whose digits are not digits", sue[:40] + b"x" + sue[41:]),
            ("counts no drill makes", record("12", "Sue", drill_digits(5, 6))),
            ("an empty file", b""),
        ]:
            with self.subTest(name):
                said = self.add_records_from(page, data)
                self.assertTrue(said.startswith("The file was not added: "), said)
                self.assertTrue(said.endswith(" Nothing was changed."), said)
                self.assertEqual(page.stored_file("students.rec"), ours + bob)

    def test_theDownloadIsTheStoredFileAndTheReportListsEveryStudent(self):
        page = self.page.open()
        kept = record("8", "Ann", drill_digits(1, 0)) + record("7B", "Bob", drill_digits(10, 9))
        self.assertEqual(self.add_records_from(page, kept), "Added the records of 2 students.")
        self.assertEqual(page.stored_file("students.rec"), kept)

        page.run("document.getElementById('download-records').click();")
        self.assertEqual(self.browser.downloaded("students.rec"), kept)
        self.assertEqual(status(page), "Downloaded the records of this browser as students.rec.")

        table = open_report(page)
        # Below the two heading rows, one row a student in file order: key,
        # name, then the drill's tries, right and percent.
        rows = [line.split() for line in table.splitlines()[2:] if line.strip()]
        self.assertEqual(rows, [["8", "Ann", "1", "0", "0"], ["7B", "Bob", "10", "9", "90"]])

    def test_anotherMachinesJournalAddsItsTestsAndALateOneLeavesTheNewerRecord(self):
        page = self.page.open()
        harness.keep_one_wrong_answer(page, "Ann", "8")
        ours = page.stored_file("students.rec")
        journal = page.stored_file("results.log")
        theirs = ("time\tid\tstudent number\tname\tproblems\tright\twhere\n"
                  "2020-01-02T09:00:00+01:00\t%032x\t8\tAnn\t10\t10\tdesktop t@lab\n"
                  "2020-01-02T09:05:00+01:00\t%032x\t7B\tBob\t10\t9\tdesktop t@lab\n"
                  % (1, 2)).encode()
        self.assertEqual(self.add_records_from(page, theirs), "Added 2 tests from the file.")
        self.assertEqual(page.stored_file("students.rec"),
                         ours + record("7B", "Bob", drill_digits(10, 9)))
        self.assertEqual(page.stored_file("results.log"), journal + theirs[theirs.index(b"\n") + 1:])
        self.assertEqual(self.add_records_from(page, theirs),
                         "Added 0 tests from the file; 2 tests were here already.")

    def test_aTestIsALineOfTheJournalInTheStoreAndTheReportDatesIt(self):
        page = self.page.open()
        harness.keep_one_wrong_answer(page, "Ann", "8")
        journal = page.stored_file("results.log").decode("utf-8")
        lines = journal.splitlines()
        self.assertEqual(lines[0], "time\tid\tstudent number\tname\tproblems\tright\twhere")
        self.assertEqual(len(lines), 2, lines)
        fields = lines[1].split("\t")
        self.assertRegex(fields[0], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$")
        self.assertRegex(fields[1], r"^[0-9a-f]{32}$")
        self.assertEqual(fields[2:], ["8", "Ann", "1", "0", "browser"])

        table = open_report(page)
        self.assertIn("Last test   Tests", table)
        rows = [line.split() for line in table.splitlines()[2:] if line.strip()]
        self.assertEqual(rows, [["8", "Ann", "1", "0", "0", fields[0][:10], "1"]])
        history = page.run("return document.getElementById('report-history').href;")
        self.assertTrue(history.startswith("blob:"), history)

    def test_aLongOutcomeIsShownWholeAndTheWorkIsSaidWhileItRuns(self):
        page = self.page.open()
        self.browser.driver.set_window_size(1366, 768)
        # Every text the status line shows, in turn.
        page.run(
            "window.statusSaid = [];"
            "const line = document.getElementById('status');"
            "new MutationObserver(() => statusSaid.push(line.textContent))"
            "  .observe(line, {childList: true, characterData: true, subtree: true});"
        )
        students = [record("K%d" % n, "Pupil%d" % (n % 100), drill_digits(1, 1))
                    for n in range(300)]
        self.assertEqual(self.add_records_from(page, b"".join(students)),
                         "Added the records of 300 students.")
        said = [text for text in page.run("return statusSaid;") if text]
        self.assertEqual(said[:2], [
            "Reading students.rec\u2026",
            "Adding the students of students.rec to this browser\u2019s records\u2026",
        ])

        said = self.add_records_from(page, b"".join(students))
        self.assertTrue(said.startswith("Added no records. Skipped 300 students this device "
                                        "already has"), said)
        self.assertTrue(said.endswith("Pupil98 (K298), Pupil99 (K299)."), said)
        # Nothing of it is cut off at the side: it wraps, and what is below
        # the line's few rows scrolls into view.
        box = page.run(
            "const line = document.getElementById('status');"
            "const range = document.createRange();"
            "range.selectNodeContents(line);"
            "const text = range.getBoundingClientRect(), edge = line.getBoundingClientRect();"
            "return {left: text.left - edge.left, right: edge.right - text.right,"
            "        wide: line.scrollWidth - line.clientWidth,"
            "        tall: line.scrollHeight, shown: line.clientHeight,"
            "        scrolls: getComputedStyle(line).overflowY};"
        )
        self.assertGreaterEqual(box["left"], 0, box)
        self.assertGreaterEqual(box["right"], 0, box)
        self.assertEqual(box["wide"], 0, box)
        self.assertGreater(box["tall"], box["shown"], box)
        self.assertEqual(box["scrolls"], "auto", box)
        # The screen keeps room enough for the lessons at least once over.
        self.assertGreaterEqual(page.run("return document.getElementById('stage').clientHeight;"),
                                400)

    def test_aFileFarTooLongIsRefusedForTheRecordsItHoldsNotTheOnesRead(self):
        page = self.page.open()
        path = os.path.join(self.folder.name, "students.rec")
        # 100 MB, of which the page reads no more than a record file can be.
        with open(path, "wb") as out:
            out.truncate(100_000_000)
        page.run(
            "document.getElementById('status').textContent = '';"
            "document.getElementById('import-file').hidden = false;"
        )
        page.driver.find_element(By.ID, "import-file").send_keys(path)
        said = harness.wait_until(
            lambda: status(page).startswith("The file was not added") and status(page), 60,
            "the refusal on the status line", page.browser.console)
        self.assertEqual(said, "The file was not added: it holds 1851851 records, and a record "
                               "file holds at most 100000. Nothing was changed.")
        self.assertIsNone(page.stored_file("students.rec"))


if __name__ == "__main__":
    unittest.main()
