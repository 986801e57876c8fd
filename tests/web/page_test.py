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


if __name__ == "__main__":
    unittest.main()
