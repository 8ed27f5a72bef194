#!/usr/bin/env python3
"""Writes the web-stream container fixtures and a C++ table describing them.

    make_web_stream_fixtures.py OUTDIR
        writes every fixture into OUTDIR and OUTDIR/WebStreamFixtures.inc, the
        table the tests read their expectations from, and
        OUTDIR/web_tiny_payload_cuts.bin, web_tiny cut at every payload length.
    make_web_stream_fixtures.py --pack OUT SIGNATURE VERSION NAME=PATH...
        packs the given files into one container (the bundle tests pack
        serialized files that the C++ writer made).

The containers are built here from the format alone, with Python's lzma
(FORMAT_ALONE) and zlib.crc32, so that the decoder is checked against code
that shares nothing with it. A second, tiny LZMA encoder below writes
literal-only streams without an end marker, which liblzma's "alone" encoder
never produces; every stream is decoded again with Python's lzma before it
is written.
"""
import lzma
import os
import struct
import sys
import zlib

BLOCK = 102400


# --- A literal-only LZMA encoder (no end marker) -----------------------------

class _RangeEncoder:
    def __init__(self):
        self.low = 0
        self.range = 0xFFFFFFFF
        self.cache = 0
        self.cache_size = 1
        self.out = bytearray()

    def _shift_low(self):
        if (self.low & 0xFFFFFFFF) < 0xFF000000 or (self.low >> 32) != 0:
            carry = self.low >> 32
            temp = self.cache
            while True:
                self.out.append((temp + carry) & 0xFF)
                temp = 0xFF
                self.cache_size -= 1
                if self.cache_size == 0:
                    break
            self.cache = (self.low >> 24) & 0xFF
        self.cache_size += 1
        self.low = (self.low & 0x00FFFFFF) << 8

    def bit(self, probs, index, bit):
        p = probs[index]
        bound = (self.range >> 11) * p
        if bit == 0:
            self.range = bound
            probs[index] = p + ((2048 - p) >> 5)
        else:
            self.low += bound
            self.range -= bound
            probs[index] = p - (p >> 5)
        while self.range < (1 << 24):
            self.range = (self.range << 8) & 0xFFFFFFFF
            self._shift_low()

    def flush(self):
        for _ in range(5):
            self._shift_low()


def lzma_alone_without_marker(data, dict_size=1 << 16):
    """An LZMA "alone" stream (lc 3, lp 0, pb 2) that codes every byte as a
    literal and ends without an end marker; the header holds the size."""
    lc, lp, pb = 3, 0, 2
    rc = _RangeEncoder()
    is_match = [1024] * (12 << 4)
    literal = [1024] * (0x300 << (lc + lp))
    previous = 0
    for position, byte in enumerate(data):
        rc.bit(is_match, position & ((1 << pb) - 1), 0)  # state stays 0
        base = 0x300 * (previous >> (8 - lc))
        symbol = 1
        for i in range(7, -1, -1):
            b = (byte >> i) & 1
            rc.bit(literal, base + symbol, b)
            symbol = (symbol << 1) | b
        previous = byte
    rc.flush()
    props = bytes([(pb * 5 + lp) * 9 + lc]) + struct.pack("<I", dict_size)
    return props + struct.pack("<Q", len(data)) + bytes(rc.out)


def lzma_alone_with_marker(data, preset=6):
    """Python's "alone" stream (end marker, size unknown) with the real size
    patched into the header, which is what the container stores."""
    stream = bytearray(lzma.compress(data, format=lzma.FORMAT_ALONE, preset=preset))
    stream[5:13] = struct.pack("<Q", len(data))
    return bytes(stream)


def check_stream(stream, data):
    # liblzma decodes a known-size stream with or without the end marker.
    decoded = lzma.LZMADecompressor(format=lzma.FORMAT_ALONE).decompress(stream)
    if decoded != data:
        raise SystemExit("make_web_stream_fixtures: an LZMA stream does not decode back")


# --- Containers ---------------------------------------------------------------

def u32(value):
    return struct.pack(">I", value & 0xFFFFFFFF)


def directory_bytes(entries):
    out = bytearray(u32(len(entries)))
    for name, offset, size in entries:
        out += name + b"\0" + u32(offset) + u32(size)
    return bytes(out)


def layout_payload(files, align=4):
    """Directory first, then each file at the next aligned offset. Returns
    (payload, [(name, offset, size)], [file end offsets])."""
    placeholder = directory_bytes([(n.encode(), 0, 0) for n, _ in files])
    offset = len(placeholder)
    entries = []
    body = bytearray()
    for name, content in files:
        while (offset + len(body)) % align:
            body.append(0)
        entries.append((name.encode(), offset + len(body), len(content)))
        body += content
    directory = directory_bytes(entries)
    assert len(directory) == len(placeholder)
    return directory + bytes(body), entries


def header_bytes(signature, version, levels_before, levels, complete_size, header_size):
    out = bytearray(signature + b"\0")
    out += u32(version)
    out += b"3.5.0\0"          # the two version texts, kept but not read
    out += b"vorna-1.0.0\0"
    out += u32(0x1234)          # the stored value
    out += u32(header_size)
    out += u32(levels_before)
    out += u32(len(levels))
    for compressed_end, uncompressed_end in levels:
        out += u32(compressed_end) + u32(uncompressed_end)
    if version >= 2:
        out += u32(complete_size)
    if version >= 3:
        out += u32(0)
    return bytes(out)


def build_container(signature, version, payload, levels_before=1, levels=None, marker=True,
                    complete_size=None, header_padding=0):
    """A whole container around payload. levels: list of uncompressed ends
    (the compressed end is written as the stored payload's length)."""
    if signature == b"VornaWeb":
        stream = lzma_alone_with_marker(payload) if marker else lzma_alone_without_marker(payload)
        check_stream(stream, payload)
    else:
        stream = payload
    ends = levels if levels is not None else [len(payload)]
    pairs = [(len(stream), end) for end in ends]
    probe = header_bytes(signature, version, levels_before, pairs, 0, 0)
    header_size = len(probe) + header_padding
    size = header_size + len(stream) if complete_size is None else complete_size
    header = header_bytes(signature, version, levels_before, pairs, size, header_size)
    return header + b"\0" * header_padding + stream


# --- Content ------------------------------------------------------------------

WORDS = [b"vorna", b"mesh", b"shader", b"level", b"bundle", b"texture", b"the", b"a", b"of",
         b"transform", b"camera", b"light", b"0.5", b"1024", b"\n", b"m_Name", b"{", b"}"]


def text(size, seed):
    """Deterministic text that compresses about as well as asset data."""
    out = bytearray()
    state = seed & 0xFFFFFFFF or 1
    while len(out) < size:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out += WORDS[(state >> 8) % len(WORDS)] + (b" " if state & 1 else b"")
        if state % 97 == 0:
            out += bytes([(state >> 16) & 0xFF])
    return bytes(out[:size])


def standard_files():
    return [("level0", text(3000, 1)), ("sharedassets0.assets", text(9000, 2)),
            ("Textures/atlas.res", text(500, 3))]


def tiny_files():
    return [("level0", text(40, 21)), ("empty", b""), ("tiny.assets", text(61, 22))]


def big_files():
    # Files that cross several 102,400-byte blocks and the 128 KiB chunks.
    return [("level0", text(150000, 11)), ("level1", text(70000, 12)),
            ("big.assets", text(260000, 13))]


# --- The fixture set ----------------------------------------------------------

class Fixture:
    def __init__(self, name, data, signature, version, levels_before, levels, complete_size,
                 payload_size, entries, contents, error="", note=""):
        self.name = name
        self.data = data
        self.signature = signature
        self.version = version
        self.levels_before = levels_before
        self.levels = levels
        self.complete_size = complete_size
        self.payload_size = payload_size
        self.entries = entries
        self.contents = contents
        self.error = error
        self.note = note


def parse_levels(data, version):
    """Reads back what build_container wrote (for the table)."""
    pos = data.index(b"\0") + 1
    pos += 4
    pos = data.index(b"\0", pos) + 1
    pos = data.index(b"\0", pos) + 1
    pos += 4
    header_size, before, count = struct.unpack(">III", data[pos:pos + 12])
    pos += 12
    levels = [struct.unpack(">II", data[pos + 8 * i:pos + 8 * i + 8]) for i in range(count)]
    pos += 8 * count
    complete = struct.unpack(">I", data[pos:pos + 4])[0] if version >= 2 else 0
    return header_size, before, levels, complete


def fixture(name, signature, version, files=None, payload=None, entries=None, error="", note="",
            **options):
    if payload is None:
        payload, entries = layout_payload(files)
    data = build_container(signature, version, payload, **options)
    _, before, levels, complete = parse_levels(data, version)
    contents = [payload[offset:offset + size] for _, offset, size in entries]
    return Fixture(name, data, signature.decode(), version, before, levels, complete, len(payload),
                   entries, contents, error, note)


def raw_directory_payload(entries, total):
    """A payload whose directory is given verbatim (offsets may be hostile)."""
    directory = directory_bytes(entries)
    return directory + text(max(0, total - len(directory)), 7)


def all_fixtures():
    fixtures = []
    for version in (0, 1, 2, 3):
        fixtures.append(fixture("web_v%d" % version, b"VornaWeb", version, standard_files(),
                                note="LZMA with end marker"))
        fixtures.append(fixture("raw_v%d" % version, b"VornaRaw", version, standard_files()))
    fixtures.append(fixture("web_nomarker", b"VornaWeb", 3, standard_files(), marker=False,
                            note="LZMA without end marker"))
    payload, entries = layout_payload(big_files())
    level_ends = [entries[0][1] + entries[0][2], entries[1][1] + entries[1][2], len(payload)]
    fixtures.append(fixture("web_big", b"VornaWeb", 3, payload=payload, entries=entries,
                            levels=level_ends, levels_before=2, note="three levels, many blocks"))
    fixtures.append(fixture("raw_big", b"VornaRaw", 3, payload=payload, entries=entries,
                            levels=level_ends, levels_before=2))
    fixtures.append(fixture("raw_v1_big", b"VornaRaw", 1, payload=payload, entries=entries,
                            levels=level_ends, levels_before=1))
    fixtures.append(fixture("web_big_nomarker", b"VornaWeb", 2, payload=payload, entries=entries,
                            marker=False))

    # Names that extraction must refuse, or put into sub-folders.
    fixtures.append(fixture("raw_subfolders", b"VornaRaw", 3,
                            [("a/b/c.txt", b"deep"), ("a/top.txt", b"top"), ("./dot.txt", b"dot")]))
    fixtures.append(fixture("raw_absolute_name", b"VornaRaw", 3, [("ok.txt", b"ok"), ("/tmp/evil.txt", b"x")]))
    fixtures.append(fixture("raw_dotdot_name", b"VornaRaw", 3, [("ok.txt", b"ok"), ("a/../../evil.txt", b"x")]))

    # Directory entries at and past the payload's end.
    body = 64
    entries_end = [(b"tail", 0, 0)]
    probe = len(directory_bytes([(b"first", 0, 0), (b"tail", 0, 0)]))
    total = probe + body
    entries_ok = [(b"first", probe, body), (b"tail", total, 0)]
    fixtures.append(fixture("raw_entry_at_end", b"VornaRaw", 3, payload=raw_directory_payload(entries_ok, total),
                            entries=entries_ok, note="size-0 entry at the payload's end"))
    entries_past = [(b"first", probe, body + 1), (b"tail", total, 0)]
    fixtures.append(fixture("raw_entry_past_end", b"VornaRaw", 3, payload=raw_directory_payload(entries_past, total),
                            entries=[], error="Invalid Vorna Web File (Can't read Directory)."))
    # The end wraps to 16, inside the payload: only an end taken wider than
    # 32 bits sees that it lies past the payload.
    entries_wrap = [(b"first", 0xFFFFFFF0, 0x20), (b"tail", total, 0)]
    fixtures.append(fixture("raw_entry_wraps", b"VornaRaw", 3, payload=raw_directory_payload(entries_wrap, total),
                            entries=[], error="Invalid Vorna Web File (Can't read Directory)."))
    fixtures.append(fixture("web_entry_wraps", b"VornaWeb", 3, payload=raw_directory_payload(entries_wrap, total),
                            entries=[], error="Invalid Vorna Web File (Can't read Directory)."))
    directory_too_long = u32(5000) + b"n" * 200000
    fixtures.append(fixture("raw_directory_too_long", b"VornaRaw", 3, payload=directory_too_long, entries=[],
                            error="Invalid Vorna Web File (Can't read Directory)."))

    # Containers small enough to cut at every byte and to flip byte by byte.
    payload, entries = layout_payload(tiny_files())
    tiny_levels = [entries[0][1] + entries[0][2], len(payload)]
    fixtures.append(fixture("raw_tiny", b"VornaRaw", 3, payload=payload, entries=entries, levels=tiny_levels,
                            note="two levels, an empty file"))
    fixtures.append(fixture("web_tiny", b"VornaWeb", 3, payload=payload, entries=entries, levels=tiny_levels,
                            note="two levels, an empty file"))

    # Length faults.
    good = fixture("raw_v3", b"VornaRaw", 3, standard_files())
    fixtures.append(fixture("raw_complete_too_big", b"VornaRaw", 3, standard_files(),
                            complete_size=len(good.data) + 10, entries=[], error="Bad file length."))
    fixtures.append(fixture("raw_complete_too_small", b"VornaRaw", 3, standard_files(),
                            complete_size=len(good.data) - 10, entries=[], error="Bad file length."))
    fixtures.append(fixture("raw_complete_below_header", b"VornaRaw", 2, standard_files(), complete_size=8,
                            entries=[], error="Bad file length."))

    # LZMA faults: a declared size beyond what the stream holds, a short
    # LZMA header, rejected properties and a broken range-coder start.
    payload, entries = layout_payload(standard_files())
    short_stream = bytearray(lzma_alone_with_marker(payload))
    short_stream[5:13] = struct.pack("<Q", len(payload) + 100)
    fixtures.append(raw_stream_fixture("web_output_short", 3, bytes(short_stream), len(payload) + 100,
                                       "Bad file length."))
    fixtures.append(raw_stream_fixture("web_lzma_header_12", 3, lzma_alone_with_marker(payload)[:12], 10,
                                       "Invalid Vorna Web File (LZMA header to short, got 12, needed 13)."))
    bad_props = bytearray(lzma_alone_with_marker(payload))
    bad_props[0] = 225
    fixtures.append(raw_stream_fixture("web_bad_props", 3, bytes(bad_props), len(payload),
                                       "Invalid Vorna Web File (Couldn't Decode LZMA Header, Error 4, props: "
                                       "e1%02x%02x%02x%02x)" % tuple(bad_props[1:5])))
    # A window of 1 GiB for a payload that claims 1 GiB: refused, not granted.
    huge = bytearray(lzma_alone_with_marker(payload))
    huge[1:5] = struct.pack("<I", 1 << 30)
    huge[5:13] = struct.pack("<Q", 1 << 30)
    fixtures.append(raw_stream_fixture("web_huge_dictionary", 3, bytes(huge), 1 << 30,
                                       "Invalid Vorna Web File (Couldn't Decode LZMA Header, Error 4, props: "
                                       "%02x00000040)" % huge[0]))
    broken = bytearray(lzma_alone_with_marker(payload))
    broken[13] = 0x55  # the range coder's first byte must be 0
    fixtures.append(raw_stream_fixture("web_broken_data", 3, bytes(broken), len(payload),
                                       "Invalid Vorna Web File (Decompression Failure)."))
    return fixtures


def tiny_payload_cuts():
    """For every length of web_tiny's decompressed payload, from 0 to whole, a
    "VornaWeb" container over that prefix whose sizes agree with it: complete
    file size, level ends (cut to the prefix) and the LZMA header's size. The
    directory is kept as it was, so a short prefix ends inside the directory
    or inside a file that the directory lists. Written as a sequence of
    (u32 big-endian length, container)."""
    payload, entries = layout_payload(tiny_files())
    level_ends = [entries[0][1] + entries[0][2], len(payload)]
    out = bytearray()
    for length in range(len(payload) + 1):
        cut = payload[:length]
        levels = [min(end, length) for end in level_ends]
        container = build_container(b"VornaWeb", 3, cut, levels=levels)
        out += u32(len(container)) + container
    return bytes(out)


def raw_stream_fixture(name, version, stream, payload_size, error):
    """A "VornaWeb" container around a stream given byte for byte."""
    probe = header_bytes(b"VornaWeb", version, 1, [(len(stream), payload_size)], 0, 0)
    header = header_bytes(b"VornaWeb", version, 1, [(len(stream), payload_size)], len(probe) + len(stream),
                          len(probe))
    data = header + stream
    _, before, levels, complete = parse_levels(data, version)
    return Fixture(name, data, "VornaWeb", version, before, levels, complete, payload_size, [], [], error)


def cpp_string(value):
    out = '"'
    for byte in value.encode() if isinstance(value, str) else value:
        ch = chr(byte)
        if ch in '"\\':
            out += "\\" + ch
        elif 32 <= byte < 127:
            out += ch
        else:
            out += '\\%03o' % byte
    return out + '"'


def write_table(fixtures, path):
    lines = ["// Written by Tools/make_web_stream_fixtures.py; do not edit.", ""]
    for f in fixtures:
        files = ", ".join("{%s, %d, %d, 0x%08xu}" % (cpp_string(n), o, s, zlib.crc32(c))
                          for (n, o, s), c in zip(f.entries, f.contents))
        levels = ", ".join("{%d, %d}" % pair for pair in f.levels)
        crc = 0
        for c in f.contents:
            crc = zlib.crc32(c, crc)
        lines.append("{%s, %s, %d, %d, {%s}, %d, %d, %d, {%s}, 0x%08xu, %s}," % (
            cpp_string(f.name), cpp_string(f.signature), f.version, f.levels_before, levels,
            f.complete_size, len(f.data), f.payload_size, files, crc, cpp_string(f.error)))
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def pack(out_path, signature, version, specs):
    files = []
    for spec in specs:
        name, _, path = spec.partition("=")
        with open(path, "rb") as f:
            files.append((name, f.read()))
    payload, _ = layout_payload(files)
    with open(out_path, "wb") as f:
        f.write(build_container(signature.encode(), int(version), payload))


def main(argv):
    if len(argv) >= 5 and argv[1] == "--pack":
        pack(argv[2], argv[3], argv[4], argv[5:])
        return 0
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    out_dir = argv[1]
    os.makedirs(out_dir, exist_ok=True)
    fixtures = all_fixtures()
    for f in fixtures:
        with open(os.path.join(out_dir, f.name + ".vweb"), "wb") as out:
            out.write(f.data)
    with open(os.path.join(out_dir, "html.vweb"), "wb") as out:
        out.write(b"<html><body>not a container</body></html>")
    with open(os.path.join(out_dir, "web_tiny_payload_cuts.bin"), "wb") as out:
        out.write(tiny_payload_cuts())
    write_table(fixtures, os.path.join(out_dir, "WebStreamFixtures.inc"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
