#!/usr/bin/env python3
"""Writes the seed files of the roundtrip fuzzer (fuzz/corpus/roundtrip/):
locale files whose names and texts hold what the XML needs care with. Uses
the locale-file helpers of make_corpus_bin.py. Run from anywhere; the output
is the same on every run."""

import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from make_corpus_bin import MAGIC, TEXT_RESOURCE_TYPE, group, i32, menu, name, resource  # noqa: E402


def seeds():
    worked = resource(b"abc", [(b"k", "Hi")], [(b"g", [])])
    # Every character that takes a reference, in names and in texts, with
    # blanks at both ends, zero units and surrogates, paired and lone.
    escapes = resource(
        b"Doc", [(b"a&b<c>d\"e\tf\ng\rh", " <&]]> \r\n"), (b"", "")],
        [(b"\x00\x80\xff&amp;", [(b"k", "\0\ud83d\ude00\udc00\ud800x]]]>&lt;")]),
         (b"", [(b"\"", "\t")])])
    # Root names at the edge of what can name the root element.
    edge_names = resource(b">a&<\"\t\r\n/?\xe9", [(b"k", "v")], [])
    cannot = resource(b"ab c=\"v\"", [(b"k", "v")], [(b"g", [])])
    # A root name whose end tag holds "?>", as if it closed an instruction.
    instruction = resource(b"?><\t?a\"&\r\n/", [(b"", "")], [])
    one_byte = resource(b"M", [], [(b"g", [(b"k", "v")])])
    zero_in_name = resource(b"ab\0cd", [(b"k", "v")], [])
    # Negative counts and odd reserved values, normalised on the way back.
    negative = (MAGIC + i32(TEXT_RESOURCE_TYPE) + i32(7) + name(b"\x92\x91") + i32(0) + i32(-1) +
                i32(2) + group(b"g", [], reserved=-1) + group(b"h", [(b"", "")], reserved=3))
    many_groups = resource(b"Many", [], [(bytes([65 + i % 26]), [(b"k", "v")] * (i % 3))
                                         for i in range(40)])
    return {
        "worked.bin": worked,
        "menu.bin": menu(),
        "escapes.bin": escapes,
        "edge_names.bin": edge_names,
        "cannot.bin": cannot,
        "instruction.bin": instruction,
        "one_byte.bin": one_byte,
        "zero_in_name.bin": zero_in_name,
        "negative.bin": negative,
        "trailing.bin": worked + b"\x01\x02\x03",
        "many_groups.bin": many_groups,
    }


def main():
    corpus = HERE / "corpus" / "roundtrip"
    corpus.mkdir(parents=True, exist_ok=True)
    for file_name, data in seeds().items():
        (corpus / file_name).write_bytes(data)


if __name__ == "__main__":
    main()
