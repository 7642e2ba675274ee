#!/usr/bin/env python3
"""Re-saves documents written by `kestrane_loc f` in the twelve ways that
translators' tools and editors do, and requires that every tool reads every
document and that `kestrane_loc t` gives back the original locale file byte
for byte from every re-saved one. The documents are those of generated locale
files, whose names hold every byte and whose texts hold every kind of unit,
those XML cannot hold included, and of the real samples.

    resave_test.py --binary BIN [--samples DIR] [--work DIR] [--count N] [--seed S]

Prints a table of the ways: documents tried, how many the tool could read, how
many came back. Exits 1 when a tool could not read one, or one did not come
back.
"""

import argparse
import os
import concurrent.futures
import pathlib
import random
import re
import shutil
import subprocess
import sys
import tempfile
import xml.dom.minidom
import xml.etree.ElementTree

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
from locale_files import locale_file  # noqa: E402


# ---- Generated resources that XML tools can read ----

# Bytes of group and entry names: every one, the ones that take a reference or
# that XML cannot hold often.
NAME_BYTES = list(range(0x00, 0x100))
NAME_TRICKY = b"&<>\"'\t\r\n =;#\x00\x07\x1f"
TEXT_PIECES = ["&", "<", ">", "]]>", "]]", '"', "'", "\t", "\r\n", "\r", "\n", " ", "  ",
               "&amp;", "&#13;", "&lt;", "<!-- x -->", "\ufeff", "\ufffd", "\U0001F600",
               "\u4e2d\u6587", "\u0416\u0436", "\x00", "\x01", "\x0b", "\x1f", "\ufffe",
               "\uffff", "\ud800", "\udfff", '<char code="0000"/>']


def any_name(rng):
    if rng.randrange(6) == 0:
        return b""
    out = bytearray()
    for _ in range(rng.randint(1, 12)):
        kind = rng.randrange(10)
        if kind < 5:
            out.append(rng.randint(ord("a"), ord("z")))
        elif kind < 8:
            out.append(rng.choice(NAME_TRICKY))
        else:
            out.append(rng.choice(NAME_BYTES))
    return bytes(out)


def any_text(rng):
    if rng.randrange(6) == 0:
        return ""
    out = ""
    for _ in range(rng.randint(1, 12)):
        kind = rng.randrange(10)
        if kind < 5:
            out += chr(rng.randint(ord("a"), ord("z")))
        elif kind < 9:
            out += rng.choice(TEXT_PIECES)
        else:
            out += chr(rng.randint(0, 0xFFFF))  # lone surrogates too
    if rng.randrange(5) == 0:
        out = rng.choice([" ", "\t", "\r\n", "\n "]) + out
    return out


def root_name(rng):
    first = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_\u00c0\u00e9"
    rest = first + "0123456789-."
    name = rng.choice(first) + "".join(rng.choice(rest) for _ in range(rng.randint(0, 10)))
    return name.encode("latin-1")


def any_resource(rng):
    entries = lambda: [(any_name(rng), any_text(rng)) for _ in range(rng.randint(0, 6))]
    loose = entries() if rng.randrange(3) else []
    groups = [(any_name(rng), entries()) for _ in range(rng.randint(0, 5))]
    return root_name(rng), loose, groups


# ---- The twelve ways ----

def as_text(document):
    """The text of a document f wrote: UTF-16LE after its mark."""
    return document[2:].decode("utf-16-le", "surrogatepass")


def utf16le(text):
    return b"\xff\xfe" + text.encode("utf-16-le", "surrogatepass")


def xmllint(*options):
    def way(path, out):
        with open(out, "wb") as f:
            return subprocess.run(["xmllint", *options, path], stdout=f,
                                  stderr=subprocess.DEVNULL).returncode == 0
    return way


def element_tree(path, out):
    try:
        xml.etree.ElementTree.parse(path).write(out, encoding="utf-16", xml_declaration=True)
    except (xml.etree.ElementTree.ParseError, ValueError):
        return False
    return True


def minidom(path, out):
    try:
        data = xml.dom.minidom.parse(str(path)).toxml(encoding="utf-16")
    except Exception:  # expat's own error type, or one the DOM raises
        return False
    pathlib.Path(out).write_bytes(data)
    return True


def by_hand(change):
    """A way that edits the document's text, as an editor would; False when
    the result cannot be written (a lone surrogate in UTF-8)."""
    def way(path, out):
        try:
            data = change(as_text(pathlib.Path(path).read_bytes()))
        except UnicodeEncodeError:
            return False
        pathlib.Path(out).write_bytes(data)
        return True
    return way


def self_closing(text):
    text = re.sub(r'(<trans name="[^"]*")></trans>', r"\1/>", text)
    text = re.sub(r'(<group(?: name="[^"]*")?)>\r\n</group>', r"\1 />", text)
    return re.sub(r"^<([^>]*)>\r\n</\1>\r\n$", r"<\1/>\r\n", text, flags=re.M)


def single_quotes(text):
    def quote(m):
        value = m.group(2).replace("&quot;", '"').replace("'", "&apos;")
        return f"<{m.group(1)} name='{value}'"
    return re.sub(r'<(group|trans) name="([^"]*)"', quote, text)


def comments_added(text):
    lines = text.split("\r\n")
    out = []
    for i, line in enumerate(lines):
        out.append(line)
        if i == 0 or line.startswith("</group>") or (i % 3 == 0 and line.endswith("</trans>")):
            out.append("<!-- a translator's note, with <tags> & signs - and dashes -->")
    return utf16le("\r\n".join(out) + "<!-- the end -->\r\n")


WAYS = [
    ("xmllint --encode UTF-16", xmllint("--encode", "UTF-16")),
    ("xmllint --format --encode UTF-16", xmllint("--format", "--encode", "UTF-16")),
    ("ElementTree, UTF-16", element_tree),
    ("minidom, UTF-16", minidom),
    ("UTF-8 with mark", by_hand(lambda t: b"\xef\xbb\xbf" + t.encode("utf-8"))),
    ("UTF-8 without mark", by_hand(lambda t: t.encode("utf-8"))),
    ("UTF-16BE", by_hand(lambda t: b"\xfe\xff" + t.encode("utf-16-be", "surrogatepass"))),
    ("LF line ends", by_hand(lambda t: utf16le(t.replace("\r\n", "\n")))),
    ("<e/>", by_hand(lambda t: utf16le(self_closing(t)))),
    ('encoding="UTF-16" declared',
     by_hand(lambda t: utf16le(t.replace('<?xml version="1.0"?>',
                                         '<?xml version="1.0" encoding="UTF-16"?>', 1)))),
    ("single quotes", by_hand(lambda t: utf16le(single_quotes(t)))),
    ("comments added", by_hand(comments_added)),
]


def run(binary, *args):
    # KESTRANE_RUNNER starts the binary (wine64 for the Windows build). A
    # start under it that printed nothing, not even the banner, never reached
    # the converter (a busy wine now and then loses a process so): tried once
    # more.
    runner = os.environ.get("KESTRANE_RUNNER", "").split()
    for _ in range(2 if runner else 1):
        result = subprocess.run([*runner, binary, *args], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        if result.stdout:
            break
    return result


def check_one(binary, work, stem, original, way_index):
    """One document re-saved one way: (read by the tool, came back, message,
    changed by the way)."""
    name, way = WAYS[way_index]
    doc = work / f"{stem}.xml"
    out = work / f"{stem}.{way_index}.xml"
    back = work / f"{stem}.{way_index}.bin"
    if not way(doc, out):
        return False, False, "", False
    changed = out.read_bytes() != doc.read_bytes()
    result = run(binary, "t", str(out), str(back))
    came_back = result.returncode == 0 and back.read_bytes() == original
    message = "" if came_back else result.stdout.decode("utf-8", "replace").splitlines()[-1:]
    if came_back:
        out.unlink()
        back.unlink()
    return True, came_back, message, changed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--samples", default="")
    parser.add_argument("--require-samples", action="store_true")
    parser.add_argument("--work", default="")
    parser.add_argument("--count", type=int, default=40)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    # A tool of debian-packages.txt that is missing fails the test, naming
    # the package to install.
    for program, package in (("xmllint", "libxml2-utils"),):
        if shutil.which(program) is None:
            print(f"{program} is missing: install the Debian package {package} "
                  "(debian-packages.txt lists what the tests need)")
            return 1
    # The test runs may point it at another binary, with fewer documents.
    args.binary = os.environ.get("KESTRANE_BINARY", args.binary)
    args.count = int(os.environ.get("KESTRANE_RESAVE_COUNT", args.count))
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    work = pathlib.Path(args.work or tempfile.mkdtemp(prefix="kestrane_resave."))
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)

    originals = {}
    for i in range(args.count):
        originals[f"gen{i}"] = locale_file(*any_resource(rng))
    samples = pathlib.Path(args.samples) if args.samples else None
    if samples and samples.is_dir():
        for path in sorted(samples.glob("*.bin")):
            originals[path.stem] = path.read_bytes()
    elif args.require_samples:
        print(f"the samples folder {args.samples!r} is missing, and this build requires it")
        return 1
    else:
        print(f"note: no samples folder at {args.samples!r}; generated documents only")
    for stem, data in originals.items():
        (work / f"{stem}.bin").write_bytes(data)
        result = run(args.binary, "f", str(work / f"{stem}.bin"), str(work / f"{stem}.xml"))
        if result.returncode != 0:
            print(f"f failed on {stem}: {result.stdout.decode('utf-8', 'replace')}")
            return 1

    jobs = [(stem, w) for stem in originals for w in range(len(WAYS))]
    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        results = list(pool.map(lambda job: check_one(args.binary, work, job[0],
                                                      originals[job[0]], job[1]), jobs))

    failed = 0
    rows = []
    for w, (name, _) in enumerate(WAYS):
        mine = [(job[0], r) for job, r in zip(jobs, results) if job[1] == w]
        read = [stem for stem, r in mine if r[0]]
        back = [stem for stem, r in mine if r[1]]
        rows.append((name, len(mine), len(read), len(back)))
        for stem, (was_read, came_back, message, _) in mine:
            if not was_read:
                failed += 1
                print(f"NOT READ: {stem} could not be read by {name}")
            elif not came_back:
                failed += 1
                print(f"NOT BACK: {stem} re-saved by {name}: {message}")
        if not any(r[3] for _, r in mine):
            failed += 1  # a way that changes nothing tests nothing
            print(f"NO CHANGE: {name} left every document as it was")
    print(f"seed {seed}; documents in {work}")
    print(f"| way | documents | read by the tool | came back |")
    print(f"|---|---:|---:|---:|")
    for row in rows:
        print("| %s | %d | %d | %d |" % row)
    passed = sum(1 for r in results if r[1])
    print(f"{passed} passed, {failed} failed")
    if failed == 0 and not args.work:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
