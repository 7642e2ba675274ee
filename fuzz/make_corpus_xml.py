#!/usr/bin/env python3
"""Writes the seed files and dictionaries of the XML fuzzers: xml_build
(fuzz/corpus/xml_build/, fuzz/xml_build.dict), which hands its input to the
builder as UTF-16LE units, so that its seeds are the text after the
byte-order mark; and xml_diff (fuzz/corpus/xml_diff/, fuzz/xml_diff.dict),
whose input is a whole document file in any encoding. Run from anywhere; the
output is the same on every run."""

import pathlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus" / "xml_build"
DIFF_CORPUS = ROOT / "fuzz" / "corpus" / "xml_diff"
DECL = '<?xml version="1.0"?>\r\n'


def units(text):
    return text.encode("utf-16-le", "surrogatepass")  # lone surrogates too


def trans(name, text):
    return f'<trans name="{name}">{text}</trans>\r\n'


def document(root, loose, groups):
    out = DECL + f"<{root}>\r\n"
    if loose:
        out += "<group>\r\n" + "".join(trans(n, t) for n, t in loose) + "</group>\r\n"
    for group_name, entries in groups:
        out += f'<group name="{group_name}">\r\n'
        out += "".join(trans(n, t) for n, t in entries) + "</group>\r\n"
    return out + f"</{root}>\r\n"


SEEDS = {
    # The writer's worked example and its empty Menu document.
    "worked": document("Menu", [("title", "Main menu")],
                       [("buttons", [("ok", "OK"), ("cancel", "Cancel")])]),
    "empty_menu": document("Menu", [], []),
    # Escaped names and texts, as the writer writes them.
    "escapes": document("Menu", [("a&amp;b", "x &lt; y &amp; ]]&gt;")],
                        [("&quot;q&quot;&#9;&#10;&#13;&gt;",
                          [("", ""), ("k", "&#x1F600;&#65;&apos;&#0;&bogus;")])]),
    "blanks": document("Menu", [("lead", "  two blanks"), ("only", " \t\r\n ")], []),
    "empty_names": document("Menu", [], [("", [("", "x")]), ("empty", [])]),
    "wide_units": document("Men\u00fc", [("\u00e9", "\u4e2d\u6587 \ud83d\ude00 \udc00 \u0000")],
                           []),
    "root_group": document("group", [], [("a", [("x", "1")])]),
    "inline_markup": DECL + '<Menu><trans name="a">x<br>y</trans>'
                            '<trans name="b">z<br></trans></Menu>',
    "no_line_end": DECL + "<Menu></Menu>",
    "root_attribute": DECL + '<Menu lang="en"><trans>t</trans></Menu>',
    # Refusals, so that the fuzzer starts near each of them.
    "full_decl": '<?xml version="1.0" encoding="UTF-16" standalone=\'yes\' ?>\r\n<Menu></Menu>',
    "tools": '<?xml version=\'1.0\' encoding=\'utf-16\'?>\n<!-- c -->\n<Menu xmlns="urn:x">\n'
             '  <group name = \'g\' id="1">\n    <trans name="a" />\n    <trans id="2">t</trans>\n'
             '  </group >\n  <group/>\n</Menu>\n<?pi after?>\n',
    "empty_root": "<M/>",
    "text_markup": '<Menu><trans name="a">x<!-- </trans> --><?p?><b/>y</trans></Menu>',
    "bad_decl": '<?xml version="1.0">\r\n<Menu></Menu>',
    "doctype": '<!DOCTYPE Menu>\r\n<Menu></Menu>',
    "cdata": '<Menu><trans name="a"><![CDATA[x]]></trans></Menu>',
    "open_comment": '<Menu><!-- note',
    "bad_end": DECL + '<Menu>\r\n<trans name="a">x</foo>\r\n</Menu>',
    "nested_group": DECL + '<Menu><group name="a"><group name="b"></group></group></Menu>',
    "wide_name": DECL + '<Menu><trans name="&#x20AC;">x</trans></Menu>',
    "comment": DECL + "<Menu><!-- note --></Menu>",
    "cut": DECL + '<Menu>\r\n<group name="a">\r\n<trans name="b">te',
    "after_root": DECL + "<Menu></Menu>\r\n<x>",
    # Units and bytes XML cannot hold, as the writer writes them, and slips.
    "char_elements": document("Menu", [("k", 'a<char code="0000"/>b<char code="D800"/>')],
                              [("\ufffdg", [("x", "<char code='1f' />")])]).replace(
        '<group name="\ufffdg">', '<group name="\ufffdg" name-hex="0167">'),
    "missing_end": DECL + '<Menu><trans name="ok">OK\r\n<trans name="no">x</trans></Menu>',
    "lone_lt": DECL + '<Menu><trans name="k">a < b</trans></Menu>',
}

TOKENS = [
    "<?xml", ' version="1.0"', "?>", "<group>", '<group name="', "</group>",
    '<trans name="', "</trans>", '">', "</", "<", ">", '"', "=", " ", "\r\n",
    "&lt;", "&gt;", "&amp;", "&quot;", "&apos;", "&#", "&#x", ";", "<!--", "Menu",
    "-->", "/>", "'", "\t", "\n", " encoding='UTF-8'", "<!DOCTYPE", "<![CDATA[", "xmlns",
    '<char code="', "</char>", ' name-hex="',
]

# Whole document files for the differential fuzzer, in the encodings read.
DIFF_SEEDS = {
    "worked_utf8": document("Menu", [("title", "Main menu")],
                            [("buttons", [("ok", "OK"), ("cancel", "Cancel")])]).replace(
                                "\r\n", "\n").encode("utf-8"),
    "worked_utf16": b"\xff\xfe" + document("Menu", [], [("b", [("ok", "OK")])]).replace(
        "\r\n", "\n").encode("utf-16-le"),
    "utf16be": b"\xfe\xff" + '<M><trans name="k">v</trans></M>'.encode("utf-16-be"),
    "utf8_mark": b"\xef\xbb\xbf" + '<M><trans name="\u00e9">\u4e2d</trans></M>'.encode(),
    "latin1": '<?xml version="1.0" encoding="ISO-8859-1"?><M><trans name="\xe9">\xff</trans>'
              '</M>'.encode("latin-1"),
    "tools": ('<?xml version=\'1.0\' encoding=\'utf-8\'?>\n<!-- c -->\n<Menu a="b">\n'
              '  <group name = \'g&amp;&#9;\' id="1">\n    <trans name="a" />\n'
              '    <trans id="2">t &lt; &#x1F600;</trans>\n  </group >\n  <group/>\n'
              '<trans>\u00ff</trans></Menu>\n<?pi after?>\n').encode(),
    "refused": '<M><note/></M>'.encode(),
    "nested": '<M><group><group/></group></M>'.encode(),
    "wide_name": '<M><trans name="\u20ac">x</trans></M>'.encode(),
    "char_elements": ('<M><trans name="\ufffd" name-hex="07">a<char code="0000"/>'
                      "<char code='fffe' /><char code=\"D800\"></char></trans></M>").encode(),
    # Declarations that end past the fuzz build's head and first chunk, with
    # the other names of Latin-1 and UTF-8 text after them.
    "latin1_alias": ('<?xml version="1.0"' + " " * 40 + 'encoding="l1"?><M><trans name="\xe9">'
                     '\xc3\xbc\xff</trans></M>').encode("latin-1"),
    "long_decl_utf8": ('<?xml version="1.0" x="\u00e9' + "\n" * 90 + '"?><M><trans name="k">'
                       + "\u4e2d\U0001f600\u00fc" * 12 + '</trans></M>').encode(),
}

DIFF_TOKENS = [
    "<?xml", ' version="1.0"', " encoding='UTF-8'", "?>", "<group>", '<group name="',
    "</group>", '<trans name="', "</trans>", "<trans>", '">', "</", "<", ">", '"', "'", "=",
    " ", "\n", "\t", "/>", "&lt;", "&amp;", "&#", "&#x", ";", "<!--", "-->", "<?", "<!DOCTYPE",
    "<![CDATA[", "xmlns", "xml:", "Menu", "\xef\xbb\xbf", "\xff\xfe", "\xfe\xff",
    '<char code="', "</char>", ' name-hex="',
    " encoding='ISO-8859-1'", " encoding='l1'", " encoding='US-ASCII'", "\xc3\xbc",
]


def dict_entry(token, encode=units):
    return '"' + "".join(f"\\x{b:02x}" for b in encode(token)) + '"'


def raw_bytes(token):
    return token.encode("latin-1")


def main():
    CORPUS.mkdir(parents=True, exist_ok=True)
    for name, text in SEEDS.items():
        (CORPUS / f"{name}.xml").write_bytes(units(text))
    lines = ["# UTF-16LE pieces of the documents the builder reads"]
    lines += [f"{dict_entry(t)}" for t in TOKENS]
    (ROOT / "fuzz" / "xml_build.dict").write_text("\n".join(lines) + "\n")
    DIFF_CORPUS.mkdir(parents=True, exist_ok=True)
    for name, data in DIFF_SEEDS.items():
        (DIFF_CORPUS / f"{name}.xml").write_bytes(data)
    lines = ["# pieces of whole documents, as bytes"]
    lines += [dict_entry(t, raw_bytes) for t in DIFF_TOKENS]
    (ROOT / "fuzz" / "xml_diff.dict").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
