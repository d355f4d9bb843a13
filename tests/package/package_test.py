#!/usr/bin/env python3
"""Builds the Debian package, unpacks it into a temporary root and runs both
programs from there; lintian checks the package where it is installed.

Usage: package_test.py BUILD_DIR WORK
"""

import glob
import os
import shutil
import subprocess
import sys
import unittest

BUILD, WORK = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
ROOT = os.path.join(WORK, "root")


def setUpModule():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                    "-B", WORK], check=True, stdout=subprocess.DEVNULL)
    packages = glob.glob(os.path.join(WORK, "*.deb"))
    if len(packages) != 1:
        raise RuntimeError("expected one package, found %s" % packages)
    global PACKAGE
    PACKAGE = packages[0]
    subprocess.run(["dpkg-deb", "-x", PACKAGE, ROOT], check=True)


def run(program, text):
    return subprocess.run([os.path.join(ROOT, "usr/bin", program)], input=text.encode(),
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60).stdout.decode()


class Package_test(unittest.TestCase):
    def test_the_package_is_named_for_its_version_and_architecture(self):
        architecture = subprocess.run(["dpkg", "--print-architecture"], stdout=subprocess.PIPE,
                                      check=True).stdout.decode().strip()
        self.assertEqual(os.path.basename(PACKAGE), "repl_1.0.0_%s.deb" % architecture)

    def test_repl_q_runs_from_the_package(self):
        self.assertEqual(run("repl-q", "(define (f x) (* x x))\n(f 7)\n"),
                         "\nVashtil: Read: (define (f x) (* x x))\n"
                         "f = (lambda (x) (* x x))\n\n"
                         "Vashtil: Read: (f 7)\n49\n\n"
                         "Vashtil: \nRuntime critical error : End of input stream\n")

    def test_repl_p_runs_from_the_package(self):
        self.assertEqual(run("repl-p", "(nullp nil)\n(quit)\n"),
                         "\nMerveille des merveilles: Read: (nullp ())\n#t\n\n"
                         "Miracle des miracles !\n\n"
                         "\nMerveille des merveilles: Read: (quit)\n\nMay Lisp be with you!\n")

    def test_the_manual_pages_and_the_documents_are_installed(self):
        for path in ["usr/share/man/man1/repl-q.1.gz", "usr/share/man/man1/repl-p.1.gz",
                     "usr/share/man/man7/repl-lang.7.gz",
                     "usr/share/doc/repl/README.md", "usr/share/doc/repl/language.md",
                     "usr/share/doc/repl/tutorial.md", "usr/share/doc/repl/copyright",
                     "usr/share/doc/repl/changelog.gz"]:
            self.assertTrue(os.path.isfile(os.path.join(ROOT, path)), path)
        examples = glob.glob(os.path.join(ROOT, "usr/share/doc/repl/examples/*.lisp"))
        self.assertGreaterEqual(len(examples), 15)

    def test_an_installed_example_loads_and_gives_its_expected_output(self):
        folder = os.path.join(ROOT, "usr/share/doc/repl/examples")
        with open(os.path.join(folder, "factorial.lisp")) as source, \
                open(os.path.join(folder, "factorial.q.out")) as expected:
            self.assertEqual(run("repl-q", source.read()), expected.read())

    @unittest.skipIf(shutil.which("lintian") is None, "lintian is not installed")
    def test_lintian_finds_no_error(self):
        result = subprocess.run(["lintian", "--fail-on", "error,warning", PACKAGE],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(result.returncode, 0, result.stdout.decode())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
