#!/usr/bin/env python3
"""Re-saves a CSV file of the cell writer the ways translators do, and reads
each re-saved file back with the reader (through csv_fixture): Python's csv
with minimal quoting and no mark, ';' with a mark, UTF-16 with tabs, LF line
ends, and LibreOffice headless with every column imported as text and with
its default import, which guesses the types of cells.

    lo_resave.py --fixture BIN [--csv FILE] [--work DIR] [--soffice PROGRAM]

Without --csv the fixture writes the file: texts that spreadsheets re-type
or cannot keep. Prints one line a way, and for each cell that did not come
back its key, column and both texts. Exits 1 when a cell did not come back
from any way, or a tool is missing.
"""

import argparse
import concurrent.futures
import pathlib
import shutil
import subprocess
import sys
import tempfile

from csv_resave import LO_FILTERS, STYLES, lo_convert, python_resave


def read(fixture, path):
    """The rows of a file as the reader decodes them: key -> (source, target)."""
    run = subprocess.run([fixture, "read", str(path)], capture_output=True, check=False)
    if run.returncode != 0:
        return None, run.stdout.decode("utf-8", "replace").strip()
    rows = {}
    for line in run.stdout.decode("utf-8").splitlines():
        key, source, target = line.split("\t")
        rows[key] = (source, target)
    return rows, ""


def units_text(hex_units):
    """The units as text for a message (lone surrogates escaped)."""
    units = [int(u, 16) for u in hex_units.split()]
    return "".join(chr(u) for u in units).encode("utf-16", "surrogatepass").decode(
        "utf-16", "backslashreplace")


def compare(name, original, path, fixture):
    rows, error = read(fixture, path)
    if rows is None:
        print(f"{name}: refused: {error}")
        return 1
    changed = []
    for key, (source, target) in original.items():
        got = rows.get(key)
        for column, want, have in (("source", source, got and got[0]),
                                   ("target", target, got and got[1])):
            if have != want:
                changed.append((key, column, want, have))
    missing = len(rows) != len(original)
    print(f"{name}: {len(original)} rows, {len(changed)} cells changed"
          + (f", {len(rows)} rows read" if missing else ""))
    for key, column, want, have in changed:
        have_text = "(no row)" if have is None else repr(units_text(have))[:60]
        print(f"  {units_text(key)} {column}: {repr(units_text(want))[:60]} -> {have_text}")
    return 1 if changed or missing else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--csv", type=pathlib.Path)
    parser.add_argument("--work", type=pathlib.Path)
    parser.add_argument("--soffice", default="soffice")
    args = parser.parse_args()
    soffice = shutil.which(args.soffice)
    if not soffice:
        print("the re-save test needs soffice: install the Debian package libreoffice-calc-nogui")
        return 1
    work = args.work or pathlib.Path(tempfile.mkdtemp(prefix="csv-resave-"))
    work.mkdir(parents=True, exist_ok=True)
    source = work / "cells.csv"
    if args.csv:
        shutil.copyfile(args.csv, source)
    elif subprocess.run([args.fixture, "write", str(source)], check=False).returncode != 0:
        print("csv_fixture could not write the file")
        return 1
    original, error = read(args.fixture, source)
    if original is None:
        print(f"the file itself is refused: {error}")
        return 1
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        text_import = pool.submit(lo_convert, soffice, source, work / "text", LO_FILTERS["lo-text"])
        default_import = pool.submit(lo_convert, soffice, source, work / "default",
                                     LO_FILTERS["lo-default"])
        ways = []
        for name, way in (("python csv, minimal quoting, no mark", "python"),
                          ("';' with a mark", "semicolon"),
                          ("UTF-16 with tabs", "utf16"),
                          ("LF line ends", "lf")):
            path = work / f"way{len(ways)}.csv"
            python_resave(source, path, STYLES[way])
            ways.append((name, path))
        ways.append(("LibreOffice, every column as text", text_import.result()))
        ways.append(("LibreOffice, default import", default_import.result()))
    failed = 0
    for name, path in ways:
        failed |= compare(name, original, path, args.fixture)
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    return failed


if __name__ == "__main__":
    sys.exit(main())
