"""Keys the browser would take for itself stay with the programs, and a page
that waits for a key leaves the machine alone."""

import time
import unittest

import harness


class KeysInThePage(harness.BrowserTestCase):
    def test_backspaceAndTabStayInThePageAndTheFocusOnTheScreen(self):
        page = self.page.open()
        self.assertEqual(page.active_element_id(), "screen")
        page.wait_text(12, 4, "Welcome")
        page.press("space")
        page.wait_text(12, 4, "Sign in")
        where = page.run("return [history.length, location.href];")

        # Tab in a name is refused with a beep; it must not move the focus on.
        page.type_text("Saz")
        page.press("BackSpace", "Tab")
        self.assertEqual(page.active_element_id(), "screen")
        page.type_text("m")
        page.wait_text(15, 6, "Sam_")
        # Backspace at an empty name must not be taken for the browser's Back.
        page.press(*["BackSpace"] * 5)
        page.wait_text(15, 6, "_   ")

        self.assertEqual(page.run("return [history.length, location.href];"), where)
        self.assertEqual(page.active_element_id(), "screen")

    def test_aPageWaitingForAKeyPresentsNoFrames(self):
        page = self.page.open()
        page.wait_text(12, 4, "Welcome")
        page.wait_at_rest()
        before = page.run("return [fractions.frames, fractions.lastFrameTime];")
        time.sleep(2)
        self.assertEqual(page.run("return [fractions.frames, fractions.lastFrameTime];"), before)


if __name__ == "__main__":
    unittest.main()
