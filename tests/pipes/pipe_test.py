#!/usr/bin/env python3
"""Drives repl-q or repl-p through pipes and files, as another program would.

Usage: pipe_test.py PROGRAM DIALECT

Away from a terminal output is written in blocks, not at every line end: the
prompt and whatever else waits must still be seen while the program waits for
input, output must not wait much longer than 50 ms while a long evaluation
runs, and what goes to standard error must still come after what was written
before it. A form is answered as soon as it has arrived. Output that cannot
be written ends the program: a closed pipe by SIGPIPE, as it ends any filter,
and any other failure with its own status.
"""

import os
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM, DIALECT = os.path.abspath(sys.argv[1]), sys.argv[2]
PROMPT = {"q": b"Vashtil: ", "p": b"Merveille des merveilles: "}[DIALECT]
TIMEOUT = 20.0


def read_until(stream, ending, timeout=TIMEOUT):
    """What the stream gives until it ends with ending, or None on a time-out."""
    seen = b""
    deadline = time.monotonic() + timeout
    while not seen.endswith(ending):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            return None
        chunk = os.read(stream.fileno(), 4096)
        if not chunk:
            return None
        seen += chunk
    return seen


class Pipe_test(unittest.TestCase):
    def test_the_prompt_is_seen_while_the_program_waits_for_input(self):
        program = subprocess.Popen([PROGRAM], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            self.assertEqual(read_until(program.stdout, PROMPT), b"\n" + PROMPT)
        finally:
            program.kill()
            program.wait()
            program.stdin.close()
            program.stdout.close()

    def test_a_form_is_answered_while_the_input_stays_open(self):
        program = subprocess.Popen([PROGRAM], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            self.assertIsNotNone(read_until(program.stdout, PROMPT))
            program.stdin.write(b"(+ 1 2)\n")
            program.stdin.flush()
            answer = read_until(program.stdout, PROMPT)
            self.assertIsNotNone(answer)
            self.assertTrue(answer.startswith(b"Read: (+ 1 2)\n3\n"))
        finally:
            program.kill()
            program.wait()
            program.stdin.close()
            program.stdout.close()

    def test_output_is_seen_while_a_long_evaluation_runs(self):
        # What a form writes and its echo arrive within the time the program
        # lets output wait, a small part of the evaluation: before its answer.
        program = subprocess.Popen([PROGRAM], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            program.stdin.write(b"(define (spin i n) (if (= i n) i (spin (+ i 1) n)))\n")
            form = b"(let ((a (display 42))) (spin 0 20000000))"
            program.stdin.write(form + b"\n")
            program.stdin.flush()
            seen = read_until(program.stdout, b"Read: " + form + b"\n42")
            self.assertIsNotNone(seen)
            self.assertIsNone(read_until(program.stdout, b"20000000\n", timeout=0.5),
                              "the evaluation is over already: too short to tell")
        finally:
            program.kill()
            program.wait()
            program.stdin.close()
            program.stdout.close()

    def test_the_echo_is_seen_before_a_form_that_waits(self):
        # Loading a named pipe waits until something opens it for writing.
        with tempfile.TemporaryDirectory() as directory:
            fifo = os.path.join(directory, "forms")
            os.mkfifo(fifo)
            program = subprocess.Popen([PROGRAM], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            try:
                form = b'(load "' + fifo.encode() + b'")'
                program.stdin.write(form + b"\n")
                program.stdin.close()
                self.assertIsNotNone(read_until(program.stdout, b"Read: " + form + b"\n"))
                with open(fifo, "wb") as writer:
                    writer.write(b"7\n")
                program.wait(timeout=TIMEOUT)
                self.assertIn(b"Read: 7\n7\n", program.stdout.read())
            finally:
                program.kill()
                program.wait()
                program.stdout.close()

    def test_reports_on_standard_error_follow_the_prompt_before_them(self):
        with tempfile.TemporaryFile() as source, tempfile.TemporaryFile() as both:
            source.write(b"(+ 1 2)\n~\n")
            source.seek(0)
            subprocess.run([PROGRAM], stdin=source, stdout=both, stderr=both, timeout=TIMEOUT)
            both.seek(0)
            written = both.read()
        self.assertIn(b"3\n", written)
        self.assertIn(PROMPT + b"Unexpected character: 126\n", written)

    def test_a_closed_pipe_ends_the_program_by_sigpipe(self):
        # More output than a pipe holds, to a reader that has gone.
        forms = b"(display 12345678)\n" * 20000
        reader, writer = os.pipe()
        os.close(reader)
        try:
            done = subprocess.run([PROGRAM], input=forms, stdout=writer, stderr=subprocess.PIPE,
                                  timeout=TIMEOUT)
        finally:
            os.close(writer)
        self.assertEqual(done.returncode, -signal.SIGPIPE)
        self.assertEqual(done.stderr, b"")

    def test_a_closed_standard_output_ends_the_program_with_status_3(self):
        forms = b"(display 1)\n(+ 1 2)\n" * 10
        done = subprocess.run([PROGRAM], input=forms, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              timeout=TIMEOUT, preexec_fn=lambda: os.close(1))
        self.assertEqual(done.returncode, 3)
        name = os.path.basename(PROGRAM).encode()
        self.assertEqual(done.stderr, name + b": write error: Bad file descriptor\n")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
