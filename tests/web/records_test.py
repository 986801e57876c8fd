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


class ClassRecordsInTheBrowser(harness.BrowserTestCase):
    def setUp(self):
        super().setUp()
        self.folder = tempfile.TemporaryDirectory(prefix="fractions-web-records-")
        self.addCleanup(self.folder.cleanup)

    def add_records_from(self, page, data, length=None):
        """Chooses a students.rec of `data` (made `length` bytes long, sparse,
        if given) for "Add records from a file" and returns what the status
        line then says."""
        path = os.path.join(self.folder.name, "students.rec")
        with open(path, "wb") as out:
            out.write(data)
            if length is not None:
                out.truncate(length)
        # The button opens the browser's file chooser for the hidden input;
        # the driver hands the input its file directly instead.
        page.run(
            "document.getElementById('status').textContent = '';"
            "document.getElementById('import-file').hidden = false;"
        )
        page.driver.find_element(By.ID, "import-file").send_keys(path)

        def outcome():
            said = status(page)
            # What it says while the file is being added is not the outcome.
            return not said.startswith("Adding the records of ") and said

        return harness.wait_until(outcome, 30, "the outcome on the status line",
                                  page.browser.console)

    def test_aFileAddsTheStudentsThisBrowserLacksAndOnlyWholeSoundRecordsAreTaken(self):
        page = self.page.open()
        harness.keep_one_wrong_answer(page, "Ann", "8")
        ours = page.stored_file("students.rec")
        self.assertEqual(ours, record("8", "Ann", drill_digits(1, 0)))

        bob = record("7B", "Bob", drill_digits(12, 9))
        said = self.add_records_from(page, record("8", "Ann", drill_digits(20, 20)) + bob)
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
            ("an empty file", b""),
        ]:
            with self.subTest(name):
                said = self.add_records_from(page, data)
                self.assertTrue(said.startswith("The file was not added: "), said)
                self.assertTrue(said.endswith(" Nothing was changed."), said)
                self.assertEqual(page.stored_file("students.rec"), ours + bob)

    def test_whatTheStatusLineSaysOfAFileIsTrueOfTheWholeFile(self):
        page = self.page.open()
        flo = record("3", "Flo", drill_digits(4, 4))
        said = self.add_records_from(page, flo + flo)
        self.assertEqual(said, "Added the record of 1 student. Left out a second record in the "
                               "file of 1 student (the drill finds only the first): Flo (3).")
        # Read only as far as a record file may go, but told by its length.
        said = self.add_records_from(page, flo, length=100 * 1000 * 1000)
        self.assertIn("it holds 1851851 records, and a record file holds at most 100000", said)
        self.assertEqual(page.stored_file("students.rec"), flo)

    def test_theDownloadIsTheStoredFileAndTheReportListsEveryStudent(self):
        page = self.page.open()
        kept = record("8", "Ann", drill_digits(1, 0)) + record("7B", "Bob", drill_digits(12, 9))
        self.assertEqual(self.add_records_from(page, kept), "Added the records of 2 students.")
        self.assertEqual(page.stored_file("students.rec"), kept)

        page.run("document.getElementById('download-records').click();")
        self.assertEqual(self.browser.downloaded("students.rec"), kept)
        self.assertEqual(status(page), "Downloaded the records of this browser as students.rec.")

        page.run("document.getElementById('report').click();")
        table = harness.wait_until(
            lambda: page.run(
                "const t = document.getElementById('report-table'); return t && t.textContent;"
            ),
            30,
            "the teacher's report",
            page.browser.console,
        )
        # Below the two heading rows, one row a student in file order: key,
        # name, then the drill's tries, right and percent.
        rows = [line.split() for line in table.splitlines()[2:] if line.strip()]
        self.assertEqual(rows, [["8", "Ann", "1", "0", "0"], ["7B", "Bob", "12", "9", "75"]])


if __name__ == "__main__":
    unittest.main()
