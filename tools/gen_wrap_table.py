#!/usr/bin/env python3
"""Writes src/po/po_wrap_table.inc, the line-break class and column width of
every code point, for the PO writer's wrapping (src/po/po_wrap.cpp).

    tools/gen_wrap_table.py [UCD folder] > src/po/po_wrap_table.inc

The folder (by default /usr/share/unicode, Debian's unicode-data package)
must hold LineBreak.txt, EastAsianWidth.txt, UnicodeData.txt, DerivedAge.txt
and emoji/emoji-data.txt. gettext 0.21 on Debian 12 breaks lines with the tables of
Unicode 14.0, so code points assigned later are taken as unassigned.
"""
import os
import sys

UCD_AGE = (14, 0)

# Classes as po_wrap.cpp numbers them (PoLineClass).
CLASSES = ["BK", "CR", "LF", "NL", "SP", "CM", "ZWJ", "ZW", "WJ", "GL", "OP", "CL", "CP",
           "QU", "NS", "EX", "SY", "IS", "PR", "PO", "NU", "AL", "HL", "ID", "IN", "HY",
           "BA", "BB", "B2", "H2", "H3", "JL", "JV", "JT", "RI", "EB", "EM", "AI", "CB",
           "CJ", "SA", "SG", "XX",
           "OW"]  # OP that East Asian Width calls wide, full or half: letters and digits break before it

# Code points without an entry of their own that LineBreak.txt's comments
# give a class other than XX.
DEFAULT_RANGES = [(0x3400, 0x4DBF, "ID"), (0x4E00, 0x9FFF, "ID"), (0xF900, 0xFAFF, "ID"),
                  (0x20000, 0x2FFFD, "ID"), (0x30000, 0x3FFFD, "ID"),
                  (0x1F000, 0x1FAFF, "ID"), (0x1FC00, 0x1FFFD, "ID"),
                  (0x20A0, 0x20CF, "PR")]

# Where gettext's layout (Unicode 14.0) classes a character otherwise than
# LineBreak.txt 15.0: two double diacritics as marks, QUADRUPLE PRIME as a
# letter.
CLASS_OVERRIDES = {0x1DCD: "CM", 0x1DFC: "CM", 0x2057: "AL"}

N = 0x110000

# The classes that the layout, for a text in no CJK encoding, takes as
# others: ambiguous and unknown ones, and scripts without spaces, as letters;
# contingent breaks as ideographs; small kana as non-starters; line ends
# (which a PO string holds only as escapes) as BK.
RESOLVED = {"AI": "AL", "SA": "AL", "SG": "AL", "XX": "AL", "CB": "ID", "CJ": "NS",
            "CR": "BK", "LF": "BK", "NL": "BK"}

# Where unassigned code points count as two columns.
WIDE_BLOCKS = [(0x2E80, 0xA4CF), (0xF900, 0xFAFF), (0xFE10, 0xFE1F), (0xFE30, 0xFE6F),
               (0xFF00, 0xFF60), (0xFFE0, 0xFFE6), (0x1F200, 0x1F2FF)]

# Marks that the layout counts as one column, as Unicode 14.0 classed them.
SPACING_MARKS = {0x0CBF, 0x0CC6, 0x11A07, 0x11A08, 0x11C3F}


def ranges(path):
    """(first, last, value) of each data line of a UCD file."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            cps, value = [x.strip() for x in line.split(";")[:2]]
            a, _, b = cps.partition("..")
            yield int(a, 16), int(b or a, 16), value


def main():
    ucd = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
    path = lambda name: os.path.join(ucd, name)

    assigned = bytearray(N)  # 1: assigned by UCD_AGE
    for a, b, age in ranges(path("DerivedAge.txt")):
        major, minor = (int(x) for x in age.split("."))
        if (major, minor) <= UCD_AGE:
            for c in range(a, b + 1):
                assigned[c] = 1

    lb = ["XX"] * N
    for a, b, v in DEFAULT_RANGES:
        for c in range(a, b + 1):
            lb[c] = v
    for a, b, v in ranges(path("LineBreak.txt")):
        for c in range(a, b + 1):
            if assigned[c]:
                lb[c] = v
    for c, v in CLASS_OVERRIDES.items():
        lb[c] = v
    # An unassigned pictographic code point keeps an emoji modifier after it
    # (UAX #14's LB30b), as EB does; elsewhere EB breaks as ID does.
    for a, b, v in ranges(path("emoji/emoji-data.txt")):
        if v == "Extended_Pictographic":
            for c in range(a, b + 1):
                if not assigned[c] and lb[c] in ("ID", "XX"):
                    lb[c] = "EB"
    for a, b, v in ranges(path("EastAsianWidth.txt")):
        if v in ("W", "F", "H"):
            for c in range(a, b + 1):
                if lb[c] == "OP":
                    lb[c] = "OW"

    # Column widths: 2 for wide and fullwidth characters, and for the
    # unassigned code points of the blocks and planes that hold them; 0 for
    # marks, format characters, controls and the Hangul vowels and finals
    # that join a syllable; 1 for the rest.
    width = bytearray([1]) * N
    for a, b, v in ranges(path("EastAsianWidth.txt")):
        if v in ("W", "F"):
            for c in range(a, b + 1):
                if assigned[c]:
                    width[c] = 2
    for a, b in WIDE_BLOCKS:
        for c in range(a, b + 1):
            if not assigned[c]:
                width[c] = 2
    for c in range(0x20000, 0x40000):  # planes 2 and 3, noncharacters too
        width[c] = 2
    category = {}
    with open(path("UnicodeData.txt"), encoding="utf-8") as f:
        first = None
        for line in f:
            fields = line.split(";")
            c, name, gc = int(fields[0], 16), fields[1], fields[2]
            if name.endswith(", First>"):
                first = c
                continue
            for d in range(first if name.endswith(", Last>") else c, c + 1):
                category[d] = gc
            first = None
    for c, gc in category.items():
        if gc in ("Mn", "Me", "Cf", "Cc") and assigned[c] and c not in SPACING_MARKS:
            width[c] = 0
    for a, b in ((0x1160, 0x11FF), (0xD7B0, 0xD7FF)):
        for c in range(a, b + 1):
            if assigned[c]:
                width[c] = 0
    width[0xAD] = 0

    value = bytearray(N)
    for c in range(N):
        value[c] = CLASSES.index(RESOLVED.get(lb[c], lb[c])) | (width[c] << 6)
    emit(value)


def emit(value):
    """Three levels: 4096-code-point planes of 32 blocks of 128."""
    blocks, block_ids = [], {}
    plane_rows, row_ids = [], {}
    planes = []
    for p in range(N // 4096):
        row = []
        for k in range(32):
            start = p * 4096 + k * 128
            blk = bytes(value[start:start + 128])
            if blk not in block_ids:
                block_ids[blk] = len(blocks)
                blocks.append(blk)
            row.append(block_ids[blk])
        row = tuple(row)
        if row not in row_ids:
            row_ids[row] = len(plane_rows)
            plane_rows.append(row)
        planes.append(row_ids[row])
    out = sys.stdout
    out.write("// Generated by tools/gen_wrap_table.py from the Unicode Character Database\n"
              "// (LineBreak.txt, EastAsianWidth.txt, UnicodeData.txt, DerivedAge.txt,\n"
              "// emoji-data.txt),\n"
              "// for the characters of Unicode %d.%d. Do not edit.\n" % UCD_AGE)
    out.write("// Each byte: the line-break class as the layout resolves it (PoLineClass)\n"
              "// in bits 0-5, the column width (0, 1, 2) in bits 6-7. Looked up as\n"
              "// po_wrap_blocks[po_wrap_rows[po_wrap_planes[c >> 12]][(c >> 7) & 31]][c & 127].\n")
    out.write("constexpr uint8_t po_wrap_planes[%d] = {\n" % len(planes))
    write_numbers(out, planes)
    out.write("};\nconstexpr uint16_t po_wrap_rows[%d][32] = {\n" % len(plane_rows))
    for row in plane_rows:
        out.write("    {\n")
        write_numbers(out, row, "        ")
        out.write("    },\n")
    out.write("};\nconstexpr uint8_t po_wrap_blocks[%d][128] = {\n" % len(blocks))
    for blk in blocks:
        out.write("    {\n")
        write_numbers(out, blk, "        ")
        out.write("    },\n")
    out.write("};\n")


def write_numbers(out, numbers, indent="    "):
    line = indent
    for n in numbers:
        item = "%d," % n
        if len(line) + len(item) + 1 > 100:
            out.write(line.rstrip() + "\n")
            line = indent
        line += item + " "
    if line.strip():
        out.write(line.rstrip() + "\n")


if __name__ == "__main__":
    main()
