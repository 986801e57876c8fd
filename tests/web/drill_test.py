"""The drill and the student's record, through the page in a real browser."""

import unittest

import harness


def answer_right_from_the_diagram(page):
    """Answers one test problem right by asking for the diagram and counting it:
    the wholes at the first question, the extra parts at the second."""
    page.wait_text(21, 1, "What is the whole number?")
    page.press("d")
    # The wholes come one row at a time with a pause after each: count them
    # once the drawing has stopped.
    harness.wait_until(lambda: page.screen().cell_inked(10, 2), 10, "the diagram's first whole")
    page.wait_at_rest()
    screen = page.screen()
    wholes = 0
    while wholes < 6 and screen.cell_inked(10 + wholes, 2):
        wholes += 1
    page.type_text(str(wholes))

    page.wait_text(19, 1, "And the new numerator?")
    page.press("d")
    extra_row = wholes + 11  # one empty row below the last whole
    harness.wait_until(lambda: page.screen().cell_inked(extra_row, 2), 10, "the extra parts")
    page.wait_at_rest()
    screen = page.screen()
    extra = 0
    while extra < 7 and screen.cell_inked(extra_row, 2 * (extra + 1)):
        extra += 1
    page.type_text(str(extra))


class DrillInTheBrowser(harness.BrowserTestCase):
    def test_aTestOfTwoAnsweredRightFromTheDiagramIsScoredAndItsRecordKept(self):
        page = self.page.open()
        harness.sign_in(page, "Sam", "7")
        harness.choose(page, "Improper fractions drill")
        page.wait_program("MIXDRILL")
        page.wait_text(13, 5, "Which option do you want:")
        page.type_text("32")

        for score in (1, 2):
            answer_right_from_the_diagram(page)
            screen = page.wait_text(4, 33, "%4d" % score)
            # The score box: white outline, magenta inside, SCORE on the
            # magenta and the count on its black field.
            self.assertEqual(screen.pixel(248, 6), 3)
            self.assertEqual(screen.pixel(305, 38), 3)
            self.assertEqual(screen.pixel(250, 20), 2)
            self.assertEqual(screen.pixel(253, 17), 0)
            self.assertTrue(screen.shows(2, 33, "SCORE", paper=2))
            self.assertTrue(screen.shows(4, 33, "%4d" % score, paper=0))
            page.press("space")

        page.wait_text(10, 4, "You got 2 right in 2 tries, Sam.")
        # Shown as kept, so already committed.
        records = page.stored_file("students.rec")
        self.assertEqual(len(records), 54, records)
        self.assertEqual(records[15:22], b"Sam    ")
        self.assertEqual(records[38:42], b"0202")
        user = page.stored_file("user.dat")
        self.assertTrue(user.endswith(b"Sam\r\n"), user)

        page.press("2")
        page.wait_text(12, 4, "Hello, Sam!")
        self.assertEqual(page.hook("program"), "menu")

    def test_aRecordKeptBeforeAReloadIsThereAfterIt(self):
        page = self.page.open()
        harness.keep_one_wrong_answer(page, "Ann", "8")
        kept = page.stored_file("students.rec")

        page.reload()
        harness.sign_in(page, "Ann", "8")
        harness.choose(page, "My progress")
        page.wait_text(10, 2, "Progress of Ann")
        page.wait_text(13, 4, "0 right in 1 try: 0%.")
        self.assertEqual(page.stored_file("students.rec"), kept)


if __name__ == "__main__":
    unittest.main()
