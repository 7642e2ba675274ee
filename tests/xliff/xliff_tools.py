#!/usr/bin/python3
"""What translators' tools make of p's XLIFF, for the XLIFF tests.

    xliff_tools.py <file>...

For each file F it writes F.lxml (lxml's parse and save) and, for XLIFF
1.2, F.ttk (Translate Toolkit's load and save) and F.units: one line per
trans-unit as Translate Toolkit reads it, tab-separated: fuzzy (0/1),
obsolete (0/1, inside a group translate="no"), the source and the target in
hex of their UTF-8 ("-" for none). On standard output it prints one line per
fault of the structure the schemas do not check: a unit id given twice in a
file, an inline unit element for a character XML can hold.
"""
import sys

from lxml import etree

NS12 = "urn:oasis:names:tc:xliff:document:1.2"
NS20 = "urn:oasis:names:tc:xliff:document:2.0"


def holdable(c):
    return c in (9, 10, 13) or 0x20 <= c <= 0xD7FF or 0xE000 <= c <= 0xFFFD or c >= 0x10000


def check(path, tree):
    root = tree.getroot()
    ns = NS20 if root.tag == "{%s}xliff" % NS20 else NS12
    unit = "unit" if ns == NS20 else "trans-unit"
    for f in root.iter("{%s}file" % ns):
        seen = set()
        for u in f.iter("{%s}%s" % (ns, unit)):
            i = u.get("id")
            if i in seen:
                print("%s: the unit id %r stands twice in a file" % (path, i))
            seen.add(i)
    if ns == NS20:
        for cp in root.iter("{%s}cp" % ns):
            if holdable(int(cp.get("hex"), 16)):
                print("%s: <cp hex=%r/> stands for a character XML holds" % (path, cp.get("hex")))
    else:
        for ph in root.iter("{%s}ph" % ns):
            if ph.get("ctype") == "x-kestrane-unit" and holdable(int(ph.text[2:], 16)):
                print("%s: a placeholder of %r, which XML holds" % (path, ph.text))


def hexed(text):
    return "-" if text is None else (text.encode("utf-8", "surrogatepass").hex() or "")


def main():
    from translate.storage import xliff

    for path in sys.argv[1:]:
        tree = etree.parse(path)
        check(path, tree)
        tree.write(path + ".lxml", xml_declaration=True, encoding="UTF-8")
        if tree.getroot().tag != "{%s}xliff" % NS12:
            continue
        store = xliff.xlifffile.parsefile(path)
        with open(path + ".units", "w") as out:
            for u in store.units:
                group = u.xmlelement.getparent()
                obsolete = group is not None and group.get("translate") == "no"
                target = u.target if u.getlanguageNode(lang=None, index=1) is not None else None
                out.write("%d\t%d\t%s\t%s\n" % (u.isfuzzy(), obsolete, hexed(u.source), hexed(target)))
        store.savefile(path + ".ttk")


main()
