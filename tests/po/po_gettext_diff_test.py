#!/usr/bin/env python3
"""Reads mutated POs with `kestrane_loc c` and with gettext's msgfmt, and
requires that they agree. The POs are those `kestrane_loc p` writes for the
real samples and for generated locale files, each with a translation; the
mutations cut strings, write every escape form, change line ends to CR or
CR LF, put NUL and control bytes and byte-order marks in, spell the charset
and the flags otherwise, repeat headers and lines, and add obsolete entries
with previous strings and plural entries.

For each mutated PO, either both read it, and c builds the same locale file
from it as from a plain PO of what msgfmt compiled (every entry msgfmt
keeps, none fuzzy); or one of them refuses it, c with "<file>:<line>:
<reason>"; or the PO shows one of the differences the README lists (several
"#," lines on one entry, a second "charset=" in the header, a comment line
that a CR alone ends). Anything else
is a silent difference, and fails the run with the seed to repeat it.

    po_gettext_diff_test.py --binary BIN [--samples DIR] [--require-samples]
                            [--count N] [--seed S]
"""

import argparse
import concurrent.futures
import os
import pathlib
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
from locale_files import locale_file, read_locale  # noqa: E402


def translated(resource, rng):
    """The resource with every text changed, as a translator changes it."""
    root, loose, groups = resource
    def tr(t):  # its line breaks at the ends kept, which msgfmt checks
        m = re.match(r"(\n*)(.*?)(\n*)$", t, re.S)
        if not m.group(2):
            return t
        return m.group(1) + rng.choice(["[fr] ", "Ü ", "訳 "]) + m.group(2)[::-1] + m.group(3)
    return (root, [(n, tr(t)) for n, t in loose],
            [(g, [(n, tr(t)) for n, t in es]) for g, es in groups])


PIECES = ["a", "Menu", "é", "中文", "Ж", " ", "\t", "\n", '"', "\\", "%s", "{0}", "<b>", "\r",
          "\x07", "\x00", "\x04", "\\u0041", "\U0001F600"]


def generated(rng):
    def text():
        return "".join(rng.choice(PIECES) for _ in range(rng.randint(0, 8)))
    loose = [(b"k%d" % i, text()) for i in range(rng.randint(1, 5))]
    groups = [(b"g%d" % g, [(b"e%d" % i, text()) for i in range(rng.randint(0, 4))])
              for g in range(rng.randint(0, 3))]
    return b"Gen", loose, groups


# ---- Mutations of a PO ----

ESCAPES = [b"\\n", b"\\t", b"\\r", b"\\a", b"\\b", b"\\f", b"\\v", b"\\\\", b'\\"', b"\\x41",
           b"\\x414", b"\\x0041", b"\\x4", b"\\x0", b"\\x00", b"\\x", b"\\xZ", b"\\0", b"\\000",
           b"\\101", b"\\1014", b"\\303\\251", b"\\303", b"\\377", b"\\400", b"\\4", b"\\'",
           b"\\?", b"\\q", b"\\u0041", b"\\\\u0000", b"\\\\u", b"\\"]
BYTES = [b"\x00", b"\x01", b"\x04", b"\x07", b"\x1b", b"\x7f", b"\x80", b"\xff", b"\xc3",
         b"\xc3\xa9", b"\r", b"\t", b"\xef\xbb\xbf"]
CHARSETS = [b"UTF8", b"utf-8", b"UTF-8;", b"ASCII", b"US-ASCII", b"ISO-8859-1", b"CHARSET",
            b"latin1", b"UTF-16"]
FLAGS = [b"#, fuzzy", b"#, fuzzy c-format", b"#, c-format fuzzy", b"#, c-format\tfuzzy",
         b"#,fuzzy", b"#, fuzzy ", b"#, Fuzzy", b"#, c-format;fuzzy", b"#, fuzzy\x0bc-format",
         b"#, c-format\n#, fuzzy", b"#, fuzzy\n#, c-format", b"#, no-c-format"]


def string_lines(lines):
    return [i for i, l in enumerate(lines) if l.rstrip(b"\r").endswith(b'"') and b'"' in l]


def entry_starts(lines):
    return [i for i, l in enumerate(lines) if l.startswith((b"msgctxt", b"msgid"))
            and (i == 0 or not lines[i - 1].startswith(b"msgctxt"))]


def mutate(po, rng):
    """One mutation of the PO: its bytes, and what it did."""
    lines = po.split(b"\n")
    kind = rng.randrange(14)
    strings = string_lines(lines) or [0]
    starts = entry_starts(lines) or [0]
    if kind == 0:  # cut the file
        at = rng.randrange(len(po) + 1)
        return po[:at], "cut at %d" % at
    if kind == 1:  # a string without its closing quote
        i = rng.choice(strings)
        lines[i] = lines[i].rstrip(b"\r")[:-1]
        return b"\n".join(lines), "line %d cut" % (i + 1)
    if kind == 2:  # an escape inside a string
        i = rng.choice(strings)
        l = lines[i]
        q = l.find(b'"') + 1  # 0 when an earlier mutation cut the quote
        at = rng.randint(q, max(q, len(l) - 1))
        e = rng.choice(ESCAPES)
        lines[i] = l[:at] + e + l[at:]
        return b"\n".join(lines), "escape %r at line %d" % (e, i + 1)
    if kind == 3:  # line ends
        how = rng.choice([b"\r", b"\r\n", b"\r\r\n", b"\n\r"])
        return po.replace(b"\n", how), "line ends %r" % how
    if kind == 4:  # some line ends only
        i = rng.randrange(len(lines))
        lines[i] += rng.choice([b"\r", b"\r\r"])
        return b"\n".join(lines), "CR after line %d" % (i + 1)
    if kind == 5:  # a raw byte anywhere, or in a string
        b = rng.choice(BYTES)
        if rng.randrange(2):
            at = rng.randrange(len(po) + 1)
            return po[:at] + b + po[at:], "byte %r at %d" % (b, at)
        i = rng.choice(strings)
        l = lines[i]
        q = l.find(b'"') + 1  # 0 when an earlier mutation cut the quote
        at = rng.randint(q, max(q, len(l) - 1))
        lines[i] = l[:at] + b + l[at:]
        return b"\n".join(lines), "byte %r in line %d" % (b, i + 1)
    if kind == 6:  # a byte-order mark
        return b"\xef\xbb\xbf" + po, "byte-order mark"
    if kind == 7:  # the charset spelt otherwise, or a second one in the header
        c = rng.choice(CHARSETS)
        if rng.randrange(4) == 0:
            return po.replace(b'msgstr ""\n', b'msgstr ""\n"X-Note: charset=' + c + b'\\n"\n', 1), \
                "a second charset= %r" % c
        return po.replace(b"charset=UTF-8", b"charset=" + c, 1), "charset %r" % c
    if kind == 8:  # the header twice, or as an obsolete entry
        head = po[:po.index(b"\n\n") + 1] if b"\n\n" in po else po
        if rng.randrange(2):
            return po + b"\n" + head, "header twice"
        return po + b"\n" + b"".join(b"#~ " + l + b"\n" for l in head.split(b"\n") if l), \
            "obsolete header"
    if kind == 9:  # a line twice
        i = rng.randrange(len(lines))
        lines.insert(i, lines[i])
        return b"\n".join(lines), "line %d twice" % (i + 1)
    if kind == 10:  # an entry made obsolete, with previous strings
        i = rng.choice(starts)
        j = i
        while j < len(lines) and lines[j].strip():
            lines[j] = b"#~ " + lines[j]
            j += 1
        prev = rng.choice([b'#~| msgid "old"', b'#| msgid "old"\n#| msgid_plural "olds"',
                           b'#~| msgctxt "was"\n#~| msgid "old"'])
        lines.insert(i, prev)
        return b"\n".join(lines), "obsolete entry at line %d" % (i + 1)
    if kind == 11:  # a plural entry
        return po + b'\nmsgid "one"\nmsgid_plural "many"\nmsgstr[0] "x"\nmsgstr[1] "y"\n', \
            "plural entry"
    if kind == 12:  # flags
        i = rng.choice(starts)
        f = rng.choice(FLAGS)
        lines.insert(i, f)
        return b"\n".join(lines), "flags %r at line %d" % (f, i + 1)
    # An entry twice.
    i = rng.choice(starts)
    j = i
    while j < len(lines) and lines[j].strip():
        j += 1
    return b"\n".join(lines[:j] + [b""] + lines[i:j] + lines[j:]), "entry at line %d twice" % (i + 1)


# ---- gettext's reading ----

def mo_entries(path):
    """(context or None, msgid, msgstr) of each message of a .mo file."""
    if not os.path.exists(path):  # msgfmt writes none for a PO without messages
        return []
    data = pathlib.Path(path).read_bytes()
    endian = "<" if struct.unpack_from("<I", data)[0] == 0x950412DE else ">"
    _, count, originals, translations = struct.unpack_from(endian + "4I", data, 4)
    out = []
    for k in range(count):
        n, at = struct.unpack_from(endian + "2I", data, originals + 8 * k)
        key = data[at:at + n]
        n, at = struct.unpack_from(endian + "2I", data, translations + 8 * k)
        value = data[at:at + n]
        ctxt, _, msgid = key.rpartition(b"\x04") if b"\x04" in key else (None, None, key)
        out.append((ctxt, msgid, value))
    return out


def quoted(b):
    b = b.replace(b"\\", b"\\\\").replace(b'"', b'\\"').replace(b"\n", b"\\n")
    return b'"' + b.replace(b"\r", b"\\r").replace(b"\t", b"\\t") + b'"'


def plain_po(entries):
    """A PO of what msgfmt compiled: the header first, nothing fuzzy."""
    out = []
    for ctxt, msgid, msgstr in sorted(entries, key=lambda e: e[1] != b"" or e[0] is not None):
        if ctxt is not None:
            out.append(b"msgctxt " + quoted(ctxt))
        out.append(b"msgid " + quoted(msgid) + b"\nmsgstr " + quoted(msgstr) + b"\n")
    return b"\n".join(out)


def deliberate(po):
    """The README's deliberate differences from gettext that the PO shows."""
    found = []
    if re.search(rb"\n[ \t]*#,[^\n]*\n([ \t]*\n|[ \t]*#[^\n]*\n)*[ \t]*#,",
                 b"\n" + po.replace(b"\r", b"\n")):
        found.append("several #, lines")
    if re.search(rb"#[^\r\n]*\r(?!\n)", po):
        found.append("a comment that a CR alone ends")
    head = po.split(b"\n\n", 1)[0]
    if head.count(b"charset=") > 1:
        found.append("a second charset=")
    return found


LINE_MESSAGE = re.compile(rb"^.*:(\d+): .+$", re.M)


class Case:
    def __init__(self, binary, work, source):
        self.binary, self.work, self.source = binary, work, source
        self.outcome = "c fails"

    def c(self, po, out):
        r = subprocess.run([self.binary, "c", po, self.source, out], capture_output=True)
        return r.returncode, r.stdout

    def check(self, index, po_bytes, what):
        """'' when c and msgfmt agree on the PO, else what differs."""
        d = os.path.join(self.work, "m%d" % index)
        os.makedirs(d, exist_ok=True)
        po = os.path.join(d, "m.po")
        pathlib.Path(po).write_bytes(po_bytes)
        status, said = self.c(po, os.path.join(d, "c.bin"))
        if status not in (0, 1):
            return "c ended with status %d: %r" % (status, said)
        if status == 1 and not LINE_MESSAGE.search(said.split(b"\n\n", 1)[-1]):
            return "c refused it without a line: %r" % said
        mo = os.path.join(d, "m.mo")
        g = subprocess.run(["msgfmt", "-o", mo, po], capture_output=True,
                           env=dict(os.environ, LC_ALL="C.UTF-8"))
        self.outcome = "both refuse" if g.returncode and status else \
            "c refuses" if status else "msgfmt refuses" if g.returncode else "both read"
        if g.returncode != 0 or status != 0:
            shutil.rmtree(d)
            return ""  # refused by one side (or both), with a line
        plain = os.path.join(d, "plain.po")
        pathlib.Path(plain).write_bytes(plain_po(mo_entries(mo)))
        plain_status, plain_said = self.c(plain, os.path.join(d, "plain.bin"))
        if plain_status != 0:
            return "c refuses what msgfmt compiled: %r" % plain_said
        same = pathlib.Path(d, "c.bin").read_bytes() == pathlib.Path(d, "plain.bin").read_bytes()
        if same or deliberate(po_bytes):
            shutil.rmtree(d)
            return ""
        return "c builds another locale file than msgfmt's reading implies (kept in %s)" % d


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--samples", default="")
    ap.add_argument("--require-samples", action="store_true")
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--seed", type=int, default=None)
    args = ap.parse_args()
    for tool in ("msgfmt",):
        if not shutil.which(tool):
            print("po_gettext_diff_test: %s is missing (Debian package 'gettext')" % tool)
            return 1
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    work = tempfile.mkdtemp(prefix="kestrane_podiff.")
    bases = []  # (source .bin, PO that p wrote with a translation)
    samples = sorted(pathlib.Path(args.samples).glob("*.bin")) if args.samples and \
        os.path.isdir(args.samples) else []
    if not samples:
        if args.require_samples:
            print("po_gettext_diff_test: no samples in %r" % args.samples)
            return 1
        print("po_gettext_diff_test: no samples folder; generated files only")
    resources = [(p.name, read_locale(p.read_bytes())) for p in samples]
    resources += [("generated %d" % k, generated(rng)) for k in range(6)]
    for k, (name, resource) in enumerate(resources):
        if resource is None:
            print("po_gettext_diff_test: %s is no canonical locale file: skipped" % name)
            continue
        src = os.path.join(work, "s%d.bin" % k)
        fr = os.path.join(work, "s%d.fr.bin" % k)
        po = os.path.join(work, "s%d.po" % k)
        pathlib.Path(src).write_bytes(locale_file(*resource))
        pathlib.Path(fr).write_bytes(locale_file(*translated(resource, rng)))
        r = subprocess.run([args.binary, "p", src, fr, po], capture_output=True)
        if r.returncode != 0:
            print("po_gettext_diff_test: p failed on %s: %r" % (name, r.stdout))
            return 1
        bases.append((name, src, pathlib.Path(po).read_bytes()))
    jobs = []
    for i in range(args.count):
        name, src, po = rng.choice(bases)
        what = []
        for _ in range(rng.choice([1, 1, 1, 2, 3])):
            po, w = mutate(po, rng)
            what.append(w)
        jobs.append((i, name, src, po, "; ".join(what)))
    failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        def run(job):
            case = Case(args.binary, work, job[2])
            return job, case.check(job[0], job[3], job[4]), case.outcome
        outcomes = {}
        for (i, name, _, _, what), problem, outcome in pool.map(run, jobs):
            outcomes[outcome] = outcomes.get(outcome, 0) + 1
            if problem:
                failures.append("%s, mutation %d (%s): %s" % (name, i, what, problem))
    print("po_gettext_diff_test: %d mutations of %d POs, seed %d (%s): %d silent differences"
          % (len(jobs), len(bases), seed,
             ", ".join("%s %d" % kv for kv in sorted(outcomes.items())), len(failures)))
    for f in failures[:20]:
        print("  " + f)
    if failures:
        print("po_gettext_diff_test: repeat with --seed %d" % seed)
        return 1
    shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
