#!/usr/bin/env python3
"""Runs the examples of the documents and of examples/ through one program.

Usage: doc_examples.py PROGRAM DIALECT WORK docs FILE.md ...
       doc_examples.py PROGRAM DIALECT WORK example EXAMPLES_FOLDER NAME

A document's fenced code blocks are examples when their info string says so:

  repl [continued] [args=FILE]
      A screen of repl-q at a terminal: each line that begins with the prompt
      holds what the user typed after it (the lines after it that come before
      the next "Read: " line continue it), every other line is what the
      program wrote, standard error included. A prompt followed by "Read: ",
      "File " or "Unexpected character: " is one at which nothing was typed
      (a further form on the same line, a file being loaded). What is typed
      after a prompt is given to the program when it waits at that prompt, as
      at a terminal. The block ends with the prompt that waits for the next
      form (the end of input then follows) or with the program's last line.
      "continued" carries on the session of the block before it; "args=FILE"
      starts the program with FILE, so that the block begins with the
      program's "Loading file" line.
      Dialect p runs the same input, with its own names for the type
      predicates and the assignment keyword, and expects the same screen with
      its own prompt and, after each form handled without error, its closing
      block. A form failed when what it wrote ends with a line followed by
      two empty lines.
  repl-q, repl-p [continued] [args=FILE]
      The same, for that dialect only, with its own prompt.
  shell
      Lines that begin with "$ " are commands run by sh in the work folder,
      with the program's folder first in PATH and no input; the lines after
      each command are what it writes to standard output and standard error.
      A command is run for the dialect whose program it names (repl-q or
      repl-p); one that names neither is run for dialect q.
  lisp file=NAME
      A file written into the work folder before the sessions are run, in
      the names of dialect q; dialect p gets it in its own names.

Blocks with any other info string are left alone.

An example of examples/ is NAME.lisp, or NAME.q.lisp and NAME.p.lisp; it is
given as standard input, in its folder, and the output and exit status must
be those of NAME.q.out or NAME.p.out, standard error included.
"""

import difflib
import os
import re
import select
import subprocess
import sys
import time

PROMPTS = {"q": "Vashtil: ", "p": "Merveille des merveilles: "}
CLOSING_BLOCK = "\nMiracle des miracles !\n\n"
END_OF_INPUT = "\nRuntime critical error : End of input stream\n"
STATISTICS = "Statistiques de cr\u00e9ation de cellulles.\n"
# The names that dialect p spells differently.
P_NAMES = [(re.compile(r"(?<![A-Za-z0-9])(null|string|number|symbol|list)\?"), r"\1p"),
           (re.compile(r"(?<![A-Za-z0-9])set!"), "setb")]
TIMEOUT = 60


class Block:
    def __init__(self, path, line, info, text):
        self.path, self.line, self.text = path, line, text
        words = info.split()
        self.kind = words[0] if words else ""
        self.flags = set(w for w in words[1:] if "=" not in w)
        self.options = dict(w.split("=", 1) for w in words[1:] if "=" in w)

    def where(self):
        return "%s:%d" % (self.path, self.line)


def fenced_blocks(path):
    """The fenced code blocks of a Markdown file, in order."""
    blocks, info, start, lines = [], None, 0, []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            stripped = line.rstrip("\n")
            if info is None:
                if stripped.startswith("```"):
                    info, start, lines = stripped[3:].strip(), number, []
            elif stripped.startswith("```"):
                blocks.append(Block(path, start, info, "\n".join(lines)))
                info = None
            else:
                lines.append(stripped)
    if info is not None:
        raise SystemExit("%s:%d: code block without its end" % (path, start))
    return blocks


def run(program_dir, command, work, stdin=b"", shell=False):
    env = dict(os.environ, PATH=program_dir + os.pathsep + os.environ.get("PATH", ""))
    result = subprocess.run(command, shell=shell, cwd=work, input=stdin, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT)
    return result.stdout.decode("utf-8", "surrogateescape"), result.returncode


# ------------------------------------------------------------------ screens

def screen_to_session(lines, prompt):
    """What the user typed after each prompt at which the program waited, and
    the program's expected output, of a screen."""
    bare = prompt.rstrip()
    typed, waits, output = [], [], []
    typing = False
    prompts = 0
    for line in lines:
        is_prompt = line.startswith(prompt) or line == bare
        rest = line[len(prompt):] if line.startswith(prompt) else ""
        prompts += is_prompt
        if is_prompt and not rest.startswith(("Read: ", "Unexpected character: ", "File ")):
            output.append(prompt)
            typing = True
            typed.append(rest + "\n" if rest else "")
            waits.append(prompts)
        elif typing and line.startswith("Unexpected character: "):
            output.append(line + "\n")
        elif typing and not line.startswith(("Read: ", "ERROR: ")):
            typed[-1] += line + "\n"
        else:
            typing = False
            output.append(line + "\n")
    expected = "".join(output)
    if lines and (lines[0].startswith(prompt) or lines[0] == bare):
        expected = "\n" + expected
    if typing:
        if typed[-1]:
            raise ValueError("the screen ends with a form typed but not answered")
        typed.pop()
        expected += END_OF_INPUT
    return list(zip(typed, waits)), expected


def converse(command, work, prompt, entries):
    """Runs the program and types each entry when the program waits at the
    prompt that the screen shows before it, as at a terminal: the forms typed
    later are not yet in the input when a form is read, or a file loaded."""
    program = subprocess.Popen(command, cwd=work, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    marker = ("\n" + prompt).encode("utf-8")
    seen, ended = b"", False
    deadline = time.monotonic() + TIMEOUT
    try:
        for entry, wait in entries:
            while not ended and seen.count(marker) < wait:
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([program.stdout], [], [], left)[0]:
                    raise TimeoutError
                chunk = os.read(program.stdout.fileno(), 65536)
                seen += chunk
                ended = not chunk
            if ended:
                break
            program.stdin.write(entry.encode("utf-8"))
            program.stdin.flush()
        rest, _ = program.communicate(timeout=max(1, deadline - time.monotonic()))
        seen += rest
        status = program.returncode
    except (TimeoutError, subprocess.TimeoutExpired, BrokenPipeError):
        program.kill()
        rest, _ = program.communicate()
        seen += rest + b"\n[no answer within %d s]\n" % TIMEOUT
        status = program.returncode
    return seen.decode("utf-8", "surrogateescape"), status


def in_dialect_p(text):
    for pattern, replacement in P_NAMES:
        text = pattern.sub(replacement, text)
    return text


def with_closing_blocks(expected_q):
    """Dialect q's output as dialect p writes it: its prompt, and the closing
    block after every form handled without error, before the statistics. A
    load's own form ends with the line that says the file is loaded; the
    load of the file named on the command line is no form of the loop."""
    parts = expected_q.split("\n" + PROMPTS["q"])
    loads = []
    for i, part in enumerate(parts[:-1]):
        lines = part.split("\n")
        if len(lines) > 1 and lines[-2].startswith("Loading file "):
            loads.append(part.startswith("Read: "))
            continue
        if i == 0:
            continue
        if part.startswith("File ") and loads and not loads.pop():
            continue
        if part.endswith("\n\n") and not lines[-3].startswith("Read: "):
            continue
        at = part.rfind("\n" + STATISTICS) + 1 if STATISTICS in part else len(part)
        parts[i] = part[:at] + CLOSING_BLOCK + part[at:]
    return ("\n" + PROMPTS["p"]).join(parts)


def check_screen(program, dialect, work, blocks):
    """Runs one session made of a screen and the blocks that continue it."""
    kind = blocks[0].kind
    prompt = PROMPTS["q"] if kind == "repl" else PROMPTS[kind[-1]]
    lines = []
    for i, block in enumerate(blocks):
        block_lines = block.text.split("\n")
        if i + 1 < len(blocks):
            if block_lines[-1] not in (prompt, prompt.rstrip()):
                return "%s: a screen that is continued must end with the prompt" % block.where()
            block_lines = block_lines[:-1]
        lines += block_lines
    try:
        entries, expected = screen_to_session(lines, prompt)
    except ValueError as e:
        return "%s: %s" % (blocks[0].where(), e)
    if kind == "repl" and dialect == "p":
        entries = [(in_dialect_p(entry), wait) for entry, wait in entries]
        expected = with_closing_blocks(in_dialect_p(expected))
    args = blocks[0].options.get("args")
    command = [program] + ([args] if args else [])
    actual, status = converse(command, work, PROMPTS[dialect], entries)
    if actual != expected or status != 0:
        return report(blocks[0].where(), expected, actual, status, 0)
    return None


def report(where, expected, actual, status, expected_status):
    text = "%s: the example differs" % where
    if status != expected_status:
        text += " (exit status %d, expected %d)" % (status, expected_status)
    diff = difflib.unified_diff(expected.splitlines(True), actual.splitlines(True),
                                "expected", "actual")
    return text + "\n" + "".join(repr(line)[1:-1] + "\n" for line in diff)


def check_shell(program, dialect, work, block):
    failures = []
    commands = []
    for line in block.text.split("\n"):
        if line.startswith("$ "):
            commands.append([line[2:], []])
        elif commands:
            commands[-1][1].append(line)
        else:
            return ["%s: a shell block begins with a command" % block.where()]
    for command, lines in commands:
        names = re.findall(r"\brepl-([qp])\b", command)
        if (names and dialect not in names) or (not names and dialect != "q"):
            continue
        expected = "".join(line + "\n" for line in lines)
        actual, status = run(os.path.dirname(program), command, work, shell=True)
        if actual != expected:
            failures.append(report("%s: $ %s" % (block.where(), command), expected, actual, 0, 0))
    return failures


def check_documents(program, dialect, work, paths):
    failures = []
    for path in paths:
        folder = os.path.join(work, os.path.basename(path))
        os.makedirs(folder, exist_ok=True)
        session, files = [], set()
        checked = 0

        def finish():
            nonlocal checked
            if session:
                failure = check_screen(program, dialect, folder, session)
                if failure:
                    failures.append(failure)
                checked += 1
                session.clear()

        for block in fenced_blocks(path):
            if block.kind in ("repl", "repl-q", "repl-p"):
                if "continued" in block.flags:
                    if not session or session[0].kind != block.kind:
                        failures.append("%s: nothing of its kind to continue" % block.where())
                        continue
                else:
                    finish()
                if block.kind in ("repl", "repl-" + dialect):
                    session.append(block)
            elif block.kind == "shell":
                finish()
                failures += check_shell(program, dialect, folder, block)
            elif block.kind == "lisp" and "file" in block.options:
                name = block.options["file"]
                if name in files:
                    failures.append("%s: %s is written a second time" % (block.where(), name))
                files.add(name)
                text = in_dialect_p(block.text) if dialect == "p" else block.text
                with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                    f.write(text + "\n")
        finish()
        print("%s: %d sessions of dialect %s" % (path, checked, dialect))
    return failures


# ----------------------------------------------------------------- examples

def check_example(program, dialect, folder, name):
    source = os.path.join(folder, name + ".lisp")
    if not os.path.exists(source):
        source = os.path.join(folder, "%s.%s.lisp" % (name, dialect))
    with open(os.path.join(folder, "%s.%s.out" % (name, dialect)), encoding="utf-8") as f:
        expected = f.read()
    with open(source, "rb") as f:
        actual, status = run(os.path.dirname(program), [program], folder, f.read())
    if actual != expected or status != 0:
        return [report(source, expected, actual, status, 0)]
    return []


def main():
    program, dialect, work, mode = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    os.makedirs(work, exist_ok=True)
    if mode == "docs":
        failures = check_documents(program, dialect, work, sys.argv[5:])
    else:
        failures = check_example(program, dialect, sys.argv[5], sys.argv[6])
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
