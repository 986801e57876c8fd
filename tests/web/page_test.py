"""The page around the screen: the canvas takes the screen's size from the
programs and is fitted to the window by a whole factor, and the screenshot
button saves the screen under the local time."""

import datetime
import os
import re
import struct
import unittest

import harness

SCREENSHOT_NAME = re.compile(r"fractions-(\d{8}-\d{6})\.png")


class ThePageAroundTheScreen(harness.BrowserTestCase):
    def test_theCanvasIsTheScreenFittedByAWholeFactor(self):
        page = self.page.open()
        width, height, shown_width, shown_height = page.run(
            """
            const canvas = document.getElementById('screen');
            const box = canvas.getBoundingClientRect();
            const ratio = window.devicePixelRatio || 1;
            return [canvas.width, canvas.height, box.width * ratio, box.height * ratio];
            """
        )
        self.assertEqual((width, height), (harness.WIDTH, harness.HEIGHT))
        # Every screen pixel a square of whole device pixels, the same across and down.
        scale = shown_width / width
        self.assertEqual(scale, int(scale))
        self.assertGreaterEqual(scale, 2)
        self.assertEqual(shown_height, scale * height)

    def test_theLargestWholeFactorThatFitsAndBelowOneTheWholeScreenSmaller(self):
        driver = self.browser.driver
        self.addCleanup(driver.execute_cdp_cmd, "Emulation.clearDeviceMetricsOverride", {})
        for width, height in ((1366, 657), (1024, 768), (300, 300)):
            with self.subTest(size=(width, height)):
                driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                    "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
                page = self.page.open()
                area, shown = page.run(
                    """
                    const box = (id) => document.getElementById(id).getBoundingClientRect();
                    const a = box('screen-box'), s = box('screen');
                    return [[a.left, a.top, a.width, a.height],
                            [s.left, s.top, s.right, s.bottom, s.width, s.height]];
                    """
                )
                fits = min(area[2] / harness.WIDTH, area[3] / harness.HEIGHT)
                scale = shown[4] / harness.WIDTH
                if fits >= 1:
                    self.assertEqual(scale, int(fits), (area, shown))
                else:
                    self.assertAlmostEqual(scale, fits, delta=0.01)
                self.assertAlmostEqual(shown[5], scale * harness.HEIGHT, delta=0.5)
                # None of it cut off.
                self.assertGreaterEqual(shown[0], area[0] - 0.5)
                self.assertGreaterEqual(shown[1], area[1] - 0.5)
                self.assertLessEqual(shown[2], area[0] + area[2] + 0.5)
                self.assertLessEqual(shown[3], area[1] + area[3] + 0.5)

    def test_theScreenshotIsTheScreenSavedUnderTheLocalTime(self):
        page = self.page.open()
        page.wait_text(12, 4, "Welcome")
        before = datetime.datetime.now().replace(microsecond=0)
        page.run("document.getElementById('screenshot').click();")

        def saved():
            names = os.listdir(self.browser.downloads)
            if any(n.endswith(".crdownload") for n in names):
                return None
            return [n for n in names if SCREENSHOT_NAME.fullmatch(n)]

        names = harness.wait_until(saved, 30, "a screenshot download",
                                   lambda: "downloads: %s" % os.listdir(self.browser.downloads))
        after = datetime.datetime.now()
        self.assertEqual(len(names), 1, names)
        taken = datetime.datetime.strptime(SCREENSHOT_NAME.fullmatch(names[0])[1], "%Y%m%d-%H%M%S")
        self.assertTrue(before <= taken <= after, "%s not between %s and %s" % (taken, before, after))

        with open(os.path.join(self.browser.downloads, names[0]), "rb") as picture:
            png = picture.read()
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", png[16:24]), (harness.WIDTH, harness.HEIGHT))

    def test_theToolbarsHelpAndSoundButtonsActAsF1AndF3(self):
        page = self.page.open()
        page.wait_text(12, 4, "Welcome")
        page.run("document.getElementById('help-key').click();")
        page.wait_anywhere("F1  this help")
        self.assertEqual(page.active_element_id(), "screen")
        page.press("space")
        page.wait_text(12, 4, "Welcome")
        self.assertNotIn("F1  this help", page.screen().text())
        self.assertTrue(page.hook("soundOn"))
        for on in (False, True):
            page.run("document.getElementById('sound-key').click();")
            harness.wait_until(lambda: page.hook("soundOn") == on, 10, "the sound %s" % on)
        self.assertEqual(page.active_element_id(), "screen")

    def test_leavingAsksWhileATestIsUnderWayAndNotOnceItIsKept(self):
        page = self.page.open()
        asks = """
            const event = new Event('beforeunload', {cancelable: true});
            window.dispatchEvent(event);
            return event.defaultPrevented;
        """
        self.assertFalse(page.run(asks))
        harness.sign_in(page, "Sam", "7")
        harness.answer_the_first_problem_wrong(page)
        self.assertTrue(page.run(asks))
        page.press("Escape")
        page.wait_text(10, 4, "You got 0 right in 1 tries, Sam.")
        self.assertFalse(page.run(asks))


if __name__ == "__main__":
    unittest.main()
