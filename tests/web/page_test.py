"""The web page in a headless Chromium, along the paths a user takes.

Usage: page_test.py WEB_FOLDER SCREENSHOT

WEB_FOLDER is the web build's folder (index.html and the modules); the page
is served from it on the loopback address. SCREENSHOT is the PNG file the
test saves of the page at its end.
"""
import os
import sys
import time
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

import browser

WEB_FOLDER, SCREENSHOT = sys.argv[1:3]
TIMEOUT = 20

Q = "Vashtil: "
P = "Merveille des merveilles: "
CLOSING = "\nMiracle des miracles !\n\n"
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")


class Page_test(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = browser.served(WEB_FOLDER)
        cls.url = cls.server.__enter__()
        cls.browser = browser.chromium()
        cls.driver = cls.browser.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.browser.__exit__(None, None, None)
        cls.server.__exit__(None, None, None)

    def setUp(self):
        self.driver.get(self.url)
        self.wait_for_transcript("\n" + Q)

    def element(self, name):
        return self.driver.find_element(By.ID, name)

    def transcript(self):
        return self.driver.execute_script("return document.getElementById('output').textContent")

    def wait_for(self, condition, what):
        deadline = time.monotonic() + TIMEOUT
        while not condition():
            if time.monotonic() > deadline:
                self.fail("waited in vain for " + what + "; the transcript holds:\n" + self.transcript())
            time.sleep(0.05)

    def wait_for_transcript(self, text):
        self.wait_for(lambda: self.transcript() == text, repr(text))

    def type_line(self, line):
        self.element("input").send_keys(line + Keys.ENTER)

    def test_definition_and_call(self):
        self.type_line("(define (square x) (* x x))")
        self.type_line("(square 7)")
        self.wait_for_transcript("\n" + Q + "Read: (define (square x) (* x x))\nsquare = (lambda (x) (* x x))\n\n" +
                                 Q + "Read: (square 7)\n49\n\n" + Q)

    def test_history_recalls_the_lines_sent(self):
        self.type_line("(+ 1 2)")
        self.type_line("(+ 3 4)")
        line = self.element("input")
        line.send_keys(Keys.ARROW_UP, Keys.ARROW_UP)
        self.assertEqual(line.get_attribute("value"), "(+ 1 2)")
        line.send_keys(Keys.ARROW_DOWN)
        self.assertEqual(line.get_attribute("value"), "(+ 3 4)")
        line.send_keys(Keys.ENTER)
        self.wait_for(lambda: self.transcript().endswith("Read: (+ 3 4)\n7\n\n" + Q + "Read: (+ 3 4)\n7\n\n" + Q),
                      "the recalled line's answer")

    def test_dialect_p_writes_its_closing_block(self):
        Select(self.element("dialect")).select_by_value("p")
        self.wait_for_transcript("\n" + P)
        self.type_line("(+ 1 2)")
        self.wait_for_transcript("\n" + P + "Read: (+ 1 2)\n3\n" + CLOSING + "\n" + P)

    def test_editor_text_loads_as_a_file(self):
        editor = self.element("editor")
        editor.clear()
        editor.send_keys("(define (cube x) (* x (* x x)))\n(cube 3)\n")
        self.element("load").click()
        self.wait_for_transcript("\n" + Q + 'Read: (load "scratch.lisp")\nLoading file scratch.lisp...\n\n' +
                                 Q + "Read: (define (cube x) (* x (* x x)))\ncube = (lambda (x) (* x (* x x)))\n\n" +
                                 Q + "Read: (cube 3)\n27\n\n" + Q + "File scratch.lisp loaded!\n\n" + Q)

    def example_names(self):
        return [option.text for option in Select(self.element("examples")).options[1:]]

    def test_examples_menu_offers_the_dialects_own_programs(self):
        names = self.example_names()
        self.assertIn("factorial", names)
        self.assertEqual(names, sorted(names))
        self.assertEqual(names.count("deriv"), 1)
        self.assertEqual(Select(self.element("examples")).options[names.index("deriv") + 1].get_attribute("value"),
                         "examples/deriv.q.lisp")
        Select(self.element("dialect")).select_by_value("p")
        self.wait_for_transcript("\n" + P)
        self.assertIn("examples/deriv.p.lisp",
                      [option.get_attribute("value") for option in Select(self.element("examples")).options])

    def test_an_example_loads_as_it_runs_from_a_file(self):
        with open(os.path.join(EXAMPLES, "factorial.q.out"), encoding="utf-8") as out:
            session = out.read()
        end = "\nRuntime critical error : End of input stream\n"
        self.assertTrue(session.endswith(end))
        Select(self.element("examples")).select_by_visible_text("factorial")
        name = "examples/factorial.lisp"
        self.wait_for_transcript("\n" + Q + 'Read: (load "' + name + '")\nLoading file ' + name + "...\n" +
                                 session[:-len(end)] + "File " + name + " loaded!\n\n" + Q)

    def test_deep_recursion_has_the_room_it_has_natively(self):
        self.type_line("(define (count n) (if (= n 0) 0 (+ 1 (count (- n 1)))))")
        self.type_line("(count 300000)")
        self.type_line("(count 100)")
        self.wait_for(lambda: self.transcript().endswith(
            "Read: (count 300000)\n300000\n\n" + Q + "Read: (count 100)\n100\n\n" + Q),
            "the answer, then the next one")

    def test_stop_ends_a_runaway_evaluation(self):
        self.type_line("(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))")
        self.type_line("(fib 40)")
        self.wait_for(lambda: self.transcript().endswith("Read: (fib 40)\n"), "the evaluation to start")
        stop = self.element("stop")
        self.assertTrue(stop.is_enabled())
        time.sleep(0.5)
        before = self.transcript()
        stopped = time.monotonic()
        stop.click()
        self.wait_for(lambda: self.transcript() == before + "\n" + Q, "a new session's prompt")
        self.assertLess(time.monotonic() - stopped, 1.0)
        self.assertIn("Stopped", self.element("status").text)
        self.assertFalse(stop.is_enabled())
        self.type_line("(+ 2 3)")
        self.wait_for_transcript(before + "\n" + Q + "Read: (+ 2 3)\n5\n\n" + Q)

    def test_statistics_switch(self):
        self.element("stats").click()
        self.wait_for(lambda: "Read: (stats #t)\n" in self.transcript() and self.transcript().endswith(Q),
                      "the statistics")
        self.assertRegex(self.transcript(), r"Read: \(stats #t\)\n\S")

    @classmethod
    def screenshot(cls):
        driver = cls.driver
        driver.get(cls.url)
        line = driver.find_element(By.ID, "input")
        for text in ("(define (square x) (* x x))", "(square 12)", '(concat "Hello, " "world")'):
            line.send_keys(text + Keys.ENTER)
        time.sleep(1.5)
        driver.save_screenshot(SCREENSHOT)


if __name__ == "__main__":
    program = unittest.main(argv=sys.argv[:1], exit=False)
    if program.result.wasSuccessful():
        Page_test.setUpClass()
        try:
            Page_test.screenshot()
        finally:
            Page_test.tearDownClass()
    sys.exit(0 if program.result.wasSuccessful() else 1)
