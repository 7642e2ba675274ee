"""locale_files.py - locale files read and written by the Python tests
themselves, apart from the converter: a resource is (root, loose, groups),
root and names bytes, texts str (lone surrogates allowed), loose a list of
(name, text), groups a list of (name, [(name, text)])."""

import struct

MAGIC = b"vyn/b0-l"
TEXT_RESOURCE_TYPE = 37


def swapped(data):
    return bytes(((b & 0x55) << 1) | ((b & 0xAA) >> 1) for b in data)


def name_field(data):
    return struct.pack("<i", len(data)) + data


def text_field(text):
    units = text.encode("utf-16-le", "surrogatepass")
    return struct.pack("<i", len(units) // 2) + units


def locale_file(root, loose, groups):
    out = MAGIC + struct.pack("<ii", TEXT_RESOURCE_TYPE, 1) + name_field(swapped(root))
    out += struct.pack("<iii", 1, len(loose), len(groups))
    for name, text in loose:
        out += name_field(name) + text_field(text)
    for group_name, entries in groups:
        out += name_field(group_name) + struct.pack("<ii", len(entries), 0)
        for name, text in entries:
            out += name_field(name) + text_field(text)
    return out


def read_locale(data):
    """(root, loose, groups) of a canonical locale file, or None."""
    try:
        at = 0

        def i32():
            nonlocal at
            (v,) = struct.unpack_from("<i", data, at)
            at += 4
            return v

        def name():
            nonlocal at
            n = i32()
            v = data[at:at + n]
            at += n
            return v

        def text():
            nonlocal at
            n = i32()
            v = data[at:at + 2 * n].decode("utf-16-le", "surrogatepass")
            at += 2 * n
            return v

        if data[:8] != MAGIC:
            return None
        at = 8
        i32(), i32()
        root = swapped(name())
        i32()
        loose_count, group_count = i32(), i32()
        loose = [(name(), text()) for _ in range(loose_count)]
        groups = []
        for _ in range(group_count):
            g = name()
            count = i32()
            i32()
            groups.append((g, [(name(), text()) for _ in range(count)]))
        return root, loose, groups
    except (struct.error, UnicodeDecodeError):
        return None
