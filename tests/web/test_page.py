"""The web page in headless Chromium, against the command-line program.

Serves the built page on 127.0.0.1, opens a picture through the file chooser,
runs each of the three jobs and compares the SVG the page offers for download
with the program's SVG for the same picture and parameters; cancels a long
optimum; opens a file that is not a picture.

Environment: POLYARC_WEB_DIR (the built page), POLYARC_BINARY (the program).
Run by tests/web/run_web_test.sh, which skips when a tool is missing.
"""
import base64
import functools
import http.server
import math
import os
import pathlib
import re
import shutil
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

SOURCE = pathlib.Path(__file__).resolve().parents[2]
WEB_DIR = pathlib.Path(os.environ.get("POLYARC_WEB_DIR", SOURCE / "web"))
BINARY = os.environ.get("POLYARC_BINARY", str(SOURCE / "build" / "polyarc"))


def read_ppm(path):
    """(cols, rows, rgb bytes) of a binary PPM with maxval 255."""
    data = pathlib.Path(path).read_bytes()
    fields, at = [], 2
    while len(fields) < 3:
        m = re.compile(rb"\s*(#[^\n]*\n\s*)*(\d+)").match(data, at)
        fields.append(int(m.group(2)))
        at = m.end()
    cols, rows, maxval = fields
    assert data[:2] == b"P6" and maxval == 255
    return cols, rows, data[at + 1: at + 1 + cols * rows * 3]


def write_png(path, cols, rows, rgb, channels=3):
    """An 8-bit RGB (or, with 4 channels, RGBA) PNG, written here so that the test needs no picture library."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    row = cols * channels
    raw = b"".join(b"\0" + rgb[r * row:(r + 1) * row] for r in range(rows))
    header = struct.pack(">IIBBBBB", cols, rows, 8, 2 if channels == 3 else 6, 0, 0, 0)
    pathlib.Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw))
                                   + chunk(b"IEND", b""))


def on_clear_ground(rgb):
    """The picture's light pixels made transparent (and black), its dark ones opaque."""
    out = bytearray()
    for k in range(0, len(rgb), 3):
        dark = sum(rgb[k:k + 3]) < 3 * 128
        out += rgb[k:k + 3] + b"\xff" if dark else b"\0\0\0\0"
    return bytes(out)


def large_ring(side):
    """A thin circle across the picture: an outline whose optimum takes seconds."""
    rows = []
    for r in range(side):
        row = bytearray(b"\xff" * side * 3)
        for c in range(side):
            if abs(math.hypot(c - side / 2, r - side / 2) - (side / 2 - 20)) < 1.6:
                row[3 * c:3 * c + 3] = b"\0\0\0"
        rows.append(bytes(row))
    return b"".join(rows)


def svg_paths(svg):
    """Each path's commands and numbers, in order."""
    return [re.findall(r"[A-Za-z]|-?\d+(?:\.\d+)?(?:e-?\d+)?", d) for d in re.findall(r' d="([^"]*)"', svg)]


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    """What `python3 -m http.server` serves, without its log lines."""

    def log_message(self, *args):
        pass


class WebPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = pathlib.Path(tempfile.mkdtemp(prefix="polyarc-web-"))
        cls.downloads = cls.tmp / "downloads"
        cls.downloads.mkdir()
        # The examples as PNG files, which the browser and the program both read.
        for name in ("ring", "shield", "star"):
            write_png(cls.tmp / f"{name}.png", *read_ppm(SOURCE / "examples" / f"{name}.ppm"))
        cols, rows, rgb = read_ppm(SOURCE / "examples" / "shield.ppm")
        write_png(cls.tmp / "shield-clear.png", cols, rows, on_clear_ground(rgb), channels=4)
        write_png(cls.tmp / "large-ring.png", 640, 640, large_ring(640))
        write_png(cls.tmp / "blank.png", 40, 30, b"\xff" * (40 * 30 * 3))
        (cls.tmp / "notes.png").write_text("not a picture, only text named like one\n")

        handler = functools.partial(QuietHandler, directory=str(WEB_DIR))
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.url = f"http://127.0.0.1:{cls.server.server_address[1]}/index.html"

        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium")
        for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--disable-dev-shm-usage", f"--user-data-dir={cls.tmp / 'profile'}", "--window-size=1280,900"):
            options.add_argument(flag)
        options.add_experimental_option("prefs", {"download.default_directory": str(cls.downloads),
                                                  "download.prompt_for_download": False})
        cls.driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
        cls.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                   {"behavior": "allow", "downloadPath": str(cls.downloads)})
        cls.driver.get(cls.url)
        cls.wait_for(lambda d: d.execute_script("return document.getElementById('version').textContent") != "", 30)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.shutdown()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def wait_for(cls, condition, seconds=60):
        return WebDriverWait(cls.driver, seconds, poll_frequency=0.05).until(condition)

    def setUp(self):
        # Each test starts with no job running, whatever the one before left.
        self.js("const c = document.getElementById('cancel'); if (!c.disabled) c.click();")

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def open_picture(self, name):
        """Chooses the file and waits until the page has read it, or refused it."""
        self.js("document.getElementById('picture-name').textContent = '';"
                "document.getElementById('message').hidden = true;")
        self.driver.find_element(By.ID, "file").send_keys(str(self.tmp / name))
        self.wait_for(lambda d: d.execute_script(
            "return document.getElementById('picture-name').textContent.startsWith(arguments[0])"
            " || !document.getElementById('message').hidden", name), 20)

    def drop_picture(self, name):
        """Drops the file on the page, as a user drags it from a file manager."""
        self.js("document.getElementById('picture-name').textContent = '';")
        self.js("""
            const bytes = Uint8Array.from(atob(arguments[1]), (c) => c.charCodeAt(0));
            const data = new DataTransfer();
            data.items.add(new File([bytes], arguments[0], {type: 'image/png'}));
            document.getElementById('drop').dispatchEvent(
                new DragEvent('drop', {dataTransfer: data, bubbles: true, cancelable: true}));
        """, name, base64.b64encode((self.tmp / name).read_bytes()).decode())
        self.wait_for(lambda d: d.execute_script(
            "return document.getElementById('picture-name').textContent.startsWith(arguments[0])", name), 20)

    def set_options(self, **values):
        """Sets inputs by id (value or checked) and radios by name, as a user would, then tells the page."""
        self.js("""
            for (const [key, value] of Object.entries(arguments[0])) {
              const radios = document.querySelectorAll(`input[name="${key}"]`);
              if (radios.length) { for (const r of radios) r.checked = r.value === String(value); continue; }
              const e = document.getElementById(key);
              if (e.type === 'checkbox') e.checked = value; else e.value = value;
            }
            document.getElementById('options').dispatchEvent(new Event('change'));
        """, values)

    def run_job(self, seconds=60):
        """Presses the button and waits for the job's end: the result's numbers, or the message."""
        self.wait_for(lambda d: d.find_element(By.ID, "run").is_enabled())
        self.driver.find_element(By.ID, "run").click()
        self.wait_for(lambda d: not d.find_element(By.ID, "cancel").is_enabled(), seconds)
        return self.js("""return {ok: !document.getElementById('results').hidden,
                                  message: document.getElementById('message').hidden ? ''
                                           : document.getElementById('message').textContent,
                                  ise: document.getElementById('stat-ise').textContent,
                                  deviation: document.getElementById('stat-deviation').textContent,
                                  pieces: document.getElementById('stat-pieces').textContent}""")

    def download(self, kind, suffix):
        """The file behind the page's download link, as the browser saved it."""
        for old in self.downloads.iterdir():
            old.unlink()
        self.driver.find_element(By.ID, f"download-{kind}").click()
        done = self.wait_for(lambda d: list(self.downloads.glob(f"*{suffix}")), 20)
        return done[0].read_text()

    def program(self, picture, options, m, generations, population, mode):
        """The program's standard output and its SVG, DXF and G-code."""
        files = [self.tmp / f"program.{suffix}" for suffix in ("svg", "dxf", "nc")]
        run = subprocess.run([BINARY, "--no-view", "--output", str(self.tmp / "program.jpg"),
                              "--svg", str(files[0]), "--dxf", str(files[1]), "--gcode", str(files[2]),
                              *options, m, str(self.tmp / picture), generations, population, mode],
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run.stdout, *(f.read_text() for f in files)

    def assert_same_pieces(self, page_svg, program_svg):
        page, program = svg_paths(page_svg), svg_paths(program_svg)
        self.assertEqual(len(page), len(program))
        for a, b in zip(page, program):
            self.assertEqual([t for t in a if t.isalpha()], [t for t in b if t.isalpha()])
            for x, y in zip(a, b):
                if not x.isalpha():
                    self.assertLessEqual(abs(float(x) - float(y)), 1e-9 * max(1.0, abs(float(y))), (a, b))

    def assert_same_ise(self, page_ise, program_out):
        # The program prints the ISE as %f; the page shows the same float the same way.
        printed = re.findall(r"ISE: ([0-9.]+)", program_out)[-1]
        self.assertEqual(page_ise, printed)

    def test_jobs_match_the_program(self):
        cases = [
            # id, picture, page options, the program's options and M, GENERATIONS, POPULATION, MODE
            ("optimum", "shield.png", {"job": 1, "pieces": 8, "mode": 0},
             ["--optimal"], "8", "1", "2", "0"),
            ("optimum, transparent ground", "shield-clear.png", {"job": 1, "pieces": 6, "mode": 1},
             ["--optimal"], "6", "1", "2", "1"),
            ("genetic, seeded", "star.png",
             {"job": 2, "pieces": 10, "generations": 20, "population": 16, "mode": 1, "seed": "11"},
             ["--seed", "11"], "10", "20", "16", "1"),
            ("within a tolerance, millimetres", "ring.png",
             {"job": 0, "tolerance": "0.15", "mode": 0, "units": "scale", "units-value": "0.1", "feed": "600"},
             ["--tolerance", "0.15", "--scale", "0.1", "--feed", "600"], "8", "1", "2", "0"),
            ("every outline, filled, optimum", "ring.png",
             {"job": 1, "pieces": 12, "mode": 0, "figure": "filled", "outlines": "all", "units": "px", "feed": "300"},
             ["--optimal", "--figure", "filled", "--outlines", "all"], "12", "1", "2", "0"),
            ("every outline, filled, genetic, Otsu", "ring.png",
             {"job": 2, "pieces": 9, "generations": 15, "population": 12, "mode": 0, "seed": "5", "otsu": True,
              "figure": "filled", "outlines": "all"},
             ["--seed", "5", "--threshold", "otsu", "--figure", "filled", "--outlines", "all"], "9", "15", "12", "0"),
        ]
        for name, picture, options, *args in cases:
            with self.subTest(name):
                # One picture comes dropped on the page, the others chosen.
                if "transparent" in name:
                    self.drop_picture(picture)
                else:
                    self.open_picture(picture)
                self.set_options(**{"figure": "stroke", "outlines": "largest", "otsu": False, **options})
                shown = self.run_job()
                self.assertTrue(shown["ok"], shown["message"])
                program_out, svg, dxf, gcode = self.program(picture, *args)
                self.assert_same_pieces(self.download("svg", ".svg"), svg)
                self.assert_same_ise(shown["ise"], program_out)
                self.assertIn(f"max deviation: {shown['deviation']}", program_out)
                # The cutting files, in their units and feed, as the program writes them.
                self.assertEqual(self.download("dxf", ".dxf"), dxf)
                self.assertEqual(self.download("gcode", ".nc"), gcode)

    def test_cancel_a_long_optimum(self):
        # The optimum of the large ring takes the program seconds and the page
        # longer; Cancel ends it at once and the page takes the next job.
        self.open_picture("large-ring.png")
        self.set_options(job=1, pieces=30, mode=1, figure="stroke", outlines="largest", units="px")
        self.wait_for(lambda d: d.find_element(By.ID, "run").is_enabled())
        self.driver.find_element(By.ID, "run").click()
        self.wait_for(lambda d: d.execute_script("return document.getElementById('progress').value > 0"), 30)
        self.driver.find_element(By.ID, "cancel").click()
        self.assertEqual(self.js("const m = document.getElementById('message'); return m.hidden ? '' : m.textContent"),
                         "Cancelled.")
        self.assertFalse(self.driver.find_element(By.ID, "cancel").is_enabled())
        self.assertTrue(self.js("return document.getElementById('results').hidden"))
        self.assertEqual(self.js("return document.querySelectorAll('#drawing .pieces').length"), 0)
        self.open_picture("ring.png")
        self.set_options(job=0, tolerance="1", mode=0)
        self.assertTrue(self.run_job()["ok"])

    def test_bad_input_gets_a_message(self):
        self.open_picture("notes.png")
        self.wait_for(lambda d: not d.find_element(By.ID, "message").get_attribute("hidden"), 10)
        self.assertIn("is not a picture", self.js("return document.getElementById('message').textContent"))
        self.assertFalse(self.driver.find_element(By.ID, "run").is_enabled())

        for picture, options, words in [("ring.png", {"job": 1, "pieces": 100000}, "must be between 1 and"),
                                        ("blank.png", {"job": 0, "tolerance": "1"}, "No dark closed outline")]:
            with self.subTest(words):
                self.open_picture(picture)
                self.set_options(figure="stroke", outlines="largest", **options)
                shown = self.run_job()
                self.assertFalse(shown["ok"])
                self.assertIn(words, shown["message"])
                self.assertEqual(self.js("return document.querySelectorAll('#drawing .pieces').length"), 0)


if __name__ == "__main__":
    unittest.main()
