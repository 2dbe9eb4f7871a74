#!/usr/bin/env python3
"""The docs against the sources: every status table in the docs lists the
statuses of src/shell_status.h, values and messages, in its order;
include/shopen.h has a constant for each status, and shopen.3 names each
with its value; HACKING's layout names every unit in src/, and HACKING
names every suite over the shell layer's sandbox (tests/lib/suite.py's
SANDBOX_SUITES), by its name among the `native` test preset's suites and
by its script in the layout.

Run by tests/checks/static-checks; prints each finding and exits 1 on any.

A Markdown table is a status table when a column is headed "message" or
a cell holds one of the messages; a list of the manual page is one when
it is tagged by statuses (its first item is a number). Both end with the
row for any other status, whose message is "Unknown error".
"""
import os
import re
import subprocess
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def statuses():
    """(value, message) of each row of SHOPEN_SHELL_STATUSES, and the
    message of every other status, from the header itself."""
    with open(os.path.join(SOURCE, "src", "shell_status.h")) as f:
        text = f.read()
    body = text[text.index("#define SHOPEN_SHELL_STATUSES"):]
    body = body[:body.index("\n\n")].replace("\\\n", " ")
    rows = []
    for value, literals in re.findall(r'X\((-?\d+),\s*\w+,\s*((?:"(?:[^"\\]|\\.)*"\s*)+)\)', body):
        message = "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', literals))
        rows.append((int(value), message.replace("\\n", "").replace('\\"', '"')))
    unknown = re.search(r'#define SHOPEN_UNKNOWN_FAILURE_MESSAGE "((?:[^"\\]|\\.)*)"', text).group(1)
    return rows, unknown.replace("\\n", "")


def markdown_tables(text):
    """Each table as its list of rows of cells, with the header first."""
    tables, current = [], []
    for line in text.splitlines() + [""]:
        stripped = line.strip()
        if stripped.startswith("|"):
            cells = [cell.strip() for cell in stripped.strip("|").split("|")]
            if not all(re.fullmatch(r":?-+:?", cell) for cell in cells):
                current.append(cells)
        elif current:
            tables.append(current)
            current = []
    return tables


def mdoc_text(line):
    """The words of one mdoc line, its macros and escapes dropped."""
    if line.startswith("."):
        line = line.split(None, 1)[1] if " " in line else ""
    return line.replace("\\&", "").replace("\\(dq", '"').replace("\\e", "\\")


def mdoc_tag_lists(text):
    """Each .Bl list of the page as (tag, text) items."""
    lists, items, depth = [], None, 0
    for line in text.splitlines():
        if line.startswith(".Bl"):
            depth += 1
            if depth == 1:
                items = []
        elif line.startswith(".El"):
            depth -= 1
            if depth == 0:
                lists.append(items)
        elif depth == 1 and line.startswith(".It"):
            items.append([mdoc_text(line), ""])
        elif depth >= 1 and items:
            items[-1][1] = (items[-1][1] + " " + mdoc_text(line)).strip()
    return lists


def expected_rows(rows, unknown):
    return [(str(value), message) for value, message in rows] + [("*", unknown)]


def compare(where, found, rows, unknown):
    """Findings for one table: `found` is its (status, message) rows."""
    findings = []
    want = expected_rows(rows, unknown)
    if len(found) != len(want):
        findings.append("%s: %d rows, but shell_status.h gives %d statuses and the "
                        "row for any other" % (where, len(found), len(want) - 1))
    for (status, message), (want_status, want_message) in zip(found, want):
        if want_status == "*":
            if re.fullmatch(r"-?\d+", status):
                findings.append("%s: the last row is %s, not the row for any other "
                                "status" % (where, status))
        elif status != want_status:
            findings.append("%s: row %s, where shell_status.h has %s"
                            % (where, status, want_status))
        if message != want_message:
            findings.append("%s: status %s says %r, where shell_status.h says %r"
                            % (where, status, message, want_message))
    return findings


def check_status_tables(rows, unknown):
    findings, seen = [], set()
    messages = {message for _, message in rows} | {unknown}
    docs = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard",
                           "*.md", "*.[1-9]"], cwd=SOURCE,
                          capture_output=True, text=True, check=True).stdout.split()
    for doc in docs:
        with open(os.path.join(SOURCE, doc)) as f:
            text = f.read()
        if doc.endswith(".md"):
            for number, table in enumerate(markdown_tables(text), 1):
                headed = any(cell.lower() == "message" for cell in table[0])
                if not headed and not any(cell in messages for row in table for cell in row):
                    continue
                column = next((i for i, cell in enumerate(table[0]) if cell.lower() == "message"), 1)
                found = [(row[0], row[column] if column < len(row) else "")
                         for row in (table[1:] if headed else table)]
                findings += compare("%s, table %d" % (doc, number), found, rows, unknown)
                seen.add(doc)
        else:
            for number, items in enumerate(mdoc_tag_lists(text), 1):
                if not items or not re.fullmatch(r"-?\d+", items[0][0]):
                    continue
                findings += compare("%s, list %d" % (doc, number),
                                    [tuple(item) for item in items], rows, unknown)
                seen.add(doc)
    # Each of these has a status table; a format the reader no longer
    # recognises must not make the check pass by finding none.
    for doc in ("README.md", os.path.join("src", "shopen.1"), os.path.join("src", "shopen.3")):
        if doc not in seen:
            findings.append("%s: no status table found" % doc)
    return findings


def check_layout():
    """Every unit in src/ is named in HACKING's Layout section: each source
    file, and each header without a source file of its name. A name two
    units share must be given with its folder (`win/main.cpp`)."""
    with open(os.path.join(SOURCE, "HACKING.md")) as f:
        text = f.read()
    layout = text[text.index("## Layout"):]
    layout = re.split(r"\n## ", layout[3:], maxsplit=1)[0]
    named = set(re.findall(r"`([^`]+)`", layout))
    units = []
    for folder, _, files in os.walk(os.path.join(SOURCE, "src")):
        for name in files:
            stem, extension = os.path.splitext(name)
            if extension in (".c", ".cpp") or (
                    extension == ".h" and not any(os.path.exists(os.path.join(folder, stem + e))
                                                  for e in (".c", ".cpp"))):
                units.append(os.path.relpath(os.path.join(folder, name), os.path.join(SOURCE, "src")))
    basenames = [os.path.basename(unit) for unit in units]
    findings = []
    for unit in sorted(units):
        names = {unit, "src/" + unit}
        if basenames.count(os.path.basename(unit)) == 1:
            names.add(os.path.basename(unit))
        if not names & named:
            findings.append("HACKING.md: its Layout does not name src/%s" % unit)
    return findings


def check_sandbox_suites():
    """HACKING names each of SANDBOX_SUITES where the `native` test preset's
    suites are listed, by the name the hub gives it, and in the layout, by
    its script."""
    sys.path.insert(0, os.path.join(SOURCE, "tests", "lib"))
    from suite import SANDBOX_SUITES
    with open(os.path.join(SOURCE, "HACKING.md")) as f:
        text = f.read()
    listed = re.search(r"`native` runs its own suites\s*\(([^)]*)\)", text)
    listed = {name.strip() for name in listed.group(1).split(",")} if listed else set()
    layout = text[text.index("## Layout"):]
    named = set(re.findall(r"`([^`]+)`", re.split(r"\n## ", layout[3:], maxsplit=1)[0]))
    findings = []
    for name, script in SANDBOX_SUITES:
        if name not in listed:
            findings.append("HACKING.md: the native test preset's suites do not name " + name)
        if not {script, "tests/" + script} & named:
            findings.append("HACKING.md: its Layout does not name tests/" + script)
    return findings


def check_library_constants(rows):
    """include/shopen.h has a constant for each status of the list and for
    status 1, and shopen.3's RETURN VALUES names each with its value."""
    with open(os.path.join(SOURCE, "include", "shopen.h")) as f:
        header = f.read()
    constants = {name: int(value) for name, value in
                 re.findall(r"^#define (SHOPEN_[A-Z_]+) (\d+)$", header, re.M)
                 if name != "SHOPEN_LAST_FAILURE"}
    findings = []
    statuses_wanted = {value for value, _ in rows} | {1}
    if sorted(constants.values()) != sorted(statuses_wanted):
        findings.append("include/shopen.h: constants %s, where the statuses are %s"
                        % (sorted(constants.values()), sorted(statuses_wanted)))
    with open(os.path.join(SOURCE, "src", "shopen.3")) as f:
        page = f.read()
    listed = {}
    for name, value in re.findall(r"^\.It Dv (SHOPEN_[A-Z_]+)\n(\d+)", page, re.M):
        listed[name] = int(value)
    if listed != constants:
        findings.append("src/shopen.3: its RETURN VALUES give %s, where include/shopen.h has %s"
                        % (sorted(listed.items()), sorted(constants.items())))
    return findings


def main():
    rows, unknown = statuses()
    if not rows:
        print("check_docs: no status found in src/shell_status.h")
        return 1
    findings = (check_status_tables(rows, unknown) + check_layout() + check_sandbox_suites() +
                check_library_constants(rows))
    for finding in findings:
        print("check_docs: " + finding)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
