#!/usr/bin/env python3
"""Writes the seed files of the xml_build fuzzer (fuzz/corpus/xml_build/) and
its dictionary (fuzz/xml_build.dict). The fuzzer hands its input to the
builder as UTF-16LE units, so the seeds are the text after the byte-order
mark. Run from anywhere; the output is the same on every run."""

import pathlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus" / "xml_build"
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
    "bad_decl": '<?xml version="1.0" encoding="UTF-16"?>\r\n<Menu></Menu>',
    "bad_end": DECL + '<Menu>\r\n<trans name="a">x</foo>\r\n</Menu>',
    "nested_group": DECL + '<Menu><group name="a"><group name="b"></group></group></Menu>',
    "wide_name": DECL + '<Menu><trans name="&#x20AC;">x</trans></Menu>',
    "comment": DECL + "<Menu><!-- note --></Menu>",
    "cut": DECL + '<Menu>\r\n<group name="a">\r\n<trans name="b">te',
    "after_root": DECL + "<Menu></Menu>\r\n<x>",
}

TOKENS = [
    "<?xml", ' version="1.0"', "?>", "<group>", '<group name="', "</group>",
    '<trans name="', "</trans>", '">', "</", "<", ">", '"', "=", " ", "\r\n",
    "&lt;", "&gt;", "&amp;", "&quot;", "&apos;", "&#", "&#x", ";", "<!--", "Menu",
]


def dict_entry(token):
    return '"' + "".join(f"\\x{b:02x}" for b in units(token)) + '"'


def main():
    CORPUS.mkdir(parents=True, exist_ok=True)
    for name, text in SEEDS.items():
        (CORPUS / f"{name}.xml").write_bytes(units(text))
    lines = ["# UTF-16LE pieces of the documents the builder reads"]
    lines += [f"{dict_entry(t)}" for t in TOKENS]
    (ROOT / "fuzz" / "xml_build.dict").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
