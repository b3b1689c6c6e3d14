#!/usr/bin/env python3
"""The web view in a real browser: headless Chromium driven through chromium-driver.

    web_view_browser.py QVS_SIM QVS_MASTER OPENAPI_JSON RUN_FILE [SCREENSHOT_DIR]

A simulator with two modules on its virtual port, module 1 polled by `qvs-master watch`, and the page open:
a wrong token gets the token prompt and no data; the page shows both modules; a value edited in the page is
what the next poll reads; a fault rule switched on in the page shows marked rows in the live traffic; a kiln
run loaded and started from the page moves the trend; and every request the page made is to a route the
OpenAPI document describes. Screenshots of each view go to SCREENSHOT_DIR when given.
"""

import json
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

import headless_sim

TOKEN = "web-view-token"
PATIENCE = 15  # seconds; only guards against a hang

try:
    from selenium import webdriver
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    webdriver = None

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for arg in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-dev-shm-usage", "--user-data-dir=" + profile, "--window-size=1280,800", "--lang=en-US"):
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    return webdriver.Chrome(service=Service(DRIVER), options=options)


def api(port, method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request("http://127.0.0.1:%d/api/v1%s" % (port, path), data=data, method=method,
                                     headers={"Authorization": "Bearer " + TOKEN,
                                              "Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=5) as answer:
        return json.loads(answer.read())


def until(driver, what, condition):
    try:
        return WebDriverWait(driver, PATIENCE, poll_frequency=0.05).until(lambda d: condition())
    except TimeoutException:
        raise AssertionError("timed out waiting for " + what)


def text(driver, element_id):
    return driver.find_element(By.ID, element_id).text


class Watch:
    """qvs-master watch on the virtual port, its JSON lines read as they come."""

    def __init__(self, binary, link, address, word):
        self.process = subprocess.Popen([binary, "watch", link, "--address", str(address), "--every", "100ms",
                                         "--word", str(word), "--json"], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            self.lines.put((time.time(), json.loads(line)))

    def next_answer_after(self, moment):
        """The first answered exchange printed after moment."""
        deadline = time.time() + PATIENCE
        while time.time() < deadline:
            try:
                when, record = self.lines.get(timeout=0.5)
            except queue.Empty:
                continue
            if when > moment and record.get("answer"):
                return record
        if self.process.poll() is not None:
            raise AssertionError("qvs-master watch ended: %s" % self.process.stderr.read())
        raise AssertionError("qvs-master watch printed no answer")

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def documented(doc):
    """(method, compiled path pattern) for every operation of the document."""
    out = []
    for path, ops in doc["paths"].items():
        pattern = re.compile("^/api/v1" + re.sub(r"\\\{[^/]+?\\\}", "[^/]+", re.escape(path)) + "$")
        out += [(method.upper(), pattern) for method in ops]
    return out


def requests_made(driver, port):
    """(method, path) of every request the page made, and every URL that went elsewhere."""
    made, elsewhere = [], []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] != "Network.requestWillBeSent":
            continue
        request = message["params"]["request"]
        url = urllib.parse.urlsplit(request["url"])
        if url.scheme not in ("http", "https", "ws", "wss"):
            continue  # the browser's own pages (its new tab) and inline data reach no network
        if url.netloc != "127.0.0.1:%d" % port:
            elsewhere.append(request["url"])
        else:
            made.append((request["method"], url.path))
    return made, elsewhere


def main():
    binary, master, openapi, run_file = sys.argv[1:5]
    shots = sys.argv[5] if len(sys.argv) > 5 else None
    if webdriver is None or not os.path.exists(CHROMIUM) or not os.path.exists(DRIVER):
        print("SKIPPED: needs chromium, chromium-driver and python3-selenium (scripts/install-deps installs them)")
        return 77
    if shots:
        os.makedirs(shots, exist_ok=True)
    doc = json.load(open(openapi))

    home = tempfile.mkdtemp(prefix="qvs-web-")
    link = os.path.join(home, "ttyQVS")
    port = headless_sim.free_port()
    sim = headless_sim.start(binary, ["-c", os.path.join(home, "sim.cli"), "--virtual-port", link,
                                      "--api", str(port)], home, env={"QVS_API_TOKEN": TOKEN})
    driver = watch = None
    try:
        headless_sim.wait_until_serving(sim, port, link, 30, token=TOKEN)
        driver = browser(os.path.join(home, "chromium"))
        page = "http://127.0.0.1:%d/" % port

        # A wrong token gets the prompt again and no data.
        driver.get(page)
        until(driver, "the token prompt", lambda: driver.find_element(By.ID, "token-dialog").is_displayed())
        driver.find_element(By.ID, "token-input").send_keys("not-the-token" + Keys.ENTER)
        until(driver, "the prompt to say the token was refused",
              lambda: "not accepted" in text(driver, "token-text"))
        assert driver.find_element(By.ID, "token-dialog").is_displayed()
        assert text(driver, "port") == "–", "data shown without the token: " + text(driver, "port")
        driver.find_element(By.ID, "token-input").send_keys(TOKEN + Keys.ENTER)
        until(driver, "the port", lambda: text(driver, "port") == "pty:" + link)
        until(driver, "the prompt to go", lambda: not driver.find_element(By.ID, "token-dialog").is_displayed())

        # A second module added in the page: the bar shows both.
        driver.find_element(By.ID, "add-address").send_keys("2")
        Select(driver.find_element(By.ID, "add-type")).select_by_visible_text("QVS-T2_3.xx")
        driver.find_element(By.CSS_SELECTOR, "#module-add button[type=submit]").click()
        until(driver, "two modules in the bar",
              lambda: len(driver.find_elements(By.CSS_SELECTOR, "#module-bar button")) == 2)
        assert [m["address"] for m in api(port, "GET", "/modules")] == [1, 2]
        if shots:
            driver.save_screenshot(os.path.join(shots, "web-view-module-2.png"))
        driver.find_element(By.CSS_SELECTOR, '#module-bar button[data-address="1"]').click()
        until(driver, "module 1's panels", lambda: driver.find_elements(By.CSS_SELECTOR, 'input[data-key="temp/1"]')
              and driver.find_element(By.CSS_SELECTOR, '#module-bar button[data-address="1"]')
              .get_attribute("aria-selected") == "true")

        watch = Watch(master, link, 1, 66)  # word 66: air temperature 1
        watch.next_answer_after(0)

        # A value typed in the page (committed with the keyboard) is what the next poll reads. watch
        # prints an answer only when it changed: the first one after the edit is the new reading.
        edited = time.time()
        field = driver.find_element(By.CSS_SELECTOR, 'input[data-key="temp/1"]')
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys("42.5" + Keys.TAB)
        until(driver, "the value to be set",
              lambda: any(v["panel"] == "temp" and v["index"] == 1 and v["value"] == 42.5
                          for v in api(port, "GET", "/modules/1/values")))
        word = api(port, "GET", "/modules/1/memory?from=66&count=1")["words"][0]
        answer = watch.next_answer_after(edited)
        assert "(%d)" % word in (answer.get("answer_decoded") or ""), (word, answer)

        # A fault rule switched on in the page: marked rows in the live traffic.
        driver.find_element(By.CSS_SELECTOR, "#faults summary").click()
        driver.find_element(By.ID, "faults-enabled").click()
        rules = driver.find_element(By.ID, "faults-rules")
        rules.clear()
        rules.send_keys("silent")
        switched = time.time()
        driver.find_element(By.ID, "faults-apply").click()
        until(driver, "a marked row", lambda: driver.find_elements(By.CSS_SELECTOR, "#traffic-table tr.fault"))
        print("first marked row %.2f s after the rule was applied" % (time.time() - switched))
        assert "1 of 1" in text(driver, "faults-in-force"), text(driver, "faults-in-force")
        # The table's filter: module 1's address byte and errors only leave only marked rows.
        Select(driver.find_element(By.ID, "traffic-module")).select_by_visible_text("0xA1")
        driver.find_element(By.ID, "traffic-errors").click()
        until(driver, "the filter", lambda: driver.execute_script(
            "const rows = [...document.querySelectorAll('#traffic-table tbody tr')];"
            "return rows.length > 0 && rows.every(r => r.className)"))
        if shots:
            driver.save_screenshot(os.path.join(shots, "web-view-faults.png"))
        driver.find_element(By.ID, "traffic-errors").click()
        Select(driver.find_element(By.ID, "traffic-module")).select_by_index(0)
        driver.find_element(By.ID, "faults-enabled").click()
        driver.find_element(By.ID, "faults-apply").click()
        until(driver, "the rule to be off", lambda: not api(port, "GET", "/faults")["enabled"])

        # A kiln run loaded and started in the page moves the trend.
        driver.find_element(By.ID, "kiln-file").send_keys(os.path.abspath(run_file))
        until(driver, "the run to load", lambda: api(port, "GET", "/kiln")["loaded"])
        speed = driver.find_element(By.ID, "kiln-speed")
        speed.send_keys("3600")
        driver.find_element(By.ID, "kiln-speed-set").click()
        until(driver, "the speed", lambda: api(port, "GET", "/kiln")["speed"] == 3600)
        blank = driver.execute_script("return document.getElementById('trend').toDataURL()")
        driver.find_element(By.ID, "kiln-play").click()
        until(driver, "the run to play", lambda: api(port, "GET", "/kiln")["playing"])
        until(driver, "the trend to move", lambda: len(driver.find_elements(By.CSS_SELECTOR, "#trend-legend .key")) > 0
              and driver.execute_script("return document.getElementById('trend').toDataURL()") != blank)
        first = driver.execute_script("return document.getElementById('trend').toDataURL()")
        until(driver, "the trend to move on",
              lambda: driver.execute_script("return document.getElementById('trend').toDataURL()") != first)
        time.sleep(3)  # a few more points for the screenshot
        if shots:
            driver.save_screenshot(os.path.join(shots, "web-view-1280x800.png"))
            driver.set_window_size(1280, 1900)  # the whole page, traffic included, for the README
            time.sleep(1)
            driver.save_screenshot(os.path.join(shots, "web-view-full.png"))
            driver.set_window_size(390, 844)
            time.sleep(1)
            driver.save_screenshot(os.path.join(shots, "web-view-phone.png"))
            driver.set_window_size(1280, 800)
            Select(driver.find_element(By.ID, "lang")).select_by_value("sr")
            until(driver, "the Serbian texts", lambda: text(driver, "traffic-h").startswith("Promet"))
            time.sleep(1)
            driver.save_screenshot(os.path.join(shots, "web-view-sr.png"))
        driver.find_element(By.ID, "kiln-stop").click()

        # Only the page's own files and documented routes, and nothing from elsewhere.
        made, elsewhere = requests_made(driver, port)
        assert not elsewhere, "requests to other hosts: %s" % elsewhere
        routes = documented(doc)
        page_files = {"/", "/ui", "/ui/", "/ui/app.js", "/ui/app.css"}
        undocumented = sorted({(m, p) for m, p in made if p not in page_files
                               and not any(m == dm and pattern.match(p) for dm, pattern in routes)})
        assert not undocumented, "undocumented requests: %s" % undocumented
        assert any(p == "/api/v1/traffic/stream" for _, p in made), "the page never opened the stream"
        print("the page made %d requests, every one to a documented route" % len(made))
    except Exception:
        if driver:
            print("the page's notice: %r" % text(driver, "notice"))
            for entry in driver.get_log("browser"):
                print("browser:", entry.get("message"))
            if shots:
                driver.save_screenshot(os.path.join(shots, "failure.png"))
        raise
    finally:
        if watch:
            watch.stop()
        if driver:
            driver.quit()
        headless_sim.stop(sim)
    return 0


if __name__ == "__main__":
    sys.exit(main())
