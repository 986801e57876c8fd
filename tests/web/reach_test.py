"""The page for every pupil, by keys: views over the lessons that keep the
keys until they close, the screen's words for a screen reader, and a page
zoomed far enough that it must scroll."""

import re
import unittest

import harness
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys


def press_anywhere(page, *keys):
    """Keys to whatever element has the focus, wherever it is."""
    actions = ActionChains(page.driver)
    for key in keys:
        actions.send_keys(key)
    actions.perform()


def focus_path(page):
    """The focused element's id, and the id of the view it is in ('' for none)."""
    return page.run(
        "const at = document.activeElement;"
        "const view = at && at.closest('.overlay');"
        "return [at ? at.id || at.tagName : '', view ? view.id : ''];"
    )


class ViewsOverTheLessons(harness.BrowserTestCase):
    def test_theReportMidTestKeepsTabEveryKeyAndEscUntilItCloses(self):
        page = self.page.open()
        harness.keep_one_wrong_answer(page, "Sam", "7")
        harness.choose(page, "Improper fractions drill")
        page.wait_text(13, 5, "Which option do you want:")
        page.press("3", "2")
        before = page.wait_text(21, 1, "What is the whole number?")
        page.wait_at_rest()
        before = page.screen().pixels

        page.run("document.getElementById('report').click();")
        harness.wait_until(lambda: page.hook("overlay") == "report-view", 10, "the report")
        for _ in range(8):
            press_anywhere(page, Keys.TAB)
            self.assertEqual(focus_path(page)[1], "report-view", focus_path(page))
        press_anywhere(page, Keys.SHIFT + Keys.TAB)
        self.assertEqual(focus_path(page)[1], "report-view")
        # The focus nowhere (a click on the report's text) is still the view's.
        page.run("document.activeElement.blur();")
        press_anywhere(page, "3", "d")
        self.assertEqual(focus_path(page)[1], "report-view")
        page.run("document.activeElement.blur();")
        press_anywhere(page, Keys.ESCAPE)
        harness.wait_until(lambda: page.hook("overlay") == "", 10, "the report to close")
        self.assertEqual(page.active_element_id(), "screen")
        page.wait_at_rest()
        self.assertEqual(page.hook("program"), "MIXDRILL")
        self.assertEqual(page.screen().pixels, before, "a key reached the question")
        # The question takes its keys again.
        page.press("3")
        page.wait_text(19, 1, "And the new numerator?")

    def test_thePrintViewKeepsTabAndEscClosesItWhileTheWorksheetsStay(self):
        page = self.page.open()
        harness.sign_in(page, "Sam", "7")
        harness.to_the_print_view(page, "3")
        self.assertEqual(page.hook("overlay"), "print-view")
        for _ in range(6):
            press_anywhere(page, Keys.TAB)
            self.assertEqual(focus_path(page)[1], "print-view", focus_path(page))
        # Into the sheets and out again.
        page.run("document.getElementById('print-frame').focus();")
        press_anywhere(page, Keys.TAB)
        self.assertEqual(focus_path(page)[1], "print-view", focus_path(page))
        page.run("document.getElementById('print-frame').focus();")
        press_anywhere(page, Keys.ESCAPE)
        harness.wait_until(lambda: page.hook("overlay") == "", 10, "the print view to close")
        self.assertEqual(page.active_element_id(), "screen")
        page.wait_text(12, 4, "This program makes Reducing")
        self.assertEqual(page.hook("program"), "SHEETGEN")


class TheWayOffTheScreen(harness.BrowserTestCase):
    def test_helpNamesF6WhichLeavesFullScreenForTheToolbar(self):
        page = self.page.open()
        page.wait_text(12, 4, "Welcome")
        page.press(Keys.F1)
        page.wait_anywhere("F6  to the page's buttons")
        self.assertIn("Alt+Enter  full screen", page.screen().text())
        page.press("space")  # the help goes
        # Full screen by the button, as Alt+Enter clicks it.
        page.driver.find_element(harness.By.ID, "fullscreen").click()
        harness.wait_until(lambda: page.run("return !!document.fullscreenElement;"), 10,
                           "full screen")
        page.press(Keys.F6)
        harness.wait_until(lambda: page.run("return !document.fullscreenElement;"), 10,
                           "full screen to end")
        # The focus moves once the browser has left full screen, a moment later
        # on a busy machine.
        harness.wait_until(lambda: page.active_element_id() == "fullscreen", 5,
                           "the focus on the toolbar", lambda: str(page.active_element_id()))


class AScreenReader(harness.BrowserTestCase):
    def spoken(self, page):
        """Every name in the page's accessibility tree, as a screen reader finds it."""
        tree = self.browser.driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})
        return [node["name"]["value"] for node in tree["nodes"]
                if not node.get("ignored") and node.get("name", {}).get("value")]

    def test_eachQuestionIsInTheTreeAsItAppearsAndThePagesOwnVoiceStaysOff(self):
        page = self.page.open()
        harness.sign_in(page, "Sam", "7")
        harness.choose(page, "Improper fractions drill")
        page.wait_text(13, 5, "Which option do you want:")
        harness.wait_until(lambda: any("Which option do you want" in name
                                       for name in self.spoken(page)), 10,
                           "the drill's menu in the tree", lambda: str(self.spoken(page)))
        page.press("3", "2")
        page.wait_text(21, 1, "What is the whole number?")
        harness.wait_until(lambda: any("What is the whole number?" in name
                                       for name in self.spoken(page)), 10,
                           "the question in the tree", lambda: str(self.spoken(page)))
        # The fraction, as a teacher reads it, is there with the question.
        self.assertTrue(any(re.search(r"(halves|thirds|fourths|fifths|sixths|sevenths|eighths)",
                                      name) for name in self.spoken(page)), self.spoken(page))
        live = page.run("const region = document.getElementById('screen-words');"
                        "return [region.getAttribute('aria-live'), region.textContent];")
        self.assertEqual(live[0], "polite")
        self.assertIn("What is the whole number?", live[1])
        self.assertNotIn("Which option", live[1])
        # No second voice: the page's own reads only when asked to (F2).
        self.assertFalse(page.run("return speechSynthesis.speaking || speechSynthesis.pending;"))


class ZoomedIn(harness.BrowserTestCase):
    """Page zoom as the layout sees it: fewer CSS pixels, each more device pixels."""

    def zoomed(self, width, height, zoom, mobile):
        driver = self.browser.driver
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width // zoom, "height": height // zoom, "deviceScaleFactor": zoom,
            "mobile": mobile})
        self.addCleanup(driver.execute_cdp_cmd, "Emulation.clearDeviceMetricsOverride", {})
        if mobile:
            driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                                   {"enabled": True, "maxTouchPoints": 5})
            self.addCleanup(driver.execute_cdp_cmd, "Emulation.setTouchEmulationEnabled",
                            {"enabled": False})
        return self.page.open()

    def assert_screen_at_least(self, page, width, height):
        page.wait_text(12, 4, "Welcome")
        box = page.run("const b = document.getElementById('screen').getBoundingClientRect();"
                       "return [b.width, b.height];")
        self.assertGreaterEqual(box[0], width)
        self.assertGreaterEqual(box[1], height)

    def test_aPhoneAt200PercentScrollsToAScreenAndItsSpaceKey(self):
        page = self.zoomed(390, 844, 2, True)
        self.assert_screen_at_least(page, 150, 90)
        # The pad's Space, scrolled to and tapped.
        page.run("document.querySelector('#pad-keys .wide').scrollIntoView({block: 'center'});")
        box = page.run("const b = document.querySelector('#pad-keys .wide')"
                       ".getBoundingClientRect(); return [b.left + b.width / 2, b.top + b.height / 2,"
                       " innerHeight];")
        self.assertLess(box[1], box[2])
        for kind, points in (("touchStart", [{"x": box[0], "y": box[1]}]), ("touchEnd", [])):
            page.driver.execute_cdp_cmd("Input.dispatchTouchEvent",
                                        {"type": kind, "touchPoints": points})
        page.wait_text(12, 4, "Sign in")

    def test_aLaptopAt400PercentKeepsAScreenToPlayOn(self):
        page = self.zoomed(1024, 768, 4, False)
        self.assert_screen_at_least(page, 190, 110)
        page.press("space")
        page.wait_text(12, 4, "Sign in")


if __name__ == "__main__":
    unittest.main()
