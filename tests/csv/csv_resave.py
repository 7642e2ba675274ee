#!/usr/bin/env python3
"""Re-saves a CSV file the way a translator's tools do, for the command-line
tests of c:

    csv_resave.py WAY IN OUT

WAY is one of: python (Python's csv, minimal quoting, no mark, CR LF),
semicolon (';' between fields, a mark), utf16 (UTF-16 with a mark, tabs),
lf (every field quoted, LF line ends), lo-text (LibreOffice headless, every
column imported as text), lo-default (LibreOffice headless with its
default import, which guesses the types of cells). Exits 1 with one line
when it cannot. lo_resave.py imports its ways.
"""

import csv
import io
import pathlib
import shutil
import subprocess
import sys
import tempfile

# LibreOffice's filter options: separator 44 (','), text delimiter 34 ('"'),
# character set 76 (UTF-8), from line 1; then column/type pairs, 2 for text.
LO_FILTERS = {
    "lo-default": "CSV:44,34,76,1",
    "lo-text": "CSV:44,34,76,1,1/2/2/2/3/2/4/2/5/2/6/2",
}

STYLES = {
    "python": {},
    "semicolon": {"delimiter": ";", "encoding": "utf-8-sig"},
    "utf16": {"delimiter": "\t", "encoding": "utf-16"},
    "lf": {"lineterminator": "\n", "quoting": csv.QUOTE_ALL},
}


def python_resave(source, target, style):
    style = dict(style)
    text = source.read_bytes().decode("utf-8-sig")
    rows = list(csv.reader(io.StringIO(text, newline="")))
    encoding = style.pop("encoding", "utf-8")
    with open(target, "w", encoding=encoding, newline="") as out:
        csv.writer(out, **style).writerows(rows)


def lo_convert(soffice, source, folder, infilter):
    """LibreOffice's load and save of source into the new folder, with its
    own profile so that runs side by side do not share one; the path of
    what it wrote."""
    folder.mkdir()
    profile = (folder / "profile").as_uri()
    run = subprocess.run(
        [soffice, f"-env:UserInstallation={profile}", "--headless", f"--infilter={infilter}",
         "--convert-to", "csv", "--outdir", str(folder), str(source)],
        capture_output=True, timeout=120, check=False)
    result = folder / source.name
    if not result.exists():
        raise RuntimeError(f"soffice wrote nothing: {run.stdout!r} {run.stderr!r}")
    return result


def lo_resave(source, target, infilter):
    soffice = shutil.which("soffice")
    if not soffice:
        print("needs soffice: install the Debian package libreoffice-calc-nogui")
        return 1
    with tempfile.TemporaryDirectory(prefix="csv-lo-") as work:
        folder = pathlib.Path(work)
        copy = folder / "sheet.csv"
        shutil.copyfile(source, copy)
        try:
            result = lo_convert(soffice, copy, folder / "out", infilter)
        except RuntimeError as e:
            print(e)
            return 1
        shutil.copyfile(result, target)
    return 0


def main(argv):
    if len(argv) != 4:
        print(__doc__)
        return 2
    way, source, target = argv[1], pathlib.Path(argv[2]), pathlib.Path(argv[3])
    if way in LO_FILTERS:
        return lo_resave(source, target, LO_FILTERS[way])
    if way not in STYLES:
        print(f"no such way: {way}")
        return 2
    python_resave(source, target, STYLES[way])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
