#!/usr/bin/env python3
"""Drives repl-q or repl-p on a pseudo-terminal, as a person at a terminal.

Usage: terminal_test.py PROGRAM DIALECT EDITING TRANSCRIPTS

PROGRAM is the program to run, DIALECT q or p, EDITING 1 when the program is
built with the line editor and 0 otherwise, TRANSCRIPTS the folder of the
golden transcripts. What the program writes reaches a small terminal
emulator, and the screen it shows is compared with the screen expected, line
by line.
"""

import codecs
import fcntl
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

PROGRAM, DIALECT, EDITING, TRANSCRIPTS = sys.argv[1:5]
PROGRAM = os.path.abspath(PROGRAM)
EDITING = EDITING == "1"

PROMPT = {"q": "Vashtil: ", "p": "Merveille des merveilles: "}[DIALECT]
# What follows the output of a form handled without error, up to the next
# prompt; after an error two empty lines follow the message in both dialects.
CLOSING = {"q": [""], "p": ["", "Miracle des miracles !", "", ""]}[DIALECT]
NULLP = {"q": "null?", "p": "nullp"}[DIALECT]
SETB = {"q": "set!", "p": "setb"}[DIALECT]
FOREIGN_NULLP = {"q": "nullp", "p": "null?"}[DIALECT]
PROGRAM_NAME = "repl-" + DIALECT
# The editor marks a line that continues an unfinished form; the text of the
# session, without the editor, has no such marker.
MARKER = "... " if EDITING else ""

ROWS, COLUMNS = 200, 120
TIMEOUT = 20.0

# A doubly recursive function whose value for 60 takes far longer than any
# time-out here: only an interruption brings the prompt back.
FIB = "(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))"
FIB_VALUE = "fib = (lambda (n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))"
# A recursion that is not in tail position: for 10,000,000 it reaches the
# depth limit seconds after it starts, ever deeper until then.
COUNT = "(define (count n) (if (= n 0) 0 (+ 1 (count (- n 1)))))"
COUNT_VALUE = "count = (lambda (n) (if (= n 0) 0 (+ 1 (count (- n 1)))))"
# A Ctrl-C is answered with "Interrupted" within this time, measured on the
# terminal from the key to the text.
PROMPTNESS = 0.050

UP, LEFT, HOME, END = b"\x1b[A", b"\x1b[D", b"\x1b[H", b"\x1b[F"
CTRL_A, CTRL_C, CTRL_D, CTRL_E, CTRL_R, TAB = b"\x01", b"\x03", b"\x04", b"\x05", b"\x12", b"\t"


def handled(typed, echo, *output):
    """The screen lines of a form typed at the prompt and handled without error."""
    return [PROMPT + typed, "Read: " + echo, *output] + CLOSING


def handled_in_hand(echo, *output):
    """The screen lines of a form that was already in hand when its prompt was
    written: no line is read, so the echo follows the prompt."""
    return [PROMPT + "Read: " + echo, *output] + CLOSING


def failed(typed, echo, message):
    """The screen lines of a form typed at the prompt that ends in an error."""
    return [PROMPT + typed, "Read: " + echo, message, "", ""]


def loading(directive, path):
    """The screen lines of a load directive typed at the prompt, up to the
    first form of the file."""
    return [PROMPT + directive, "Read: " + directive, f"Loading file {path}...", ""]


def interrupted(typed, echo):
    """The screen lines of a form typed at the prompt and interrupted: the
    terminal shows the Ctrl-C as ^C, and Interrupted follows on a line of its
    own."""
    return [PROMPT + typed, "Read: " + echo, "^C", "Interrupted", "", ""]


def syntax_error(line):
    """The line of a syntax error at the end of the input, line being the
    count of the line feeds read so far, plus one."""
    return f'ERROR: syntax error at symbol ""on line {line}'


def ctrl_d_on_continuation_line():
    """The screen line of Ctrl-D typed on a line that continues a form: the
    editor shows it as ^D behind the marker; without the editor the line stays
    empty, and what follows is written there."""
    return [MARKER + "^D"] if EDITING else []


class Screen:
    """The part of a terminal that the programs and libedit use: printable
    characters, line ends, backspace, and the cursor, erase and insert
    sequences of xterm."""

    def __init__(self):
        self.lines = [[" "] * COLUMNS for _ in range(ROWS)]
        self.row = self.column = 0
        self.decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self.unfinished = ""  # an escape sequence cut by the end of a read

    def feed(self, data):
        text = self.unfinished + self.decoder.decode(data)
        self.unfinished = ""
        i = 0
        while i < len(text):
            if text[i] != "\x1b":
                self.character(text[i])
                i += 1
                continue
            sequence = re.match(r"\x1b\[([?>]?)([0-9;]*)([@-~])", text[i:])
            if sequence is not None:
                self.control(*sequence.groups())
                i += sequence.end()
            elif i + 1 < len(text) and text[i + 1] != "[":
                i += 2  # a two-character sequence: nothing that shows
            else:
                self.unfinished = text[i:]
                return

    def character(self, c):
        if c == "\r":
            self.column = 0
        elif c == "\n":
            self.line_feed()
        elif c == "\b":
            self.column = max(0, self.column - 1)
        elif c >= " ":
            if self.column == COLUMNS:
                self.column = 0
                self.line_feed()
            self.lines[self.row][self.column] = c
            self.column += 1

    def line_feed(self):
        """Down a line; at the bottom the lines scroll up."""
        if self.row == ROWS - 1:
            del self.lines[0]
            self.lines.append([" "] * COLUMNS)
        else:
            self.row += 1

    def control(self, private, parameters, final):
        if private:
            return
        numbers = [int(p) if p else 0 for p in parameters.split(";")] if parameters else [0]
        n = max(numbers[0], 1)
        line = self.lines[self.row]
        if final == "A":
            self.row = max(0, self.row - n)
        elif final == "B":
            self.row = min(ROWS - 1, self.row + n)
        elif final == "C":
            self.column = min(COLUMNS - 1, self.column + n)
        elif final == "D":
            self.column = max(0, self.column - n)
        elif final == "G":
            self.column = min(COLUMNS - 1, n - 1)
        elif final == "K":
            start, end = {0: (self.column, COLUMNS), 1: (0, self.column + 1)}.get(numbers[0], (0, COLUMNS))
            line[start:end] = [" "] * (end - start)
        elif final == "J":
            line[self.column:] = [" "] * (COLUMNS - self.column)
            for row in range(self.row + 1, ROWS):
                self.lines[row] = [" "] * COLUMNS
        elif final == "P":
            del line[self.column:self.column + n]
            line.extend([" "] * n)
        elif final == "@":
            line[self.column:self.column] = [" "] * n
            del line[COLUMNS:]

    def text_lines(self):
        """The lines down to the last one written or the cursor, if lower."""
        lines = ["".join(line).rstrip() for line in self.lines]
        while len(lines) > self.row + 1 and not lines[-1]:
            lines.pop()
        return lines


def wait_until(condition, describe):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.02)
    raise AssertionError("timed out waiting for " + describe())


def stripped(lines):
    return [line.rstrip() for line in lines]


def program_environment(home, extra):
    """A terminal of a known kind, no settings of the user's, and the
    sanitizers' options, with libedit's own leaks left out."""
    environment = {"TERM": "xterm", "HOME": home, "PATH": os.environ.get("PATH", ""), **extra}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if name in os.environ:
            environment[name] = os.environ[name]
    suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "libedit.supp")
    environment["LSAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("LSAN_OPTIONS"),
                                                          "suppressions=" + suppressions]))
    return environment


class Terminal_session:
    """A program whose standard input and output, or only its standard input
    when stdout names a file, are a pseudo-terminal of ROWS by COLUMNS."""

    def __init__(self, args=(), stdout=None, stdin=None, home=None, environment=None, cwd=None):
        self.editor = EDITING and stdout is None and stdin is None
        self.own_home = tempfile.TemporaryDirectory() if home is None else None
        self.home = home or self.own_home.name
        self.environment = environment or {}
        self.cwd = cwd
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            self.become_program(list(args), stdout, stdin)
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        self.screen = Screen()
        self.status = None
        self.unread = b""

    def become_program(self, args, stdout, stdin):
        try:
            attributes = termios.tcgetattr(0)
            attributes[3] |= termios.ECHOCTL  # a Ctrl-C shows as ^C, as usual
            termios.tcsetattr(0, termios.TCSANOW, attributes)
            if stdout is not None:
                os.dup2(os.open(stdout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC), 1)
            if stdin is not None:
                os.dup2(os.open(stdin, os.O_RDONLY), 0)
            if self.cwd is not None:
                os.chdir(self.cwd)
            os.execve(PROGRAM, [PROGRAM] + args, program_environment(self.home, self.environment))
        finally:
            os._exit(127)

    def pump(self):
        while select.select([self.master], [], [], 0)[0]:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            self.screen.feed(data)

    def type(self, keys):
        """Types keys when the program asks for a line. libedit writes the
        prompt before it sets the terminal for editing, and sets it back when
        a line is entered: keys that come in between would be taken by the
        terminal itself. So the terminal must stay set for editing a while,
        which the end of the line entered before does not."""
        if self.editor:
            wait_until(self.editing_steadily, lambda: "the line editor to read the terminal")
        os.write(self.master, keys)

    def editing(self):
        return not termios.tcgetattr(self.master)[3] & termios.ICANON

    def editing_steadily(self):
        deadline = time.monotonic() + 0.03
        while time.monotonic() < deadline:
            if not self.editing():
                return False
            time.sleep(0.005)
        return True

    def wait_for_unread_output(self):
        """Waits, reading nothing, until the program has written all that the
        terminal holds for reading (4 KiB and less than 5): the writing then
        waits."""
        def unread():
            count = fcntl.ioctl(self.master, termios.FIONREAD, struct.pack("i", 0))
            return struct.unpack("i", count)[0]
        wait_until(lambda: unread() >= 4000, lambda: "the program to write")

    def interrupt(self):
        """Presses Ctrl-C whatever the program is doing."""
        os.write(self.master, CTRL_C)

    def read_raw(self, until, drawn=True):
        """Reads what the program writes up to the text until, and keeps what
        follows it for the next call. What is not drawn on the screen can be
        a flood: only the end of it is kept."""
        seen = self.unread
        deadline = time.monotonic() + TIMEOUT
        while until not in seen:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.master], [], [], left)[0]:
                raise AssertionError(f"timed out waiting for {until!r}: {seen[-300:]!r}")
            data = os.read(self.master, 65536)
            if drawn:
                self.screen.feed(data)
            seen = seen + data if drawn else seen[-len(until):] + data
        end = seen.index(until) + len(until)
        self.unread = seen[end:]
        return seen[:end]

    def drain(self, seconds):
        """Reads and drops what the program writes for that long."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if select.select([self.master], [], [], deadline - time.monotonic())[0]:
                os.read(self.master, 65536)

    def time_to_interrupt(self):
        """Presses Ctrl-C and returns the time until Interrupted is written;
        what comes before it is read but not drawn."""
        start = time.monotonic()
        os.write(self.master, CTRL_C)
        self.read_raw(b"Interrupted", drawn=False)
        return time.monotonic() - start

    def screen_lines(self):
        self.pump()
        return self.screen.text_lines()

    def expect_screen(self, expected):
        expected = stripped(expected)
        wait_until(lambda: self.screen_lines() == expected,
                   lambda: "the screen\n  " + "\n  ".join(expected) +
                   "\nbut it shows\n  " + "\n  ".join(self.screen_lines()))

    def expect_on_screen(self, text):
        wait_until(lambda: any(text in line for line in self.screen_lines()),
                   lambda: repr(text) + " on the screen:\n  " + "\n  ".join(self.screen_lines()))

    def wait_for_exit(self):
        def exited():
            self.pump()
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
            return self.status is not None
        wait_until(exited, lambda: "the program to end")
        self.pump()
        return self.status

    def close(self):
        if self.master is None:
            return
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        os.close(self.master)
        self.master = None
        if self.own_home is not None:
            self.own_home.cleanup()


class Session_test(unittest.TestCase):
    def start(self, **options):
        session = Terminal_session(**options)
        self.addCleanup(session.close)
        return session


class Screen_test(Session_test):
    """A session on the terminal, with the screen it should show so far."""

    def setUp(self):
        self.session = self.start()
        self.screen = ["", PROMPT]
        self.session.expect_screen(self.screen)

    def shows(self, *lines):
        """The last line, the prompt, has become lines, then a new prompt."""
        self.screen[-1:] = list(lines) + [PROMPT]
        self.session.expect_screen(self.screen)

    def enter(self, keys, *lines):
        self.session.type(keys)
        self.shows(*lines)

    def resume_screen(self):
        """After output read without drawing it, up to a prompt: the screen
        starts again with that prompt."""
        self.session.screen = Screen()
        self.session.screen.feed(PROMPT.encode() + self.session.unread)
        self.session.unread = b""
        self.screen = [PROMPT]

    def interrupts_promptly(self, form, meanwhile):
        """Types form, lets meanwhile pass once its echo is read, and presses
        Ctrl-C: Interrupted comes within PROMPTNESS. The best of a few tries
        is measured, for a loaded machine."""
        delays = []
        for _ in range(5):
            self.session.type(form.encode() + b"\r")
            self.session.read_raw(b"Read: " + form.encode(), drawn=False)
            meanwhile()
            delays.append(self.session.time_to_interrupt())
            self.session.read_raw(PROMPT.encode(), drawn=False)
            if min(delays) <= PROMPTNESS:
                break
        self.assertLessEqual(min(delays), PROMPTNESS, delays)
        self.resume_screen()

    def end_of_input(self):
        """Ctrl-D on an empty line ends the run as the end of any input does;
        libedit shows it as ^D."""
        self.session.type(CTRL_D)
        self.screen[-1:] = [PROMPT + ("^D" if EDITING else ""),
                            "Runtime critical error : End of input stream", ""]
        self.session.expect_screen(self.screen)
        self.assertEqual(os.waitstatus_to_exitcode(self.session.wait_for_exit()), 0)


class Common_terminal_test(Screen_test):
    """What holds at a terminal with or without the line editor."""

    def test_prompts_and_lines(self):
        self.enter(b"(define counter 4)\r", *handled("(define counter 4)", "(define counter 4)", "counter = 4"))
        # Each form of a line gets its prompt, though only one line is read.
        self.enter(b"1 2\r", *handled("1 2", "1", "1"), *handled_in_hand("2", "2"))
        # The prompt written when the next form is incomplete heads the next line.
        self.enter(b"7 (+ 1\r", *handled("7 (+ 1", "7", "7"))
        self.enter(b"2)\r", *handled("2)", "(+ 1 2)", "3"))
        # A line that continues a form has no prompt; the editor marks it.
        self.enter(b"(+ counter\r1)\r", PROMPT + "(+ counter", MARKER + "1)", "Read: (+ counter 1)", "5", *CLOSING)
        self.end_of_input()

    def test_loading_a_file(self):
        # The prompts of the file's loop are written although no line is
        # read from the terminal for them.
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        path = os.path.join(folder.name, "f.lsp")
        with open(path, "w") as source:
            source.write("(define x 5)\n")
        directive = f'(load "{path}")'
        self.enter(directive.encode() + b"\r",
                   *handled(directive, directive, f"Loading file {path}...", "",
                            *handled_in_hand("(define x 5)", "x = 5"), PROMPT + f"File {path} loaded!"))
        self.enter(b"x\r", *handled("x", "x", "5"))
        self.end_of_input()

    def test_ctrl_d_typed_ahead_ends_the_input(self):
        # Ctrl-D typed while a form is handled ends the input once the form
        # is done, as on an empty line. The form here loads a named pipe,
        # whose writer holds it up until the Ctrl-D is typed.
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        path = os.path.join(folder.name, "f.lsp")
        os.mkfifo(path)
        directive = f'(load "{path}")'
        self.session.type(directive.encode() + b"\r")
        self.session.expect_on_screen("Read: " + directive)
        os.write(self.session.master, CTRL_D)
        with open(path, "w") as source:
            source.write("(+ 1 2)\n")
        self.screen[-1:] = [*handled(directive, directive, f"Loading file {path}...", "",
                                     *handled_in_hand("(+ 1 2)", "3"), PROMPT + f"File {path} loaded!"),
                            PROMPT, "Runtime critical error : End of input stream", ""]
        self.session.expect_screen(self.screen)
        self.assertEqual(os.waitstatus_to_exitcode(self.session.wait_for_exit()), 0)

    def test_ctrl_c_while_typing(self):
        # The line is discarded and asked for again.
        self.session.type(b"(+ 100")
        self.session.expect_screen(self.screen[:-1] + [PROMPT + "(+ 100"])
        self.enter(CTRL_C, PROMPT + "(+ 100^C")
        self.enter(b"5\r", *handled("5", "5", "5"))
        # On a line that continues a form, the whole form is discarded and a
        # fresh prompt shown. The report of the stray character shows that
        # the first line has been taken.
        self.session.type(b"(+ 1 $\r")
        self.screen[-1:] = [PROMPT + "(+ 1 $", "Unexpected character: 36", MARKER]
        self.session.expect_screen(self.screen)
        self.session.type(b"2 ")
        self.session.expect_screen(self.screen[:-1] + [MARKER + "2"])
        self.enter(CTRL_C, MARKER + "2 ^C")
        self.enter(b"(+ 3 4)\r", *handled("(+ 3 4)", "(+ 3 4)", "7"))
        # So is a form begun behind another on the line of that other.
        self.enter(b"6 (* 2\r", *handled("6 (* 2", "6", "6"))
        self.session.type(CTRL_C)
        self.shows(PROMPT + "^C")
        self.enter(b"8\r", *handled("8", "8", "8"))
        self.end_of_input()

    def test_ctrl_c_during_evaluation(self):
        # The form ends with an error and binds nothing; what was defined stays.
        self.enter(b"(define counter 4)\r", *handled("(define counter 4)", "(define counter 4)", "counter = 4"))
        self.enter(FIB.encode() + b"\r", *handled(FIB, FIB, FIB_VALUE))
        self.session.type(b"(define big (fib 60))\r")
        self.session.expect_on_screen("Read: (define big (fib 60))")
        self.session.interrupt()
        self.shows(*interrupted("(define big (fib 60))", "(define big (fib 60))"))
        self.enter(b"big\r", *failed("big", "big", "big : 'big' Not found"))
        self.enter(b"(fib 10)\r", *handled("(fib 10)", "(fib 10)", "55"))
        self.enter(b"counter\r", *handled("counter", "counter", "4"))
        # A later interruption is caught just the same.
        self.session.type(b"(fib 60)\r")
        self.session.expect_on_screen("Read: (fib 60)")
        self.session.interrupt()
        self.shows(*interrupted("(fib 60)", "(fib 60)"))
        self.end_of_input()

    def test_ctrl_c_is_answered_at_once_however_deep(self):
        # Half a second into the recursion it is hundreds of thousands of
        # calls deep: leaving them one by one would take longer than that.
        self.enter(COUNT.encode() + b"\r", *handled(COUNT, COUNT, COUNT_VALUE))
        self.interrupts_promptly("(count 10000000)", lambda: time.sleep(0.5))
        self.enter(b"(count 3)\r", *handled("(count 3)", "(count 3)", "3"))
        self.end_of_input()

    def test_ctrl_c_is_answered_at_once_while_printing(self):
        # Each function closes over the environment of all the ones before:
        # the listing doubles with each, and would go on for hours.
        forms = ["(definestat f0 0)"] + [f"(definestat (f{k}) f{k - 1})" for k in range(1, 40)]
        for form in forms:
            self.session.type(form.encode() + b"\r")
            self.session.read_raw(PROMPT.encode(), drawn=False)
        self.interrupts_promptly("(printenv)", lambda: self.session.drain(0.3))
        self.enter(b"(f2)\r", *handled("(f2)", "(f2)", "(lambda () f0)"))
        self.end_of_input()

    def test_syntax_error_typed(self):
        # The error is reported as without a terminal, the form is discarded
        # and the session goes on with its definitions.
        self.enter(b"(define counter 4)\r", *handled("(define counter 4)", "(define counter 4)", "counter = 4"))
        self.session.type(b"(+ 1\r")
        self.session.type(CTRL_D)
        self.shows(PROMPT + "(+ 1", *ctrl_d_on_continuation_line(), syntax_error(3), "")
        self.enter(b"counter\r", *handled("counter", "counter", "4"))
        # A close parenthesis alone waits for a form, whose end is an error.
        self.session.type(b")\r")
        self.session.type(CTRL_D)
        self.shows(PROMPT + ")", *(["^D"] if EDITING else []), syntax_error(5), "")
        self.enter(b"(+ counter 1)\r", *handled("(+ counter 1)", "(+ counter 1)", "5"))
        self.end_of_input()

    def test_syntax_error_in_a_loaded_file(self):
        # Reported with the file and its line; the load is abandoned, the
        # terminal read afresh and every definition made before stays.
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        with open(os.path.join(folder.name, "broken.lisp"), "w") as source:
            source.write("(define x 1)\n(define (f n) (+ n 1)\n")
        with open(os.path.join(folder.name, "outer.lisp"), "w") as source:
            source.write('(define y 2)\n(load "broken.lisp")\n(define z 3)\n')
        self.session, self.screen = self.start(cwd=folder.name), ["", PROMPT]
        self.session.expect_screen(self.screen)
        self.enter(b"(define counter 4)\r", *handled("(define counter 4)", "(define counter 4)", "counter = 4"))
        # Line feeds read: 1 above, then the directive's and the file's 2.
        directive = '(load "broken.lisp")'
        self.enter(directive.encode() + b"\r", *loading(directive, "broken.lisp"),
                   *handled_in_hand("(define x 1)", "x = 1"),
                   PROMPT + syntax_error(5), "in broken.lisp, line 2", "")
        self.enter(b"x\r", *handled("x", "x", "1"))
        self.enter(b"counter\r", *handled("counter", "counter", "4"))
        # Loads in progress are all abandoned: z is never defined. Line feeds
        # read so far: 6, then the directive's, 2 of outer.lisp and 2 of
        # broken.lisp.
        directive = '(load "outer.lisp")'
        self.enter(directive.encode() + b"\r", *loading(directive, "outer.lisp"),
                   *handled_in_hand("(define y 2)", "y = 2"),
                   PROMPT + 'Read: (load "broken.lisp")', "Loading file broken.lisp...", "",
                   *handled_in_hand("(define x 1)", "x = 1"),
                   PROMPT + syntax_error(12), "in broken.lisp, line 2", "")
        self.enter(b"z\r", *failed("z", "z", "z : 'z' Not found"))
        self.enter(b"y\r", *handled("y", "y", "2"))
        self.end_of_input()

    def test_syntax_error_in_the_start_up_file(self):
        # The load is abandoned and the prompt comes, with what the file
        # defined before the error.
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        with open(os.path.join(folder.name, "broken.lisp"), "w") as source:
            source.write("(define x 1)\n(define (f n) (+ n 1)\n")
        self.session = self.start(args=["broken.lisp"], cwd=folder.name)
        self.screen = ["Loading file broken.lisp...", "", *handled_in_hand("(define x 1)", "x = 1"),
                       PROMPT + syntax_error(3), "in broken.lisp, line 2", "", PROMPT]
        self.session.expect_screen(self.screen)
        self.enter(b"x\r", *handled("x", "x", "1"))
        self.end_of_input()

    def test_ctrl_c_abandons_a_load(self):
        # The file's forms after the one interrupted are never read; the
        # terminal is read again.
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        path = os.path.join(folder.name, "slow.lisp")
        with open(path, "w") as source:
            source.write(f"{FIB}\n(define a 1)\n(fib 60)\n(define b 2)\n")
        directive = f'(load "{path}")'
        self.session.type(directive.encode() + b"\r")
        self.session.expect_on_screen("Read: (fib 60)")
        self.session.interrupt()
        self.shows(*loading(directive, path), *handled_in_hand(FIB, FIB_VALUE), *handled_in_hand("(define a 1)", "a = 1"),
                   PROMPT + "Read: (fib 60)", "^C", "Interrupted", "", "")
        self.enter(b"a\r", *handled("a", "a", "1"))
        self.enter(b"b\r", *failed("b", "b", "b : 'b' Not found"))
        # A file of many forms, each quickly done, is abandoned between two.
        path = os.path.join(folder.name, "long.lisp")
        with open(path, "w") as source:
            source.writelines(f"(define v{k} {k})\n" for k in range(300000))
        self.session.type(f'(load "{path}")\r'.encode())
        self.session.read_raw(b"Read: (define v1000 1000)", drawn=False)
        self.session.time_to_interrupt()
        self.session.read_raw(PROMPT.encode(), drawn=False)
        self.resume_screen()
        self.enter(b"v299999\r", *failed("v299999", "v299999", "v299999 : 'v299999' Not found"))
        self.enter(b"v1000\r", *handled("v1000", "v1000", "1000"))
        self.end_of_input()

    def test_second_ctrl_c_ends_the_program(self):
        # While the value of a long list is written, nothing looks at the first
        # Ctrl-C: the terminal takes no more output until it is read, so the
        # writing waits, and a second Ctrl-C ends the program.
        upto = "(define (upto n) (if (= n 0) nil (cons n (upto (- n 1)))))"
        self.enter(upto.encode() + b"\r",
                   *handled(upto, upto.replace("nil", "()"),
                            "upto = (lambda (n) (if (= n 0) () (cons n (upto (- n 1)))))"))
        self.session.type(b"(upto 50000)\r")
        self.session.wait_for_unread_output()
        self.session.interrupt()
        time.sleep(0.5)  # for the first Ctrl-C to reach the program on its own
        self.session.interrupt()
        self.assertEqual(os.waitstatus_to_exitcode(self.session.wait_for_exit()), -signal.SIGINT)


@unittest.skipUnless(EDITING, "built without the line editor")
class Line_editing_test(Screen_test):
    """Editing keys, history and completion; the screen shows one prompt,
    the line as it was entered, then the echo."""

    def test_editing_keys_and_history(self):
        self.enter(b"(define counter 4)\r", *handled("(define counter 4)", "(define counter 4)", "counter = 4"))
        self.enter(b"counter 2)" + CTRL_A + b"(+ " + CTRL_E + b"\r",
                   *handled("(+ counter 2)", "(+ counter 2)", "6"))
        self.enter(b"(+ counter 3)" + LEFT + b"0\r", *handled("(+ counter 30)", "(+ counter 30)", "34"))
        self.enter(b"1 counter)" + HOME + b"(- " + END + b"\r", *handled("(- 1 counter)", "(- 1 counter)", "-3"))
        # Up twice passes the newest line and recalls the one before it.
        self.enter(UP + UP + b"\r", *handled("(+ counter 30)", "(+ counter 30)", "34"))
        self.enter(CTRL_R + b"(defi\r", *handled("(define counter 4)", "(define counter 4)", "counter = 4"))
        self.end_of_input()

    def test_ctrl_c_inside_the_line_leaves_it_whole(self):
        # With the cursor at its start, ^C is still written after the line.
        self.session.type(b"(+ 100 200)" + CTRL_A)
        self.session.expect_screen(self.screen[:-1] + [PROMPT + "(+ 100 200)"])
        self.enter(CTRL_C, PROMPT + "(+ 100 200)^C")
        self.enter(b"5\r", *handled("5", "5", "5"))
        self.end_of_input()

    def test_completion(self):
        self.enter(b"(define counter 4)\r", *handled("(define counter 4)", "(define counter 4)", "counter = 4"))
        # A global name, a keyword, a primitive and a predicate of the dialect.
        self.enter(b"(+ coun" + TAB + b"1)\r", *handled("(+ counter 1)", "(+ counter 1)", "5"))
        self.enter(b"(defines" + TAB + b"s 7)\r", *handled("(definestat s 7)", "(definestat s 7)", "s = 7"))
        self.enter(b"(conc" + TAB + b"\"a\" \"b\")\r",
                   *handled('(concat "a" "b")', '(concat "a" "b")', '"ab"'))
        self.enter(b"(nul" + TAB + b"nil)\r", *handled(f"({NULLP} nil)", f"({NULLP} ())", "#t"))
        # Inside a string, file names; a complete one closes the string.
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        path = os.path.join(folder.name, "prelude.lsp")
        with open(path, "w") as source:
            source.write("(define y 1)\n")
        directive = f'(load "{path}")'
        self.enter(f'(load "{folder.name}/prel'.encode() + TAB + b")\r",
                   *handled(directive, directive, f"Loading file {path}...", "",
                            *handled_in_hand("(define y 1)", "y = 1"), PROMPT + f"File {path} loaded!"))
        # A folder's name gets its slash, and the string stays open for a
        # name in it.
        os.mkdir(os.path.join(folder.name, "lib"))
        path = os.path.join(folder.name, "lib", "tools.lsp")
        with open(path, "w") as source:
            source.write("(define t 2)\n")
        self.session.type(f'(load "{folder.name}/li'.encode() + TAB)
        self.session.expect_screen(self.screen[:-1] + [PROMPT + f'(load "{folder.name}/lib/'])
        directive = f'(load "{path}")'
        self.enter(b"to" + TAB + b")\r",
                   *handled(directive, directive, f"Loading file {path}...", "",
                            *handled_in_hand("(define t 2)", "t = 2"), PROMPT + f"File {path} loaded!"))
        self.end_of_input()

    def test_completion_offers_the_names_of_the_dialect(self):
        # A function named by a string is bound under a name that no symbol
        # of the dialect has: it is not offered, nor are the other dialect's
        # names.
        self.enter(b'(define ("odd one") 1)\r',
                   *handled('(define ("odd one") 1)', '(define ("odd one") 1)', '"odd one" = (lambda () 1)'))
        self.session.type(b"(" + TAB + TAB)
        self.session.expect_on_screen(NULLP)
        lines = self.session.screen_lines()
        listing = "\n".join(lines[lines.index(PROMPT + "(") + 1:])
        for name in (SETB, "definestat", "printenv", "quit", "load", "stats"):
            self.assertIn(name, listing)
        for name in (FOREIGN_NULLP, "odd one"):
            self.assertNotIn(name, listing)

    def test_the_line_is_drawn_again_after_a_stop(self):
        # Stopped and resumed, as by Ctrl-Z and fg, the editor draws its
        # line again below what the shell wrote in between.
        self.session.type(b"(+ 1")
        self.session.expect_screen(self.screen[:-1] + [PROMPT + "(+ 1"])
        os.kill(self.session.pid, signal.SIGSTOP)
        _, status = os.waitpid(self.session.pid, os.WUNTRACED)
        self.assertTrue(os.WIFSTOPPED(status))
        self.session.screen.feed(b"\r\n[1]+  Stopped\r\n")
        os.kill(self.session.pid, signal.SIGCONT)
        self.screen[-1:] = [PROMPT + "(+ 1", "[1]+  Stopped", PROMPT + "(+ 1"]
        self.session.expect_screen(self.screen)
        self.session.type(b" 2)\r")
        self.screen[-1:] = [PROMPT + "(+ 1 2)", "Read: (+ 1 2)", "3", *CLOSING, PROMPT]
        self.session.expect_screen(self.screen)
        self.end_of_input()

    def test_utf8_bytes_reach_the_scanner(self):
        text = '"d\u00e9j\u00e0"'
        self.enter(text.encode() + b"\r", *handled(text, text, text))
        # The editor's stand-ins for bytes outside the encoding (below) are
        # characters too, read as typed.
        text = '"\U0010fee9"'
        self.enter(text.encode() + b"\r", *handled(text, text, text))
        self.end_of_input()

    def test_bytes_outside_the_encoding_reach_the_scanner(self):
        # A byte that begins no UTF-8 character is reported as it is without
        # the editor, and neither it nor the blank after it is lost; how the
        # editor draws it is its own affair.
        self.session.type(b"(quote (a\xe9 b))\r")
        self.session.expect_on_screen("Read: (quote (a b))")
        typed = self.session.screen_lines()[len(self.screen) - 1]
        self.assertTrue(typed.startswith(PROMPT + "(quote (a") and typed.endswith(" b))"), typed)
        self.shows(typed, "Unexpected character: -23", "Read: (quote (a b))", "(a b)", *CLOSING)
        self.end_of_input()


@unittest.skipUnless(EDITING, "built without the line editor")
class Continuation_marker_test(Screen_test):
    def test_the_marker_shows_how_deep_the_line_goes(self):
        # Two blanks for each list open beyond the first, and the marker
        # inside a string; the echo is as without the editor.
        self.session.type(b"(define (g n)\r(if (= n 0)\r\"a\rb\")\r1))\r")
        self.shows(PROMPT + "(define (g n)", "... (if (= n 0)", '...   "a', "...     b\")", "... 1))",
                   'Read: (define (g n) (if (= n 0) "a', 'b") 1)',
                   'g = (lambda (n) (if (= n 0) "a', 'b") 1)', *CLOSING)
        # A line that continues no form, after a blank one, has none.
        self.session.type(b"\r")
        self.screen[-1:] = [PROMPT, ""]
        self.session.expect_screen(self.screen)
        self.enter(b"(g 0)\r", "(g 0)", "Read: (g 0)", '"a', 'b"', *CLOSING)
        self.end_of_input()


@unittest.skipUnless(EDITING, "built without the line editor")
class History_file_test(Session_test):
    """The lines entered are kept between runs in the state folder."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.home = self.folder.name
        self.path = os.path.join(self.home, ".local", "state", PROGRAM_NAME, "history")

    def run_once(self, keys, expected_on_screen, **options):
        session = self.start(home=self.home, **options)
        session.expect_on_screen(PROMPT.rstrip())
        for key, shown in zip(keys, expected_on_screen):
            session.type(key)
            session.expect_on_screen(shown)
        return session

    def lines_of(self, path):
        with open(path) as history:
            return history.read().split("\n")

    def test_lines_are_kept_between_runs(self):
        session = self.run_once([b"(define kept 42)\r", b"(+ kept\r1)\r", b"   \r"],
                                ["kept = 42", "43", PROMPT])
        # Written as each line is entered: a session killed keeps them.
        # Blank lines are not kept.
        session.close()
        self.assertEqual(self.lines_of(self.path), ["(define kept 42)", "(+ kept", "1)", ""])
        self.assertEqual(os.stat(self.path).st_mode & 0o777, 0o600)
        self.assertEqual(os.stat(os.path.dirname(self.path)).st_mode & 0o777, 0o700)
        # The next run recalls them, the newest first.
        self.run_once([UP + UP + UP + b"\r"], ["Read: (define kept 42)"])

    def test_the_state_folder_may_be_named(self):
        state = os.path.join(self.home, "elsewhere")
        self.run_once([b"(+ 2 3)\r"], ["5"], environment={"XDG_STATE_HOME": state})
        self.assertEqual(self.lines_of(os.path.join(state, PROGRAM_NAME, "history")), ["(+ 2 3)", ""])
        self.assertFalse(os.path.exists(self.path))

    def test_the_file_keeps_the_newest_thousand_lines(self):
        os.makedirs(os.path.dirname(self.path))
        with open(self.path, "w") as history:
            history.writelines(f"(+ {k} 0)\n" for k in range(1200))
        self.run_once([UP + b"\r"], ["Read: (+ 1199 0)"]).close()
        self.assertEqual(self.lines_of(self.path), [f"(+ {k} 0)" for k in range(201, 1200)] + ["(+ 1199 0)", ""])
        # The next run recalls all of them.
        self.run_once([UP * 1001 + b"\r"], ["Read: (+ 201 0)"])

    def test_a_history_that_cannot_be_kept_is_ignored_with_one_warning(self):
        # The state folder is a file: the folder of the history cannot be
        # made, whoever runs the test.
        state = os.path.join(self.home, "state")
        open(state, "w").close()
        warning = f"{PROGRAM_NAME}: history not kept: {state}/{PROGRAM_NAME}/history: Not a directory"
        session = self.run_once([b"(define h 1)\r", b"(+ h 1)\r", UP + UP + b"\r"],
                                ["h = 1", "2", "Read: (define h 1)"], environment={"XDG_STATE_HOME": state})
        lines = session.screen_lines()
        self.assertEqual(lines[0], warning)
        self.assertEqual(sum(line == warning for line in lines), 1)


class Plain_output_test(Session_test):
    """Standard input at a terminal, standard output in a file: lines are
    read unedited, and the file holds exactly what the loop writes."""

    def test_file_holds_the_transcript(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.out = os.path.join(folder.name, "out")
        self.written = ""
        session = self.start(stdout=self.out)
        closing = "".join(line + "\n" for line in CLOSING)
        self.writes("\n" + PROMPT)
        session.type(b"(define x 4)\n")
        self.writes("Read: (define x 4)\nx = 4\n" + closing + PROMPT)
        session.type(b"1 2\n")
        self.writes("Read: 1\n1\n" + closing + PROMPT + "Read: 2\n2\n" + closing + PROMPT)
        session.type(b"(+ 100")
        session.interrupt()
        self.writes("\n" + PROMPT)
        # Ctrl-C on a line that continues a form discards all of it: a fresh
        # prompt, and no marker.
        session.type(b"(+ 1 $\n")
        session.expect_on_screen("Unexpected character: 36")
        session.type(b"2 ")
        session.interrupt()
        self.writes("\n" + PROMPT)
        session.type(b"(+ 3\n4)\n")
        self.writes("Read: (+ 3 4)\n7\n" + closing + PROMPT)
        session.type(FIB.encode() + b"\n")
        self.writes("Read: " + FIB + "\n" + FIB_VALUE + "\n" + closing + PROMPT)
        session.type(b"(fib 60)\n")
        self.writes("Read: (fib 60)\n")
        session.interrupt()
        self.writes("Interrupted\n\n\n" + PROMPT)
        session.type(b"x\n")
        self.writes("Read: x\n4\n" + closing + PROMPT)
        session.type(CTRL_D)
        self.writes("\nRuntime critical error : End of input stream\n")
        self.assertEqual(os.waitstatus_to_exitcode(session.wait_for_exit()), 0)

    def writes(self, text):
        """The program goes on to write text in the file."""
        self.written += text
        wait_until(lambda: self.contents() == self.written,
                   lambda: repr(self.written) + " in the file, which holds " + repr(self.contents()))

    def contents(self):
        if not os.path.exists(self.out):
            return ""
        with open(self.out, "rb") as f:
            return f.read().decode()


class Input_from_file_test(Session_test):
    """Standard input from a file: the golden transcripts byte for byte, and
    Ctrl-C ends the program as it always did."""

    CASES = ["loop/several_forms_one_line", "reader/unexpected_characters", "load/buffered_stdin",
             "reader/syntax_error_open_list", "reader/syntax_error_stray_close_paren",
             "load/syntax_error_in_file"]

    def expected(self, case, kind):
        for name in (f"{DIALECT}.{kind}", kind):
            path = os.path.join(TRANSCRIPTS, case, name)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    return f.read()
        return b""

    def check_golden_transcripts(self, feed):
        for case in self.CASES:
            with self.subTest(case=case), open(os.path.join(TRANSCRIPTS, case, "input"), "rb") as source:
                run = feed(source, os.path.join(TRANSCRIPTS, case))
                self.assertEqual(run.stdout, self.expected(case, "out"))
                self.assertEqual(run.stderr, self.expected(case, "err"))
                self.assertEqual(run.returncode, int(self.expected(case, "status") or b"0"))

    def test_golden_transcripts(self):
        self.check_golden_transcripts(lambda source, cwd: subprocess.run(
            [PROGRAM], stdin=source, capture_output=True, cwd=cwd, timeout=TIMEOUT))

    def test_golden_transcripts_through_a_pipe(self):
        # A syntax error still ends the program with status 1.
        self.check_golden_transcripts(lambda source, cwd: subprocess.run(
            [PROGRAM], input=source.read(), capture_output=True, cwd=cwd, timeout=TIMEOUT))

    def test_output_on_a_terminal_changes_nothing(self):
        case = "loop/several_forms_one_line"
        session = self.start(stdin=os.path.join(TRANSCRIPTS, case, "input"))
        self.assertEqual(os.waitstatus_to_exitcode(session.wait_for_exit()), 0)
        expected = self.expected(case, "out").decode()
        self.assertEqual(session.screen_lines(), stripped(expected.split("\n")))

    def test_ctrl_c_ends_the_program(self):
        with tempfile.NamedTemporaryFile("w", suffix=".lsp") as source:
            source.write(FIB + "\n(fib 60)\n")
            source.flush()
            session = self.start(stdin=source.name)
            session.expect_on_screen("Read: (fib 60)")
            session.interrupt()
            self.assertEqual(os.waitstatus_to_exitcode(session.wait_for_exit()), -signal.SIGINT)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[5:])
