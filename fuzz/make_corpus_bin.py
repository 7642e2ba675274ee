#!/usr/bin/env python3
"""Writes the seed files of the bin_read fuzzer (fuzz/corpus/bin_read/) and
the example locale file examples/menu.bin. Run from anywhere; the output is
the same on every run."""

import pathlib
import struct

ROOT = pathlib.Path(__file__).resolve().parent.parent
MAGIC = b"vyn/b0-l"
TEXT_RESOURCE_TYPE = 37


def i32(value):
    return struct.pack("<i", value)


def swap_bit_pairs(data):
    return bytes(((b & 0x55) << 1) | ((b & 0xAA) >> 1) for b in data)


def name(data):
    return i32(len(data)) + data


def text(value):
    units = value.encode("utf-16-le", "surrogatepass")  # lone surrogates too
    return i32(len(units) // 2) + units


def entry(entry_name, entry_text):
    return name(entry_name) + text(entry_text)


def group(group_name, entries, reserved=0):
    return name(group_name) + i32(len(entries)) + i32(reserved) + b"".join(
        entry(n, t) for n, t in entries)


def resource(resource_name, entries, groups):
    """entries: [(name, text)]; groups: [(name, [(name, text)])]."""
    return (MAGIC + i32(TEXT_RESOURCE_TYPE) + i32(1) + name(swap_bit_pairs(resource_name)) +
            i32(1) + i32(len(entries)) + i32(len(groups)) +
            b"".join(entry(n, t) for n, t in entries) +
            b"".join(group(n, e) for n, e in groups))


def menu():
    """The Menu resource of the XML writer's worked example."""
    return resource(b"Menu", [(b"title", "Main menu")],
                    [(b"buttons", [(b"ok", "OK"), (b"cancel", "Cancel")])])


def seeds():
    worked = resource(b"abc", [(b"k", "Hi")], [(b"g", [])])
    assert len(worked) == 61
    empty = resource(b"", [], [])
    assert len(empty) == 32
    # Negative counts and odd reserved values: name_length -3, no loose
    # entries (count -1), two groups, the second with an empty text.
    negative = (MAGIC + i32(TEXT_RESOURCE_TYPE) + i32(7) + i32(-3) + i32(-1) + i32(-1) + i32(2) +
                group(b"", [], reserved=-1) + group(b"x\0y", [(b"", ""), (b"\xe9", "\u00e9\ud83d")]))
    return {
        "worked.bin": worked,
        "empty.bin": empty,
        "negative.bin": negative,
        "trailing.bin": worked + b"\xff" * 7,
        "menu.bin": menu(),
    }


def main():
    corpus = ROOT / "fuzz" / "corpus" / "bin_read"
    corpus.mkdir(parents=True, exist_ok=True)
    for file_name, data in seeds().items():
        (corpus / file_name).write_bytes(data)
    (ROOT / "examples").mkdir(exist_ok=True)
    (ROOT / "examples" / "menu.bin").write_bytes(menu())


if __name__ == "__main__":
    main()
