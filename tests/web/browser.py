"""A headless Chromium, driven by Selenium, on a page served from a folder.

The browser is Chromium as the system has it: the chromium found on PATH, or
the one named by the CHROMIUM setting, with the chromedriver beside it on
PATH or named by CHROMEDRIVER.
"""
import contextlib
import functools
import http.server
import os
import shutil
import tempfile
import threading

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


@contextlib.contextmanager
def served(folder):
    """An HTTP server on a free port of the loopback address, serving folder."""
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield "http://127.0.0.1:%d/" % server.server_address[1]
    finally:
        server.shutdown()
        server.server_close()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


@contextlib.contextmanager
def chromium():
    """A headless Chromium with a new, empty profile; closed afterwards."""
    binary = os.environ.get("CHROMIUM") or shutil.which("chromium")
    driver_binary = os.environ.get("CHROMEDRIVER") or shutil.which("chromedriver")
    if not binary or not driver_binary:
        raise RuntimeError("chromium and chromedriver are needed (tools/setup wasm installs them)")
    with tempfile.TemporaryDirectory() as profile:
        options = webdriver.ChromeOptions()
        options.binary_location = binary
        for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--window-size=1280,800", "--user-data-dir=" + profile):
            options.add_argument(flag)
        # Chromium refuses to start as root with its sandbox on.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        driver = webdriver.Chrome(service=Service(driver_binary), options=options)
        try:
            yield driver
        finally:
            driver.quit()
