"""The lessons on a touch screen with no keyboard: the key pad, its text field
and the lines tapped on the screen, on a phone's and a tablet's screen. No
key event is sent; each screen is read back from the canvas."""

import time
import unittest

import drill_test
import harness

PHONE = (390, 844)
PHONE_ON_ITS_SIDE = (844, 390)
TABLET = (820, 1180)
# How long after a line is chosen the page takes no other (a double tap's
# second tap), with a margin.
ROW_GUARD = 0.8

# Every key event the page sees, from before its scripts load: a touch test
# that saw one would not be one.
COUNT_KEY_EVENTS = """
window.fractionsTestKeyEvents = 0;
for (const type of ['keydown', 'keyup', 'keypress']) {
  window.addEventListener(type, () => { window.fractionsTestKeyEvents += 1; }, true);
}
"""

# What the page shows as it loads, sampled until its first frame.
WATCH_LOADING = """
window.fractionsTestLoading = [];
const sample = () => {
  const loading = document.getElementById('loading');
  if (loading) {
    window.fractionsTestLoading.push({
      loading: !loading.hidden, text: loading.textContent,
      lit: document.querySelectorAll('#pad-keys button:not(.unlit)').length,
      frames: (window.fractions && window.fractions.frames) || 0});
  }
  if (!(window.fractions && window.fractions.frames)) setTimeout(sample, 50);
};
sample();
"""

# The pad's key for each name the drill's helpers press.
PAD_LABEL = {"space": "Space", "Return": "Enter", "Escape": "Esc", "BackSpace": "Backspace",
             "y": "Y", "n": "N", "d": "D"}


class TouchPage(harness.Page):
    """The page as a finger uses it: keys are taps on the key pad."""

    def tap_at(self, x, y):
        self.focus()
        for kind, points in (("touchStart", [{"x": x, "y": y}]), ("touchEnd", [])):
            self.driver.execute_cdp_cmd("Input.dispatchTouchEvent",
                                        {"type": kind, "touchPoints": points})

    def tap_element(self, selector):
        box = self.run(
            "const box = document.querySelector(arguments[0]).getBoundingClientRect();"
            "return [box.left + box.width / 2, box.top + box.height / 2];",
            selector,
        )
        self.tap_at(*box)

    def pad_key(self, label):
        return ("#pad-keys button[aria-label='%s']" % label if label == "Backspace"
                else "#pad-keys button:nth-child(%d)" % self.pad_index(label))

    def pad_index(self, label):
        labels = self.run(
            "return Array.from(document.querySelectorAll('#pad-keys button'), (b) => b.textContent);"
        )
        return labels.index(label) + 1

    def press(self, *keys):
        for key in keys:
            self.tap_element(self.pad_key(PAD_LABEL.get(key, key.upper())))

    last_row_tap = 0.0

    def tap_row(self, row, column=10, below=0, guarded=True):
        """A tap on the screen's text cell (row, column), or `below` CSS pixels
        under its centre, as a pupil taps: no sooner after the last line tapped
        than the page takes a second choice, unless not `guarded`."""
        if guarded:
            time.sleep(max(0.0, self.last_row_tap + ROW_GUARD - time.monotonic()))
        self.last_row_tap = time.monotonic()
        left, top, width, height = self.run(
            "const box = document.getElementById('screen').getBoundingClientRect();"
            "return [box.left, box.top, box.width, box.height];"
        )
        self.tap_at(left + (column - 0.5) * width / 40, top + (row - 0.5) * height / 25 + below)

    def centre(self, selector):
        return self.run(
            "const box = document.querySelector(arguments[0]).getBoundingClientRect();"
            "return [box.left + box.width / 2, box.top + box.height / 2];",
            selector,
        )

    def touches(self, *steps):
        """Raw touch steps: (kind, [(id, x, y), ...]) with every finger still down."""
        self.focus()
        for kind, points in steps:
            self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
                "type": kind,
                "touchPoints": [{"id": i, "x": x, "y": y} for i, x, y in points]})

    def lit_now(self):
        """The lit keys and the tappable lines, read at one moment."""
        return self.run(
            "return [Array.from(document.querySelectorAll("
            "  '#pad-keys button:not(.unlit):not(.fkey)'), (b) => b.textContent),"
            "  fractions.offer && fractions.offer.timed];"
        )

    def type_in_field(self, text):
        """Text typed on the device's own keyboard into the page's text field."""
        harness.wait_until(lambda: self.active_element_id() == "pad-text", 10,
                           "the text field to have the focus",
                           lambda: "the focus is on %r" % self.active_element_id())
        self.driver.execute_cdp_cmd("Input.insertText", {"text": text})

    def lit_keys(self):
        return self.run(
            "return Array.from(document.querySelectorAll('#pad-keys button:not(.unlit):not(.fkey)'),"
            "  (b) => b.textContent);"
        )

    def key_events(self):
        return self.run("return window.fractionsTestKeyEvents;")


class TouchScreen(harness.BrowserTestCase):
    def open_on(self, size):
        width, height = size
        driver = self.browser.driver
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": True})
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                               {"enabled": True, "maxTouchPoints": 5})
        self.addCleanup(driver.execute_cdp_cmd, "Emulation.setTouchEmulationEnabled",
                        {"enabled": False})
        self.addCleanup(driver.execute_cdp_cmd, "Emulation.clearDeviceMetricsOverride", {})
        added = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                       {"source": COUNT_KEY_EVENTS})
        self.addCleanup(driver.execute_cdp_cmd, "Page.removeScriptToEvaluateOnNewDocument", added)
        page = TouchPage(self.browser, self.server)
        return page.open()

    def at_the_sign_in(self, size):
        page = self.open_on(size)
        page.wait_text(12, 4, "Welcome")
        # The prompt's space bar is the line it stands on.
        page.tap_row(24)
        page.wait_text(12, 4, "Sign in")
        return page

    def sign_in_by_touch(self, page, name, key):
        page.wait_text(12, 4, "Welcome")
        # The prompt's space bar is the line it stands on.
        page.tap_row(24)
        page.wait_text(12, 4, "Sign in")
        self.assertTrue(page.hook("padShown"))
        page.type_in_field(name)
        page.wait_text(15, 6, name + "_")
        page.press("Return")
        page.wait_text(18, 6, "_")
        # The field starts empty for the number, as the screen's does.
        self.assertEqual(page.run("return document.getElementById('pad-text').value;"), "")
        page.type_in_field(key)
        page.press("Return")
        page.wait_text(12, 4, "Hello, %s!" % name)
        # The text field goes with the sign-in; the keys go back to the screen.
        self.assertTrue(page.run("return document.getElementById('pad-text').hidden;"))

    def test_aWholeDrillTestAndAWorksheetByTouchAloneOnAPhone(self):
        self.drill_and_worksheet_by_touch(PHONE)

    def test_aWholeDrillTestAndAWorksheetByTouchAloneOnATablet(self):
        self.drill_and_worksheet_by_touch(TABLET)

    def drill_and_worksheet_by_touch(self, size):
        page = self.open_on(size)
        self.sign_in_by_touch(page, "Sam", "7")
        # The lesson menu's first line, tapped.
        page.tap_row(16)
        page.wait_program("MIXDRILL")
        page.wait_text(13, 5, "Which option do you want:")
        self.assertEqual(sorted(page.lit_keys()), ["1", "2", "3"])
        # The test, and two problems tapped before the question is
        # asked: typed ahead, as keys are.
        page.tap_row(17)
        page.press("2")
        for score in (1, 2):
            drill_test.answer_right_from_the_diagram(page)
            page.wait_text(4, 33, "%4d" % score)
            page.press("space")
        page.wait_text(10, 4, "You got 2 right in 2 tries, Sam.")
        records = page.stored_file("students.rec")
        self.assertEqual(records[15:22], b"Sam    ")
        self.assertEqual(records[38:42], b"0202")

        page.press("2")
        page.wait_text(12, 4, "Hello, Sam!")
        page.tap_row(17)  # the worksheets
        page.wait_text(12, 4, "This program makes Reducing")
        page.press("space", "9")
        page.wait_text(16, 4, "Is this correct?")
        self.assertEqual(sorted(page.lit_keys()), ["N", "Y"])
        page.press("y")
        page.wait_text(21, 3, "Working on Fraction Worksheet")
        page.press("space")
        harness.wait_until(lambda: len(page.hook("printJobs") or []) == 1, 30,
                           "the worksheet's print job")
        self.assertEqual(page.key_events(), 0)

    def test_aDoubleTapOnALineChoosesOnlyOnTheScreenThePupilSaw(self):
        for apart in (0.15, 0.30):
            with self.subTest(apart=apart):
                page = self.open_on(PHONE)
                self.sign_in_by_touch(page, "Sam", "7")
                page.tap_row(16)  # the drill, twice
                time.sleep(apart)
                page.tap_row(16, guarded=False)
                page.wait_program("MIXDRILL")
                page.wait_text(13, 5, "Which option do you want:")
                time.sleep(1.5)
                page.wait_text(13, 5, "Which option do you want:", timeout=1)
                self.assertEqual(sorted(page.lit_keys()), ["1", "2", "3"])

    def test_aLineIsTappedWithinAFingersWidthOfItsRow(self):
        page = self.open_on(PHONE)
        self.sign_in_by_touch(page, "Sam", "7")
        rows = page.run("return document.getElementById('screen')"
                        ".getBoundingClientRect().height / 25;")
        self.assertLess(rows, 44)
        # 18 CSS pixels above the drill's line, over rows that take no tap.
        page.tap_row(16, below=-18)
        page.wait_program("MIXDRILL")

    def test_overlappingTouchesAndASlideTypeEachKeyOnceInTheOrderPressed(self):
        page = self.at_the_sign_in(PHONE)
        page.type_in_field("Sam")
        page.press("Return")
        page.wait_text(18, 6, "_")
        one, two, three = (page.centre(page.pad_key(key)) for key in "123")
        # 1 down, 2 down before 1 is lifted, 1 up, 2 up.
        page.touches(("touchStart", [(1, *one)]), ("touchStart", [(1, *one), (2, *two)]),
                     ("touchEnd", [(2, *two)]), ("touchEnd", []))
        # A finger that slides 25 pixels within the key.
        page.touches(("touchStart", [(3, three[0] - 12, three[1])]),
                     ("touchMove", [(3, three[0] + 13, three[1])]), ("touchEnd", []))
        page.wait_text(18, 6, "123_")
        page.wait_text(18, 6, "123_   ", timeout=2)
        self.assertEqual(page.key_events(), 0)

    def test_thePadLightsWhatTheWaitTakesAndNothingWhileAScreenIsShownForItsTime(self):
        page = self.at_the_sign_in(PHONE)
        # A name takes letters, not digits.
        self.assertEqual(sorted(page.lit_keys()),
                         sorted(["Y", "N", "D", "Space", "Esc", "Enter", "\u232b"]))
        page.type_in_field("Sam")
        page.press("Return")
        page.wait_text(18, 6, "_")
        page.type_in_field("7")
        page.press("Return")
        page.wait_text(12, 4, "Hello, Sam!")
        page.tap_row(16)
        page.wait_text(13, 5, "Which option do you want:")
        page.press("3", "2")
        # The problem is shown for its time before it asks: nothing is lit.
        lit, timed = harness.wait_until(
            lambda: (lambda now: now if now[1] else None)(page.lit_now()), 30,
            "a timed showing")
        self.assertEqual(lit, [])
        page.wait_text(21, 1, "What is the whole number?")
        harness.wait_until(lambda: not page.lit_now()[1], 10, "the question's keys")
        self.assertEqual(sorted(page.lit_now()[0]), list("0123456789D"))

    def test_everyTargetIsAFingersSizeAndAPhoneKeepsTheTeachersButtonsBehindOne(self):
        for size in (PHONE, PHONE_ON_ITS_SIDE, TABLET, (1024, 768), (360, 640)):
            with self.subTest(size=size):
                page = self.open_on(size)
                page.wait_text(12, 4, "Welcome")
                small = page.run(
                    "return Array.from(document.querySelectorAll("
                    "  '#toolbar button, #toolbar a, #pad-keys button'))"
                    ".filter((e) => e.getClientRects().length)"
                    ".map((e) => { const b = e.getBoundingClientRect();"
                    "  return [e.id || e.textContent, b.width, b.height]; })"
                    ".filter(([, w, h]) => w < 43.5 || h < 43.5);")
                self.assertEqual(small, [])
                phone = min(size) <= 500 or size[0] <= 600
                shown = lambda: page.run(
                    "return !!document.getElementById('report').getClientRects().length;")
                self.assertEqual(shown(), not phone)
                if phone:
                    page.tap_element("#tools-toggle")
                    harness.wait_until(shown, 5, "the teacher's buttons behind More")
                    self.assertEqual(page.run(
                        "return document.getElementById('tools-toggle')"
                        ".getAttribute('aria-expanded');"), "true")

    def test_aNameIsComposedToTheCodePageAndWhatCannotBeKeptIsSaid(self):
        page = self.at_the_sign_in(PHONE)
        page.type_in_field("Zoe\u0308")
        page.wait_text(15, 6, "Zo\u00eb_")
        page.type_in_field("\u0141")
        harness.wait_until(
            lambda: "\u201c\u0141\u201d cannot be typed" in page.run(
                "return document.getElementById('status').textContent;"), 10,
            "the status line to say the letter was not kept")
        page.wait_text(15, 6, "Zo\u00eb_ ")
        self.assertEqual(page.run("return document.getElementById('pad-text').value;"),
                         "Zo\u00eb")

    def test_thePadHiddenByItsButtonStaysHiddenAtTheNextTapAndTheNextVisit(self):
        page = self.open_on(PHONE)
        page.wait_text(12, 4, "Welcome")
        page.tap_element("#pad-toggle")
        harness.wait_until(lambda: not page.hook("padShown"), 5, "the pad to go")
        page.tap_row(24)
        page.wait_text(12, 4, "Sign in")
        self.assertFalse(page.hook("padShown"))
        page.reload()
        page.tap_row(12)
        self.assertFalse(page.hook("padShown"))
        page.tap_element("#pad-toggle")
        harness.wait_until(lambda: page.hook("padShown"), 5, "the pad to come back")

    def test_helpOnATouchScreenNamesThePadAndTheTaps(self):
        page = self.open_on(PHONE)
        page.wait_text(12, 4, "Welcome")
        page.tap_element("#pad-keys .fkey")  # Help F1
        page.wait_anywhere("Tap a line  choose it")
        screen = page.screen().text()
        self.assertIn("Help F1  this help", screen)
        self.assertNotIn("Alt+Enter", screen)

    def test_aWorksheetOnAPhoneFitsItsWidth(self):
        page = self.open_on(PHONE)
        self.sign_in_by_touch(page, "Sam", "7")
        harness.to_the_print_view(page, "3")
        # The rightmost character of the sheets is in the frame, once the
        # frame has laid its sheet out (on a busy machine, a moment later).
        def measured():
            return page.run(
                "const frame = document.getElementById('print-frame');"
                "const doc = frame.contentDocument;"
                "const right = Math.max(...Array.from(doc.querySelectorAll('.run'),"
                "  (run) => run.getBoundingClientRect().right));"
                "return [right, frame.clientWidth];")

        def fitted():
            right, frame = measured()
            return (right, frame) if right <= frame + 0.5 else None

        right, frame = harness.wait_until(fitted, 10, "the sheet to fit", lambda: str(measured()))
        self.assertGreater(right, frame * 0.6)
        # Its buttons are a finger's size too.
        sizes = page.run("return Array.from(document.querySelectorAll('#print-view .overlay-bar > *'),"
                         "  (e) => [e.getBoundingClientRect().width, e.getBoundingClientRect().height]);")
        self.assertEqual(len(sizes), 3)
        for width, height in sizes:
            self.assertGreaterEqual(min(width, height), 43.5)

    def test_whileThePageLoadsItSaysSoAndLightsNoKey(self):
        driver = self.browser.driver
        # A first visit: no copy of the page kept by its service worker.
        driver.execute_cdp_cmd("Storage.clearDataForOrigin", {
            "origin": self.server.url("").rstrip("/"), "storageTypes": "all"})
        driver.execute_cdp_cmd("Network.enable", {})
        driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": False, "latency": 150, "downloadThroughput": 1e6, "uploadThroughput": 1e5})
        self.addCleanup(driver.execute_cdp_cmd, "Network.emulateNetworkConditions", {
            "offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        added = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                       {"source": WATCH_LOADING})
        self.addCleanup(driver.execute_cdp_cmd, "Page.removeScriptToEvaluateOnNewDocument", added)
        page = self.open_on(PHONE)
        seen = page.run("return window.fractionsTestLoading;")
        before = [sample for sample in seen if not sample["frames"]]
        self.assertTrue(before, seen)
        self.assertTrue(all(sample["loading"] for sample in before), before)
        self.assertEqual([sample for sample in before if sample["lit"]], [])
        self.assertIn("Loading the lessons", before[0]["text"])
        harness.wait_until(lambda: page.run(
            "return document.getElementById('loading').hidden;"), 10, "the loading to go")

    def test_theScreenAndThePadFitAPhoneEitherWayAndATablet(self):
        for size in (PHONE, PHONE_ON_ITS_SIDE, TABLET):
            with self.subTest(size=size):
                page = self.open_on(size)
                page.wait_text(12, 4, "Welcome")
                page.tap_row(24)
                page.wait_text(12, 4, "Sign in")
                screen, pad, view = page.run(
                    """
                    const box = (id) => {
                      const b = document.getElementById(id).getBoundingClientRect();
                      return [b.left, b.top, b.right, b.bottom];
                    };
                    return [box('screen'), box('pad'), [0, 0, innerWidth, innerHeight]];
                    """
                )
                for name, box in (("screen", screen), ("pad", pad)):
                    self.assertTrue(box[0] >= 0 and box[1] >= 0 and box[2] <= view[2] + 0.5
                                    and box[3] <= view[3] + 0.5, "%s %s in %s" % (name, box, view))
                apart = screen[2] <= pad[0] or screen[3] <= pad[1]
                self.assertTrue(apart, "screen %s and pad %s overlap" % (screen, pad))
                # Whole screen pixels, at least one device pixel each.
                scale = (screen[2] - screen[0]) / harness.WIDTH
                self.assertGreaterEqual(scale, 1)
                self.assertEqual(scale, int(scale))


if __name__ == "__main__":
    unittest.main()
