"""The page of a run (--format=html) as a reader gets it, in headless
Chromium driven by Selenium: no console error, one table row for each row
compared, nothing wider than a window 1,280 pixels wide, the chart shown,
no row cut across printed pages, and a PDF printed on pages turned for the
table's width.  It runs under the table tool's interpreter,
/usr/bin/python3, whose Selenium is Debian's."""

import base64
import os
import re
import sys
import tempfile
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

sys.path.insert(0, os.path.dirname(__file__))
from programs import CONFIG, QTEMP, RTEMP, table  # noqa: E402

WIDTH, HEIGHT = 1280, 900
# A line of nine inputs, one of them rounded, for each of two pairs, and
# one whose product wraps, with the widest values a row can hold: 18 and 2
# rows; then 2^24 + 1, which rtemp stores 1.3 units off, and whose product
# by 256 wraps.
LESSONS = ("--celsius=-40:100:20,36.6 --nearest k1=2 k0=416:512:96\n"
           "# a wrap\n"
           "tc=1073741824,16 k1=2 k0=512\n"
           "tc=16777217 k1=256\n")
ROWS = [18, 2, 1]


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CONFIG["chromium"]
    for flag in ("--headless", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={profile}",
                 f"--window-size={WIDTH},{HEIGHT}"):
        options.add_argument(flag)
    # Chromium's sandbox refuses to run as root.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(executable_path=CONFIG["chromedriver"])
    return webdriver.Chrome(service=service, options=options)


class Browser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        lessons = os.path.join(cls.folder.name, "lessons")
        with open(lessons, "w", encoding="ascii") as f:
            f.write(LESSONS)
        status, out, err = table("--compare", "--format=html",
                                 f"--tables={lessons}", QTEMP, RTEMP)
        if status != 0:
            cls.folder.cleanup()
            raise AssertionError(f"the run ended with {status}: {err!r}")
        path = os.path.join(cls.folder.name, "page.html")
        with open(path, "wb") as f:
            f.write(out)
        try:
            cls.driver = browser(os.path.join(cls.folder.name, "profile"))
        except BaseException:
            cls.folder.cleanup()
            raise
        cls.driver.set_page_load_timeout(60)
        cls.driver.get("file://" + path)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.folder.cleanup()

    def script(self, code, *args):
        return self.driver.execute_script(code, *args)

    def test_no_console_error(self):
        self.assertEqual(self.driver.get_log("browser"), [])

    def test_a_table_row_for_each_row(self):
        tables = self.driver.find_elements(By.CSS_SELECTOR, "table.rows")
        self.assertEqual(
            [len(t.find_elements(By.CSS_SELECTOR, "tbody tr")) for t in tables],
            ROWS)
        # The marks are words a reader sees, not a colour alone.
        marks = [cell.text for cell in self.driver.find_elements(
            By.CSS_SELECTOR, "tr.wraps td.mark, tr.off td.mark")
                 if cell.is_displayed()]
        self.assertIn("wraps (product)", marks)

    def test_marked_rows_highlighted(self):
        # Each row with a mark, whichever and however many, and no other,
        # stands out from the page.
        rows = self.script(
            "var page = getComputedStyle(document.body).backgroundColor;"
            "return Array.from(document.querySelectorAll("
            "'table.rows tbody tr')).map(function (tr) {"
            "  return [tr.querySelector('td.mark').textContent,"
            "          getComputedStyle(tr).backgroundColor != page &&"
            "          getComputedStyle(tr).backgroundColor !="
            "          'rgba(0, 0, 0, 0)'];});")
        self.assertIn(["wraps (product), > 0.5 ULP", True], rows)
        for mark, highlighted in rows:
            with self.subTest(mark=mark):
                self.assertEqual(highlighted, bool(mark))

    def test_nothing_wider_than_the_window(self):
        self.assertEqual(self.script("return window.innerWidth"), WIDTH)
        self.assertLessEqual(
            self.script("return document.documentElement.scrollWidth"), WIDTH)

    def test_the_chart_shown(self):
        [svg] = self.driver.find_elements(By.CSS_SELECTOR, "figure svg")
        self.assertTrue(svg.is_displayed())
        box = self.script("var r = arguments[0].getBoundingClientRect();"
                          "return [r.width, r.height];", svg)
        self.assertGreater(box[0], WIDTH / 2)
        self.assertGreater(box[1], 0)
        # Its words are text, there to be read, found and copied.
        texts = svg.find_elements(By.TAG_NAME, "text")
        self.assertTrue(any(t.text.strip() for t in texts))

    def test_printed(self):
        # For print, no row is cut across pages.
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                    {"media": "print"})
        try:
            style = self.script(
                "return getComputedStyle(document.querySelector("
                "'table.rows tbody tr')).breakInside;")
        finally:
            self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                        {"media": ""})
        self.assertEqual(style, "avoid")
        printed = self.driver.execute_cdp_cmd(
            "Page.printToPDF", {"preferCSSPageSize": True})
        pdf = base64.b64decode(printed["data"])
        self.assertTrue(pdf.startswith(b"%PDF-"))
        self.assertIn(b"%%EOF", pdf[-32:])
        # Pages of A4 turned on their side, 297 x 210 mm in points, for the
        # table's width: several of them.
        boxes = re.findall(rb"/MediaBox \[0 0 ([0-9.]+) ([0-9.]+)\]", pdf)
        self.assertGreater(len(boxes), 1)
        for width, height in boxes:
            self.assertEqual((round(float(width)), round(float(height))),
                             (842, 595))

if __name__ == "__main__":
    unittest.main()
