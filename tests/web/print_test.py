"""A worksheet printed in the browser: its print page against its printer bytes."""

import re
import unittest

import harness

PX_PER_INCH = 96  # CSS pixels
ORIGIN = PX_PER_INCH / 2  # the half-inch margin
PITCH = PX_PER_INCH / 10  # 10 characters to the inch
LINE = PX_PER_INCH / 6  # 6 lines to the inch

# Every character of the print page in the frame: its sheet, its run's line,
# column and width as the run says, and where the browser drew it, relative
# to its sheet.
READ_PRINT_PAGE = """
const doc = document.getElementById('print-frame').contentDocument;
const sheets = [];
for (const sheet of doc.querySelectorAll('section.sheet')) {
  const edge = sheet.getBoundingClientRect();
  const chars = [];
  for (const run of sheet.querySelectorAll('.run')) {
    const box = run.getBoundingClientRect();
    const node = run.firstChild;
    const range = doc.createRange();
    for (let i = 0; node && i < node.length; ++i) {
      range.setStart(node, i);
      range.setEnd(node, i + 1);
      const at = range.getBoundingClientRect();
      chars.push({char: node.data[i], line: Number(run.dataset.line),
                  column: Number(run.dataset.column), double: run.dataset.double === '1',
                  index: i, left: at.left - edge.left, width: at.width, top: box.top - edge.top});
    }
  }
  sheets.push({width: edge.width, height: edge.height, chars: chars});
}
return sheets;
"""


def printed_characters(prn):
    """Where each character but a blank falls, read straight from the printer
    bytes: a form feed ends a page, CR LF a line, byte 14 doubles the width for
    the rest of the line. {(page, line, column): (char, double)}, counting
    from 0 and columns in single-width cells."""
    placed = {}
    page = line = column = 0
    double = False
    i = 0
    while i < len(prn):
        byte = prn[i]
        if byte == 12:
            page, line, column, double = page + 1, 0, 0, False
        elif byte == 13 and prn[i + 1 : i + 2] == b"\n":
            line, column, double = line + 1, 0, False
            i += 1
        elif byte == 14:
            double = True
        elif byte >= 32:
            if byte != 32:
                placed[(page, line, column)] = (chr(byte), double)
            column += 2 if double else 1
        i += 1
    return placed


class PrintingInTheBrowser(harness.BrowserTestCase):
    def test_aSheetOfNineShowsEachCharacterOfItsBytesWhereThePrinterWouldPutIt(self):
        page = self.page.open()
        harness.sign_in(page, "Sam", "7")
        harness.to_the_print_view(page, "9")

        jobs = page.print_jobs()
        self.assertEqual(len(jobs), 1)
        prn = jobs[0]["prn"]
        self.assertTrue(prn.startswith(b"\r\n\x0eREDUCING FRACTIONS WORKSHEET\r\n"), prn[:40])
        numbers = [int(n) for n in re.findall(rb"(\d+)\. -----", prn)]
        self.assertEqual(numbers, list(range(1, 10)) * 2, "nine problems, then their answers")
        self.assertEqual(page.stored_file("printouts/%s.prn" % jobs[0]["name"]), prn)

        expected = printed_characters(prn)
        shown = {}
        sheets = page.run(READ_PRINT_PAGE)
        self.assertEqual(len(sheets), 2)
        for number, sheet in enumerate(sheets):
            self.assertAlmostEqual(sheet["width"], 8.5 * PX_PER_INCH, delta=0.5)
            self.assertAlmostEqual(sheet["height"], 11 * PX_PER_INCH, delta=0.5)
            for c in sheet["chars"]:
                cells = 2 if c["double"] else 1
                column = c["column"] + cells * c["index"]
                where = (number, c["line"], column)
                if c["char"] != " ":
                    shown[where] = (c["char"], c["double"])
                # Drawn where the run says it stands, at the printer's pitch.
                self.assertAlmostEqual(c["left"], ORIGIN + column * PITCH, delta=0.5, msg=where)
                self.assertAlmostEqual(c["width"], cells * PITCH, delta=0.5, msg=where)
                self.assertAlmostEqual(c["top"], ORIGIN + c["line"] * LINE, delta=0.5, msg=where)
        self.assertEqual(shown, expected)

        # Closing the print page gives the keys back to the lessons, whose
        # start screen says no more than the page knows of the sheet.
        page.run("document.getElementById('print-close').click();")
        self.assertEqual(page.active_element_id(), "screen")
        page.wait_text(12, 4, "This program makes Reducing")
        screen = page.wait_text(22, 4, "the print dialog")
        self.assertEqual(screen.row_text(21).strip(), "Worksheet 1 opened in")
        self.assertEqual(screen.row_text(22).strip(), "the print dialog")

        # The teacher finds it again in the report, with its exact bytes.
        page.run("document.getElementById('report').click();")
        kept = harness.wait_until(
            lambda: page.run(
                "const line = document.getElementById('report-worksheets');"
                "const list = document.getElementById('report-printouts');"
                "return line && list && {line: line.textContent,"
                "  items: [...list.querySelectorAll('li')].map((li) => li.textContent),"
                "  names: [...list.querySelectorAll('a')].map((a) => a.download)};"
            ),
            30,
            "the report's printouts",
            page.browser.console,
        )
        name = jobs[0]["name"] + ".prn"
        stamp = re.fullmatch(r"(\d{4}-\d\d-\d\d)_(\d\d)-(\d\d)-(\d\d)", jobs[0]["name"])
        self.assertIsNotNone(stamp, jobs[0]["name"])
        self.assertEqual(kept["line"], "Worksheets: 1 kept in this browser, the last on %s %s:%s:%s"
                         % stamp.groups())
        self.assertEqual(kept["items"], [name + " Download"])
        self.assertEqual(kept["names"], [name])
        self.browser.forget_downloads()
        page.run("document.querySelector('#report-printouts a').click();")
        self.assertEqual(self.browser.downloaded(name), prn)
        page.run("document.getElementById('report-close').click();")
        self.assertEqual(page.active_element_id(), "screen")
        page.press("Escape")
        page.wait_text(12, 4, "Hello, Sam!")


if __name__ == "__main__":
    unittest.main()
