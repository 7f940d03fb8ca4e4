"""The page of a run (--format=html) as a reader gets it, in headless
Chromium driven by Selenium: no console error, one table row for each row
compared, nothing wider than a window 1,280 pixels wide, the chart shown,
no row cut across printed pages; and printed, on A4 and on US Letter, at
the size of paper the reader chose: the summary and the chart on the first
page, no type under 9 points, a sweep of 21 inputs on at most 2 pages and
one of 141 on at most 5, and the page of a run of 32,001 printed within
10 seconds.  It runs under the table tool's interpreter, /usr/bin/python3,
whose Selenium is Debian's."""

import base64
import concurrent.futures
import os
import re
import sys
import tempfile
import time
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


class WithBrowser(unittest.TestCase):
    """Pages made by runs of the tool, and a browser to open them."""

    @classmethod
    def start(cls, runs):
        """Makes the page of each run, {name: arguments}, all at once, into
        cls.paths, and starts the browser."""
        cls.folder = tempfile.TemporaryDirectory()
        cls.paths = {}
        with concurrent.futures.ThreadPoolExecutor(len(runs)) as pool:
            made = {name: pool.submit(table, "--compare", "--format=html",
                                      *args) for name, args in runs.items()}
        try:
            for name, run in made.items():
                status, out, err = run.result()
                if status != 0:
                    raise AssertionError(f"the run ended with {status}: "
                                         f"{err!r}")
                cls.paths[name] = os.path.join(cls.folder.name,
                                               f"{name}.html")
                with open(cls.paths[name], "wb") as f:
                    f.write(out)
            cls.driver = browser(os.path.join(cls.folder.name, "profile"))
        except BaseException:
            cls.folder.cleanup()
            raise
        cls.driver.set_page_load_timeout(60)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.folder.cleanup()


class Browser(WithBrowser):
    @classmethod
    def setUpClass(cls):
        with tempfile.NamedTemporaryFile("w", encoding="ascii",
                                         suffix=".lessons") as lessons:
            lessons.write(LESSONS)
            lessons.flush()
            cls.start({"lessons": (f"--tables={lessons.name}", QTEMP,
                                   RTEMP)})
        cls.driver.get("file://" + cls.paths["lessons"])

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
        # On the paper asked for, not one the page forces.
        for name, (width, height) in PAPERS.items():
            with self.subTest(name):
                boxes = re.findall(rb"/MediaBox \[0 0 ([0-9.]+) ([0-9.]+)\]",
                                   printed(self.driver, width, height))
                self.assertGreater(len(boxes), 1)
                for w, h in boxes:
                    self.assertAlmostEqual(float(w), width * 72, delta=1)
                    self.assertAlmostEqual(float(h), height * 72, delta=1)


# Paper, in inches, and the margin the page's print style sets, in CSS
# pixels (12 mm).
PAPERS = {"A4": (210 / 25.4, 297 / 25.4), "US Letter": (8.5, 11)}
MARGIN = 12 / 25.4 * 96
# Sweeps of 21 and 141 inputs, and 32,001 every one of which wraps, whose
# page is the same from a sanitized build's programs, only far slower to
# make.
SWEEPS = {21: ("--celsius=-40:100:7", "k1=2", "k0=512"),
          141: ("--celsius=-40:100:1", "k1=2", "k0=512")}
if not CONFIG["sanitize"]:
    SWEEPS[32001] = ("tc=16760000:16792000", "k1=200", "k0=512")
PAGES = {21: 2, 141: 5}


def printed(driver, width, height):
    """The page open in driver printed to PDF on paper of width by height
    inches."""
    pdf = base64.b64decode(driver.execute_cdp_cmd(
        "Page.printToPDF", {"paperWidth": width, "paperHeight": height})[
            "data"])
    assert pdf.startswith(b"%PDF-") and b"%%EOF" in pdf[-32:]
    return pdf


def pages(pdf):
    return len(re.findall(rb"/Type\s*/Page\b", pdf))


class Printed(WithBrowser):
    """Sweeps' pages printed, at both sizes of paper."""

    @classmethod
    def setUpClass(cls):
        cls.start({n: (QTEMP, RTEMP, *args) for n, args in SWEEPS.items()})

    def open(self, inputs):
        self.driver.get("file://" + self.paths[inputs])

    def test_pages_of_a_sweep(self):
        for inputs, most in PAGES.items():
            self.open(inputs)
            for name, (width, height) in PAPERS.items():
                with self.subTest(inputs=inputs, paper=name):
                    count = pages(printed(self.driver, width, height))
                    self.assertGreaterEqual(count, 2)
                    self.assertLessEqual(count, most)

    def laid_out_for(self, width):
        """The page laid out for print, as wide as a sheet's text."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": round(width * 96 - 2 * MARGIN), "height": 1000,
            "deviceScaleFactor": 1, "mobile": False})
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                    {"media": "print"})
        self.addCleanup(self.driver.execute_cdp_cmd,
                        "Emulation.clearDeviceMetricsOverride", {})
        self.addCleanup(self.driver.execute_cdp_cmd,
                        "Emulation.setEmulatedMedia", {"media": ""})

    def test_summary_and_chart_on_the_first_page(self):
        # What comes before the rows, the chart last, printed alone, takes
        # one page.
        for inputs in PAGES:
            for name, (width, height) in PAPERS.items():
                with self.subTest(inputs=inputs, paper=name):
                    self.open(inputs)
                    self.driver.execute_script(
                        "const chart = document.querySelector("
                        "'figure.chart');"
                        "while (chart.nextSibling) chart.nextSibling.remove();")
                    self.assertEqual(pages(printed(self.driver, width,
                                                   height)), 1)

    def test_rows_within_the_sheet_s_width(self):
        for inputs in PAGES:
            self.open(inputs)
            for name, (width, _) in PAPERS.items():
                with self.subTest(inputs=inputs, paper=name):
                    self.laid_out_for(width)
                    self.assertLessEqual(self.driver.execute_script(
                        "return document.documentElement.scrollWidth"),
                        round(width * 96 - 2 * MARGIN))

    def test_no_type_under_9_points(self):
        # 9 points are 12 CSS pixels.
        self.open(141)
        self.laid_out_for(PAPERS["A4"][0])
        sizes = self.driver.execute_script(
            "return Array.from(document.querySelectorAll("
            "'body *:not(svg):not(svg *)')).filter(e => Array.from("
            "e.childNodes).some(n => n.nodeType == 3 && n.data.trim()))"
            ".map(e => parseFloat(getComputedStyle(e).fontSize));")
        self.assertGreater(len(sizes), 141)
        self.assertGreaterEqual(min(sizes), 12)

    @unittest.skipIf(CONFIG["sanitize"], "a sanitized build's programs "
                     "take minutes over 32,001 inputs")
    def test_a_long_run_s_page_prints_at_once(self):
        self.open(32001)
        started = time.monotonic()
        pdf = printed(self.driver, *PAPERS["A4"])
        self.assertLess(time.monotonic() - started, 10)
        self.assertGreaterEqual(pages(pdf), 2)


if __name__ == "__main__":
    unittest.main()
