#!/usr/bin/env python3
"""Runs one case of HostCases.toml: the host program once, and checks its
exit status, what it printed and its JSON.

  RunHostCase.py CASES --list
      one line per case: its name, its program, its fixture and what it is
      registered for each of, tab-separated
  RunHostCase.py CASES --case NAME --tests DIR --platform linux|windows
                 --version V [--file NAME=PATH]... [--place NAME=TEXT]...
                 [--as TEST] -- [LAUNCHER...] PROGRAM
      runs the case with PROGRAM, through the words before it when there are
      any (Wine's, valgrind's), in the fresh folder DIR/cases/TEST (the
      case's name unless --as gives another), with each --place filling
      {NAME} in the case's texts
  RunHostCase.py CASES --make-database NAME --into FILE --sqlite3 SQLITE3
      makes FILE afresh from the statements of [databases.NAME]

Each --file names a file that a case may copy beside its copy of the
program. HostCases.toml tells what a case may hold.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tomllib


def fail(why, output=None, errors=None):
    print(f"FAILED: {why}")
    if output is not None:
        print(f"--- standard output:\n{output}")
    if errors is not None:
        print(f"--- standard error:\n{errors}")
    sys.exit(1)


def for_platform(value, platform):
    """A value, or a table of one value per platform."""
    if isinstance(value, dict) and value and set(value) <= {"linux", "windows"}:
        if platform not in value:
            fail(f"no value for {platform} in {value}")
        return value[platform]
    return value


def module_file(module, platform):
    """The file of a module named as on Windows, where NAME.dll is on Linux
    libNAME.so."""
    return f"{module}.dll" if platform == "windows" else f"lib{module}.so"


class Case:
    def __init__(self, table, lists, platform, places):
        self.table = table
        self.lists = lists
        self.platform = platform
        self.places = places

    def get(self, key, default=None):
        return for_platform(self.table.get(key, default), self.platform)

    def text(self, value):
        """A plain text with its places filled in."""
        for name, place in self.places.items():
            value = value.replace("{" + name + "}", place)
        return value

    def pattern(self, value):
        """A regular expression with its places filled in, as plain text."""
        for name, place in self.places.items():
            value = value.replace("{" + name + "}", re.escape(place))
        return value

    def arguments(self):
        words = []
        for word in self.get("args", []):
            if word.startswith("@"):
                words += [self.text(w) for w in self.lists[word[1:]]]
            else:
                words.append(self.text(word))
        return words


def prepare(case, work, program, files):
    """The fresh work folder, with a reload folder in it, the case's files,
    and the copy of the program when the case runs one. Answers the program
    to run."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "reload"))
    for folder in case.get("folders", []):
        os.makedirs(os.path.join(work, folder))
    for name, content in case.get("files", {}).items():
        encoding = "utf-8"
        if isinstance(content, dict):
            encoding, content = content["encoding"], content["text"]
        with open(os.path.join(work, name), "w", encoding=encoding, newline="") as file:
            file.write(case.text(content))
    copy = case.get("copy")
    if copy is None:
        return program
    alone = os.path.join(work, "alone")
    os.makedirs(alone)
    for name in copy:
        if name not in files:
            fail(f"no --file {name} for the copy")
        shutil.copy2(files[name], alone)
    for module, name in case.get("copy_as", {}).items():
        shutil.copy2(files[name], os.path.join(alone, module_file(module, case.platform)))
    for module, content in case.get("copy_text", {}).items():
        with open(os.path.join(alone, module_file(module, case.platform)), "w", encoding="utf-8") as file:
            file.write(content)
    shutil.copy2(program, alone)
    return os.path.join(alone, os.path.basename(program))


def json_value(document, path):
    value = document
    for member in path.split("."):
        if isinstance(value, list) and member.isdigit() and int(member) < len(value):
            value = value[int(member)]
        elif isinstance(value, dict) and member in value:
            value = value[member]
        else:
            raise KeyError(path)
    return value


def check(case, status, output, errors):
    expected = case.get("exit")
    if status != expected:
        fail(f"exit status {status}, expected {expected}", output, errors)
    for stream, text in (("stdout", output), ("stderr", errors)):
        whole = case.get(stream)
        if whole is not None and text != case.text(whole):
            fail(f"{stream} is not {case.text(whole)!r}", output, errors)
        pattern = case.get(stream + "_matches")
        if pattern is not None and not re.fullmatch(case.pattern(pattern), text, re.DOTALL):
            fail(f"{stream} does not match {case.pattern(pattern)!r}", output, errors)
    for lacking in case.get("lacks", []):
        for stream, text in (("stdout", output), ("stderr", errors)):
            if case.text(lacking) in text:
                fail(f"{stream} holds {case.text(lacking)!r}, which it must not", output, errors)
    members = case.get("json", {})
    patterns = case.get("json_matches", {})
    if not members and not patterns:
        return
    try:
        document = json.loads(output)
    except ValueError as problem:
        fail(f"standard output is not one JSON object: {problem}", output, errors)
    for path, value in members.items():
        value = for_platform(value, case.platform)
        if isinstance(value, str):
            value = case.text(value)
        try:
            actual = json_value(document, path)
        except KeyError:
            fail(f"no {path} in the JSON", output)
        # JSON's true is no 1, and its 1 no true.
        if actual != value or type(actual) is not type(value):
            fail(f"{path} is {actual!r}, expected {value!r}", output)
    for path, pattern in patterns.items():
        pattern = case.pattern(for_platform(pattern, case.platform))
        try:
            actual = json_value(document, path)
        except KeyError:
            fail(f"no {path} in the JSON", output)
        if not isinstance(actual, str) or not re.fullmatch(pattern, actual, re.DOTALL):
            fail(f"{path} is {actual!r}, which does not match {pattern!r}", output)


def run(cases, arguments):
    table = next((c for c in cases["case"] if c["name"] == arguments.case), None)
    if table is None:
        fail(f"no case {arguments.case}")
    if not arguments.command:
        fail("no program after --")
    *launcher, program = arguments.command
    program = os.path.abspath(program)
    files = dict(entry.split("=", 1) for entry in arguments.file)
    work = os.path.join(arguments.tests, "cases", arguments.test_as or arguments.case)
    places = {"tests": arguments.tests, "work": work, "version": arguments.version}
    places.update(entry.split("=", 1) for entry in arguments.place)
    case = Case(table, cases.get("lists", {}), arguments.platform, places)
    program = prepare(case, work, program, files)

    environment = dict(os.environ)
    environment.update({name: case.text(value) for name, value in case.get("env", {}).items()})
    streams = {}
    for stream, key in (("stdout", "stdout_to"), ("stderr", "stderr_to")):
        target = case.get(key)
        streams[stream] = open(target, "wb") if target else subprocess.PIPE
    stdin = case.get("stdin")
    completed = subprocess.run(launcher + [program] + case.arguments(), env=environment, cwd=work,
                               input=None if stdin is None else case.text(stdin).encode("utf-8"),
                               stdin=subprocess.DEVNULL if stdin is None else None, **streams)
    # The JSON is UTF-8; the text is UTF-8 on Linux and on Windows in the
    # ANSI code page, Windows-1252 under Wine in C.UTF-8.
    encoding = "utf-8" if arguments.platform == "linux" else "cp1252"

    # A Windows text stream ends its lines in "\r\n", read here as "\n"; a
    # carriage return of its own stays.
    def decoded(data):
        if data is None:
            return ""
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:
            text = data.decode(encoding, errors="replace")
        return text.replace("\r\n", "\n") if arguments.platform == "windows" else text

    check(case, completed.returncode, decoded(completed.stdout), decoded(completed.stderr))
    print(f"exit {completed.returncode} as expected")


def make_database(cases, arguments):
    statements = cases["databases"][arguments.make_database]
    os.makedirs(os.path.dirname(arguments.into), exist_ok=True)
    if os.path.exists(arguments.into):
        os.remove(arguments.into)
    completed = subprocess.run([arguments.sqlite3, arguments.into, "\n".join(statements)],
                               capture_output=True, text=True)
    if completed.returncode != 0:
        fail(f"cannot make {arguments.into}: {completed.stderr}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("cases")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--case")
    parser.add_argument("--tests")
    parser.add_argument("--platform", choices=["linux", "windows"])
    parser.add_argument("--version")
    parser.add_argument("--file", action="append", default=[])
    parser.add_argument("--place", action="append", default=[])
    parser.add_argument("--as", dest="test_as")
    parser.add_argument("--make-database")
    parser.add_argument("--into")
    parser.add_argument("--sqlite3")
    # The program's words come after "--", whatever they look like.
    words = sys.argv[1:]
    end = words.index("--") if "--" in words else len(words)
    arguments = parser.parse_args(words[:end])
    arguments.command = words[end + 1:]
    with open(arguments.cases, "rb") as file:
        cases = tomllib.load(file)
    if arguments.list:
        for case in cases["case"]:
            print(f"{case['name']}\t{case.get('program', 'karvel')}\t{case.get('fixture', '')}\t{case.get('each', '')}")
    elif arguments.make_database:
        make_database(cases, arguments)
    else:
        run(cases, arguments)


if __name__ == "__main__":
    main()
