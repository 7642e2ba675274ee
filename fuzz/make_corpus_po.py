#!/usr/bin/env python3
"""Writes the seed files of the po_read fuzzer (fuzz/corpus/po_read/): POs as
p writes them, as gettext's tools and editors re-save them, and a few that
the reader refuses. Run from anywhere; the output is the same on every run."""

import pathlib

OUT = pathlib.Path(__file__).resolve().parent / "corpus" / "po_read"

HEADER = (
    'msgid ""\nmsgstr ""\n'
    '"Project-Id-Version: Menu\\n"\n'
    '"Language: fr\\n"\n'
    '"MIME-Version: 1.0\\n"\n'
    '"Content-Type: text/plain; charset=UTF-8\\n"\n'
    '"Content-Transfer-Encoding: 8bit\\n"\n'
)

SEEDS = {
    "template.po": HEADER + (
        '\nmsgctxt "#1"\nmsgid "header\\n"\n"line two\\n"\nmsgstr ""\n'
        '\nmsgctxt "title"\nmsgid "Main menu"\nmsgstr ""\n'
        '\nmsgctxt "buttons/ok"\nmsgid "OK"\nmsgstr ""\n'
        '\nmsgctxt "buttons/ok#2"\nmsgid "a\\\\u0000b\\\\uD800"\nmsgstr ""\n'
    ),
    "translated.po": HEADER + (
        '\n# translator comment\n#. extracted\n#: file.c:12\n#, fuzzy, c-format\n'
        '#| msgctxt "k"\n#| msgid "old %s"\nmsgctxt "k"\nmsgid "new %s"\nmsgstr "neu %s"\n'
        '\nmsgctxt "g/\\\\u002F\\\\u0023"\nmsgid ""\nmsgstr "\\\\u"\n'
        '\nmsgctxt "e"\nmsgid "\\tTab \\"q\\" \\\\ \\r"\nmsgstr "\\a\\b\\f\\v\\101\\x42"\n'
        '\n#~ msgctxt "gone"\n#~ msgid "x"\n#~ "y"\n#~ msgstr "z"\n'
        '\n#, fuzzy\n#~| msgid "was"\n#~ msgctxt "old"\n#~ msgid "is"\n#~ msgstr "ist"\n'
    ),
    "crlf_bom.po": "\ufeff" + (HEADER + '\nmsgctxt "k"\nmsgid "a"\nmsgstr "b"\n').replace("\n", "\r\n"),
    "wrapped.po": HEADER + (
        '\nmsgctxt "k"\nmsgid ""\n"a long text that a tool "\n"wrapped at "\n"seventy-nine '
        'columns"\nmsgstr ""\n"\u4e2d\u6587 "\n"\u0416"\n'
    ),
    "plural.po": HEADER + '\nmsgid "file"\nmsgid_plural "files"\nmsgstr[0] ""\nmsgstr[1] ""\n',
    "latin1.po": 'msgid ""\nmsgstr "Content-Type: text/plain; charset=ISO-8859-1\\n"\n\nmsgid "caf\xe9"\nmsgstr ""\n',
    "duplicate.po": 'msgctxt "k"\nmsgid "a"\nmsgstr ""\n\nmsgctxt "k"\nmsgid "b"\nmsgstr ""\n',
    "cut.po": HEADER + '\nmsgctxt "k"\nmsgid "a\\',
}

OUT.mkdir(parents=True, exist_ok=True)
for name, text in SEEDS.items():
    data = text.encode("utf-8", "surrogateescape") if isinstance(text, str) else text
    if name == "latin1.po":
        data = text.encode("latin-1")
    (OUT / name).write_bytes(data)
