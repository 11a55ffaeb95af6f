#!/usr/bin/python3
"""The station's WP pages used as a person uses them: korndale-web started in a
scratch station, driven through a real headless Chromium (Selenium), the WP
files on disk checked byte by byte after each change.

    browser_test.py --web build/bin/korndale-web --fallowby build/bin/fallowby
                    [--screenshot build/web-search.png] [unittest arguments]

CHROMIUM and CHROMEDRIVER name the browser and its driver when they are not
found on PATH. A missing browser, driver or Selenium is a failure, not a skip.
"""

import argparse
import html
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request
from pathlib import Path

try:
    from selenium import webdriver
    from selenium.common.exceptions import NoAlertPresentException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
    SELENIUM_ERROR = None
except ImportError as error:  # reported by main() as a failure
    SELENIUM_ERROR = error

SOURCE_DIR = Path(__file__).resolve().parents[2]
PASSWORD = "pw"
WAIT_SECONDS = 20
READ_ONLY_MESSAGE = "This station's pages are read-only"
CHANGED_MEANWHILE = "This entry was changed by another program meanwhile - not saved"

# Set by main() from the command line.
WEB_PROGRAM = None
FALLOWBY_PROGRAM = None
SCREENSHOT = None
CHROMIUM = None
CHROMEDRIVER = None

NEV = "Q1BBS.#NEV.NV.USA.NOAM"
# The station's entries: (callsign, home BBS, last on, expires, name, zip, location),
# held in the WP files in code page 437. Within a file and across the files the
# order is not callsign order, so that the results' order is the search's own.
ENTRIES = [
    ("Q3ABA", NEV, "240101", "250101", "Alice", "89501", "Reno"),
    ("Q2WEC", NEV, "251222", "261222", "Hugo", "89431", "Sparks"),
    ("Q2MUC", "Q4BBS.#MUC.BY.DEU.EU", "240406", "250406", "Müller", "80331", "München"),
    ("Q1ABC", NEV, "250612", "260612", "Alice", "89501", "Reno"),
    ("Q0KDH", NEV, "241008", "251008", "Vera", "89501", "Reno"),
    ("Q5XSS", "Q7BBS.#LDN.GBR.EU", "250101", "260101", "<script>alert(1)</script>", "EC1A1BB", "London"),
    ("Q7EDT", "Q2BBS.#SFL.FL.USA.NOAM", "250305", "260305", "Edith", "33101", "Miami"),
    ("Q1TOT", "Q2BBS.#SFL.FL.USA.NOAM", "250306", "260306", "Tom", "33102", "Doral"),
    ("Q8MRG", "Q3BBS.#TOR.ON.CAN.NOAM", "250101", "260101", "Marge", "L4M3X9", "Barrie"),
    ("Q4NJS", "Q9BBS.#NY.USA.NOAM", "250202", "260202", "Nojs", "10001", "New York"),
    ("Q6ROF", "Q5BBS.#SYD.NSW.AUS.OC", "250303", "260303", "Rolf", "2000", "Sydney"),
]


def record_line(call, home, last_on, expires, name, zip_code, qth):
    """A stored line as the programs write it: each field followed by a blank, an empty field left out."""
    values = zip("QOENZL", (home, last_on, expires, name, zip_code, qth))
    fields = [f"C~{call}"] + [f"{tag}~{value}" for tag, value in values if value]
    return (" ".join(fields) + " \r\n").encode("cp437")


def fields_of(line):
    """The fields of a stored line by tag letter, as bytes (the location runs to the line end)."""
    text = line.rstrip(b"\r\n")
    fields = {}
    for match in re.finditer(rb"(?:^| )([CQOENZ])~(\S*)", text):
        fields[match.group(1).decode()] = match.group(2)
    location = text.find(b" L~")
    if location >= 0:
        fields["L"] = text[location + 3:].rstrip(b" ")
    return fields


class Station:
    """A scratch station directory: KORNDALE.CFG, the lookup file and the WP files of ENTRIES."""

    def __init__(self, password=None):
        self.dir = Path(tempfile.mkdtemp(prefix="korndale-web-station-"))
        (self.dir / "KORNDALE.CFG").write_bytes(
            b"MERIVN_DIR = WP/\r\nWP_FILE_TYPE = S\r\nWP_FILE_SIZE = 32000\r\nH_LOOKUP_FILE = HIERLOOK.TXT\r\n")
        shutil.copy(SOURCE_DIR / "examples/demo/HIERLOOK.TXT", self.dir / "HIERLOOK.TXT")
        (self.dir / "WP").mkdir()
        for entry in ENTRIES:
            with open(self.wp_file(entry[0]), "ab") as f:
                f.write(record_line(*entry))
        if password is not None:
            done = subprocess.run([WEB_PROGRAM, "--set-password"], cwd=self.dir, input=f"{password}\n{password}\n",
                                  capture_output=True, text=True, timeout=30)
            if done.returncode != 0:
                raise AssertionError(f"--set-password exited {done.returncode}: {done.stderr}")
            mode = (self.dir / "WEB.PWD").stat().st_mode & 0o777
            if mode != 0o600:
                raise AssertionError(f"WEB.PWD has mode {mode:o}, not 600")

    def wp_file(self, call):
        return self.dir / "WP" / f"0{call[-1]}.WP"

    def line(self, call):
        """The stored line of `call`, line end included; fails when there is not exactly one."""
        lines = [l for l in self.wp_file(call).read_bytes().splitlines(keepends=True)
                 if l.startswith(b"C~" + call.encode() + b" ")]
        if len(lines) != 1:
            raise AssertionError(f"{call}: {len(lines)} lines in {self.wp_file(call).name}")
        return lines[0]

    def wp_files(self):
        return {p.name: p.read_bytes() for p in sorted((self.dir / "WP").glob("*.WP"))}

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class WebServer:
    """korndale-web running in a station on a free loopback port, until stop()."""

    LISTENING = re.compile(r"korndale-web: listening on (http://\S+?)/?$")

    def __init__(self, station, *options, listen="127.0.0.1:0"):
        self.stderr = tempfile.TemporaryFile()
        self.errors = ""
        self.process = subprocess.Popen([WEB_PROGRAM, "--listen", listen, *options], cwd=station.dir,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self.stderr,
                                        text=True)
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(l) for l in self.process.stdout], daemon=True).start()
        deadline = time.monotonic() + WAIT_SECONDS
        self.url = None
        while self.url is None:
            try:
                match = self.LISTENING.match(lines.get(timeout=0.2).strip())
                self.url = match.group(1) if match else None
            except queue.Empty:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    status = self.stop()
                    raise AssertionError(f"korndale-web {' '.join(options)}: no 'listening on' line "
                                         f"(exit status {status}): {self.errors}")

    def error_output(self):
        """What the program wrote on standard error, once it has ended."""
        return self.errors

    def stop(self):
        """SIGTERM, then SIGKILL if it has not ended; returns the exit status (-9 when it had to be killed)."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if not self.stderr.closed:
            self.stderr.seek(0)
            self.errors = self.stderr.read().decode(errors="replace")
            self.stderr.close()
            self.process.stdout.close()
        return self.process.returncode


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def http(url, data=None):
    """(status, headers, body text) of one request, redirects not followed."""
    opener = urllib.request.build_opener(NoRedirect)
    body = urllib.parse.urlencode(data).encode() if data is not None else None
    try:
        with opener.open(urllib.request.Request(url, data=body), timeout=WAIT_SECONDS) as answer:
            return answer.status, answer.headers, answer.read().decode()
    except urllib.error.HTTPError as answer:
        return answer.code, answer.headers, answer.read().decode()


def message_of(body):
    """The text of a page's <p id="message">, or None."""
    found = re.search(r'<p id="message">(.*?)</p>', body, re.S)
    return html.unescape(found.group(1)) if found else None


def new_browser(javascript=True):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    profile = tempfile.mkdtemp(prefix="korndale-web-chromium-")
    for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={profile}", "--window-size=1024,768"):
        options.add_argument(flag)
    if os.geteuid() == 0:  # Chromium's sandbox refuses to run as root
        options.add_argument("--no-sandbox")
    if not javascript:
        options.add_experimental_option("prefs", {"profile.managed_default_content_settings.javascript": 2})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.set_page_load_timeout(WAIT_SECONDS)
    driver.profile_dir = profile
    return driver


def close_browser(driver):
    driver.quit()
    shutil.rmtree(driver.profile_dir, ignore_errors=True)


class Pages:
    """What a user does on the pages, and what a user reads there."""

    def __init__(self, test, driver, url):
        self.test, self.driver, self.url = test, driver, url

    def open(self, path):
        self.driver.get(self.url + path)

    def path(self):
        return urllib.parse.urlsplit(self.driver.current_url).path

    def act(self, element, keys=None):
        """Clicks a link or button (or types `keys` into a field) and waits until the next page has loaded.
        The old page's window gets a mark that the next page's lacks. WebDriver's own script still runs
        where the page's is blocked, so the wait works without JavaScript too."""
        self.driver.execute_script("window.oldPage = true")
        if keys is None:
            element.click()
        else:
            element.send_keys(keys)
        WebDriverWait(self.driver, WAIT_SECONDS).until(lambda d: d.execute_script(
            "return !window.oldPage && document.readyState === 'complete'"))

    submit = follow = act

    def search(self, **criteria):
        """Fills the search form of / and sends it; returns the results' rows as lists of cell texts."""
        self.open("/")
        form = self.driver.find_element(By.ID, "search")
        for name, text in criteria.items():
            form.find_element(By.NAME, name).send_keys(text)
        self.submit(form.find_element(By.CSS_SELECTOR, "button[type=submit]"))
        self.test.assertEqual(self.path(), "/search")
        return self.results()

    def results(self):
        rows = self.driver.find_elements(By.CSS_SELECTOR, "table#results tr")
        return [[c.text for c in row.find_elements(By.TAG_NAME, "td")] for row in rows
                if row.find_elements(By.TAG_NAME, "td")]

    def total(self):
        text = self.driver.find_element(By.ID, "total").text
        match = re.fullmatch(r"(\d+) entries", text)
        self.test.assertIsNotNone(match, f"total line {text!r}")
        return int(match.group(1))

    def entry(self):
        """The entry page's table as {label: value}."""
        table = self.driver.find_element(By.ID, "entry")
        return {row.find_element(By.TAG_NAME, "th").text: row.find_element(By.TAG_NAME, "td").text
                for row in table.find_elements(By.TAG_NAME, "tr")}

    def message(self):
        found = self.driver.find_elements(By.ID, "message")
        return found[0].text if found else None

    def has(self, css):
        return bool(self.driver.find_elements(By.CSS_SELECTOR, css))

    def log_in(self, password=PASSWORD):
        self.open("/login")
        form = self.driver.find_element(By.ID, "login")
        field = form.find_element(By.CSS_SELECTOR, "input[type=password][name=password]")
        self.act(field, password + Keys.RETURN)  # Enter sends the form, without script

    def edit(self, call, **fields):
        """Opens the entry's edit form through its Edit link and fills in `fields`; returns the Save button."""
        self.open(f"/entry/{call}")
        self.follow(self.driver.find_element(By.ID, "edit"))
        self.test.assertEqual(self.path(), f"/entry/{call}/edit")
        form = self.driver.find_element(By.ID, "edit-form")
        for name, text in fields.items():
            field = form.find_element(By.NAME, name)
            field.clear()
            field.send_keys(text)
        return form.find_element(By.CSS_SELECTOR, "button[type=submit]")


class BrowserTest(unittest.TestCase):
    """One station with a password and one server for the class; one browser with JavaScript."""

    @classmethod
    def setUpClass(cls):
        cls.station = Station(password=PASSWORD)
        cls.server = WebServer(cls.station)
        cls.driver = new_browser()

    @classmethod
    def tearDownClass(cls):
        close_browser(cls.driver)
        status = cls.server.stop()
        cls.station.remove()
        if status != 0:
            raise AssertionError(f"korndale-web ended with {status} on SIGTERM, not 0: {cls.server.error_output()}")

    def setUp(self):
        self.driver.delete_all_cookies()
        self.pages = Pages(self, self.driver, self.server.url)

    def test_search_by_name_zip_and_home(self):
        cases = [
            ("name, case-blind", {"name": "alice"}, ["Q1ABC", "Q3ABA"]),
            ("name with a code page 437 letter", {"name": "müller"}, ["Q2MUC"]),
            ("zip prefix", {"zip": "8950"}, ["Q0KDH", "Q1ABC", "Q3ABA"]),
            ("home BBS", {"home": "q1bbs"}, ["Q0KDH", "Q1ABC", "Q2WEC", "Q3ABA"]),
            ("name and zip together", {"name": "alice", "zip": "89501"}, ["Q1ABC", "Q3ABA"]),
            ("nothing found", {"name": "nobody"}, []),
        ]
        for name, criteria, calls in cases:
            with self.subTest(name):
                rows = self.pages.search(**criteria)
                self.assertEqual([r[0] for r in rows], calls)
                self.assertEqual(self.pages.total(), len(calls))
                for call in calls:
                    link = self.driver.find_element(By.CSS_SELECTOR, f"table#results a[href='/entry/{call}']")
                    self.assertEqual(link.text, call)
        rows = self.pages.search(name="müller")
        self.assertEqual(rows[0][4:7], ["Müller", "80331", "München"])
        headers = [h.text for h in self.driver.find_elements(By.CSS_SELECTOR, "table#results th")]
        self.assertEqual(headers, ["Callsign", "Home BBS", "Last on", "Expires", "Name", "Zip", "Location"])

    def test_search_page_screenshot(self):
        rows = self.pages.search(home="Q1BBS")
        self.assertEqual(len(rows), 4)
        SCREENSHOT.parent.mkdir(parents=True, exist_ok=True)
        self.assertTrue(self.driver.save_screenshot(str(SCREENSHOT)))
        image = SCREENSHOT.read_bytes()
        self.assertTrue(image.startswith(b"\x89PNG\r\n\x1a\n"))
        self.assertGreater(len(image), 10000, "a page with a table, not a blank image")

    def test_open_an_entry(self):
        self.pages.search(name="müller")
        self.pages.follow(self.driver.find_element(By.LINK_TEXT, "Q2MUC"))
        self.assertEqual(self.pages.path(), "/entry/Q2MUC")
        entry = self.pages.entry()
        self.assertEqual(entry["Callsign"], "Q2MUC")
        self.assertEqual(entry["Home BBS"], "Q4BBS.#MUC.BY.DEU.EU")
        self.assertEqual(entry["Name"], "Müller")
        self.assertEqual(entry["Zipcode"], "80331")
        self.assertEqual(entry["Location"], "München")
        self.assertTrue(entry["Last on"].startswith("240406"), entry["Last on"])
        self.assertIn("6 April 2024", entry["Last on"])
        self.assertTrue(entry["Expires on"].startswith("250406"), entry["Expires on"])
        self.assertIn("6 April 2025", entry["Expires on"])
        self.assertTrue(self.driver.title)
        self.assertEqual(self.driver.find_element(By.TAG_NAME, "html").get_attribute("lang"), "en")
        # The home BBS leads to its users.
        self.pages.follow(self.driver.find_element(By.CSS_SELECTOR, "table#entry a[href='/bbs/Q4BBS']"))
        self.assertTrue(self.pages.has("a[href='/entry/Q2MUC']"))
        self.pages.open("/entry/Q9NONE")
        self.assertTrue(self.pages.message())

    def test_log_in_and_edit(self):
        before = self.station.wp_file("Q7EDT").read_bytes()
        self.pages.log_in("wrong")
        self.assertEqual(self.pages.message(), "Wrong password")
        self.assertFalse(self.pages.has("form#logout"))
        self.pages.open("/entry/Q7EDT/edit")
        self.assertEqual(self.pages.path(), "/login", "an edit form needs a login")

        self.pages.log_in()
        self.assertEqual(self.pages.path(), "/")
        self.assertTrue(self.pages.has("form#logout"))
        cookie = self.driver.get_cookie("korndale_session")
        self.assertIsNotNone(cookie, "the login cookie")
        self.assertEqual((cookie["httpOnly"], cookie["sameSite"], cookie["path"]), (True, "Strict", "/"))

        # A character code page 437 cannot hold is refused, naming it, and nothing is written.
        self.pages.submit(self.pages.edit("Q7EDT", name="Edith€"))
        self.assertIn("€", self.pages.message() or "")
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, "#edit-form [name=name]").get_attribute("value"),
                         "Edith€")
        self.assertEqual(self.station.wp_file("Q7EDT").read_bytes(), before)

        self.pages.submit(self.pages.edit("Q7EDT", name="Jürgen", zip="33134", qth="Coral Gables"))
        self.assertEqual(self.pages.path(), "/entry/Q7EDT")
        self.assertEqual(self.pages.message(), "Saved")
        entry = self.pages.entry()
        self.assertEqual((entry["Name"], entry["Zipcode"], entry["Location"]), ("Jürgen", "33134", "Coral Gables"))

        # The new line in code page 437, the dates and the home BBS kept.
        self.assertEqual(self.station.line("Q7EDT"),
                         b"C~Q7EDT Q~Q2BBS.#SFL.FL.USA.NOAM O~250305 E~260305 N~J\x81rgen Z~33134 L~Coral Gables \r\n")
        # The file's other entry is as it was.
        self.assertEqual(self.station.line("Q1TOT"), record_line(*ENTRIES[7]))

        # Logged out, the form needs a login again.
        self.pages.submit(self.driver.find_element(By.CSS_SELECTOR, "form#logout button, form#logout input[type=submit]"))
        self.assertFalse(self.pages.has("form#logout"))
        self.pages.open("/entry/Q7EDT/edit")
        self.assertEqual(self.pages.path(), "/login")

    def test_edit_meets_a_merge(self):
        self.pages.log_in()
        save = self.pages.edit("Q8MRG", name="Edited")
        # While the form is open, the nightly merge files a newer entry for the callsign.
        today = time.strftime("%y%m%d")
        merged = record_line("Q8MRG", "Q3BBS.#TOR.ON.CAN.NOAM", today, "", "Merged", "L4M3X9", "Barrie ON")
        incoming = self.station.dir / "IN"
        incoming.mkdir(exist_ok=True)
        (incoming / "0G.WP").write_bytes(merged)
        run = subprocess.run([FALLOWBY_PROGRAM, "--merge", "IN/"], cwd=self.station.dir, capture_output=True,
                             text=True, timeout=120, stdin=subprocess.DEVNULL)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("1 replaced", run.stdout)
        after_merge = self.station.line("Q8MRG")
        self.assertEqual((fields_of(after_merge)["N"], fields_of(after_merge)["O"]), (b"Merged", today.encode()))

        self.pages.submit(save)
        self.assertEqual(self.pages.message(), CHANGED_MEANWHILE)
        self.assertEqual(self.pages.entry()["Name"], "Merged", "the entry as it is stored now")
        self.assertEqual(self.station.line("Q8MRG"), after_merge, "the merge's line, not the edit")

    def test_script_in_a_name_shows_as_text(self):
        raw = "<script>alert(1)</script>"
        rows = self.pages.search(call="Q5XSS")
        self.assertEqual([r[0] for r in rows], ["Q5XSS"])
        self.assertEqual(rows[0][4], raw)
        self.assertEqual(self.driver.find_elements(By.TAG_NAME, "script"), [])
        self.pages.follow(self.driver.find_element(By.LINK_TEXT, "Q5XSS"))
        self.assertEqual(self.pages.entry()["Name"], raw)
        self.assertEqual(self.driver.find_elements(By.TAG_NAME, "script"), [])
        with self.assertRaises(NoAlertPresentException):
            self.driver.switch_to.alert.text
        # What the browser was sent: the name escaped, and a policy that forbids inline script anyway.
        status, headers, body = http(self.server.url + "/entry/Q5XSS")
        self.assertEqual(status, 200)
        self.assertNotIn(raw, body)
        self.assertIn("&lt;script&gt;", body)
        self.assertEqual(headers["Content-Security-Policy"],
                         "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; "
                         "frame-ancestors 'none'; base-uri 'none'")
        self.assertEqual(headers["X-Content-Type-Options"], "nosniff")

    def test_pages_work_with_javascript_off(self):
        driver = new_browser(javascript=False)
        try:
            pages = Pages(self, driver, self.server.url)
            driver.get("data:text/html,<title>off</title><script>document.title='on'</script>")
            self.assertEqual(driver.title, "off", "this browser runs no script")

            self.assertEqual([r[0] for r in pages.search(name="alice")], ["Q1ABC", "Q3ABA"])
            pages.follow(driver.find_element(By.LINK_TEXT, "Q1ABC"))
            self.assertEqual(pages.entry()["Name"], "Alice")

            pages.log_in()
            self.assertTrue(pages.has("form#logout"))
            pages.submit(pages.edit("Q4NJS", qth="Brooklyn"))
            self.assertEqual(pages.message(), "Saved")
            self.assertEqual(fields_of(self.station.line("Q4NJS"))["L"], b"Brooklyn")
        finally:
            close_browser(driver)


class ReadOnlyTest(unittest.TestCase):
    """Stations whose pages only show: started --read-only with a password, and without a password."""

    @classmethod
    def setUpClass(cls):
        cls.driver = new_browser()

    @classmethod
    def tearDownClass(cls):
        close_browser(cls.driver)

    def test_read_only_start_refuses_edits(self):
        for name, password, options in [("--read-only", PASSWORD, ["--read-only"]), ("no WEB.PWD", None, [])]:
            with self.subTest(name):
                station = Station(password=password)
                server = WebServer(station, *options)
                try:
                    self.driver.delete_all_cookies()
                    pages = Pages(self, self.driver, server.url)
                    before = station.wp_files()
                    pages.open("/entry/Q6ROF")
                    self.assertEqual(pages.entry()["Name"], "Rolf")
                    self.assertFalse(pages.has("#edit"))
                    self.assertFalse(pages.has("form#delete"))
                    for path in ("/entry/Q6ROF/edit", "/add"):
                        pages.open(path)
                        self.assertEqual(pages.message(), READ_ONLY_MESSAGE, path)
                        self.assertFalse(pages.has("#edit-form"), path)
                    posts = [("/entry/Q6ROF/edit", {"home": "Q5BBS", "name": "Changed", "zip": "1", "qth": "X"}),
                             ("/entry/Q6ROF/delete", {}),
                             ("/add", {"call": "Q1NEW", "home": NEV, "name": "New", "zip": "1", "qth": "X"})]
                    for path, form in posts:
                        status, _, body = http(server.url + path, form)
                        self.assertEqual(status, 403, path)
                        self.assertEqual(message_of(body), READ_ONLY_MESSAGE, path)
                    self.assertEqual(station.wp_files(), before)
                finally:
                    status = server.stop()
                    station.remove()
                self.assertEqual(status, 0, server.error_output())

    def test_without_password_only_loopback(self):
        station = Station()
        try:
            run = subprocess.run([WEB_PROGRAM, "--listen", "0.0.0.0:0"], cwd=station.dir, capture_output=True,
                                 text=True, timeout=WAIT_SECONDS, stdin=subprocess.DEVNULL)
            self.assertNotEqual(run.returncode, 0)
            self.assertNotIn("listening on", run.stdout)
            self.assertTrue(run.stderr.strip(), "a message says why")
        finally:
            station.remove()


def find_tool(variable, names):
    """The program the environment variable names, or the first of `names` on PATH; None when not there."""
    if os.environ.get(variable):
        return os.environ[variable] if shutil.which(os.environ[variable]) else None
    return next(filter(None, map(shutil.which, names)), None)


def main():
    global WEB_PROGRAM, FALLOWBY_PROGRAM, SCREENSHOT, CHROMIUM, CHROMEDRIVER
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--web", required=True, help="the korndale-web program")
    parser.add_argument("--fallowby", required=True, help="the fallowby program")
    parser.add_argument("--screenshot", type=Path, default=SOURCE_DIR / "build/web-search.png",
                        help="where the search page's screenshot goes")
    args, rest = parser.parse_known_args()
    # Absolute, for the programs run in the station directory.
    WEB_PROGRAM, FALLOWBY_PROGRAM = os.path.abspath(args.web), os.path.abspath(args.fallowby)
    SCREENSHOT = args.screenshot.resolve()
    CHROMIUM = find_tool("CHROMIUM", ["chromium", "chromium-browser"])
    CHROMEDRIVER = find_tool("CHROMEDRIVER", ["chromedriver"])
    missing = [what for what, there in [(f"Selenium for {sys.executable} (python3-selenium)", SELENIUM_ERROR is None),
                                        ("chromium (or CHROMIUM)", CHROMIUM),
                                        ("chromedriver (chromium-driver, or CHROMEDRIVER)", CHROMEDRIVER)] if not there]
    if missing:
        print(f"browser tests cannot run, missing: {', '.join(missing)}. Run scripts/install-deps.sh.",
              file=sys.stderr)
        return 1
    for program in (WEB_PROGRAM, FALLOWBY_PROGRAM):
        if not os.access(program, os.X_OK):
            print(f"browser tests: no program {program}", file=sys.stderr)
            return 1
    result = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
