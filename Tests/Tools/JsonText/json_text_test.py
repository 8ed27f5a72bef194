#!/usr/bin/env python3
"""The tools' JSON keeps text as text.

Names and string fields written by the serialized-file writer, and file names
inside a web-stream container, are read back through vorna-inspect --json
with Python's json module. Well-formed UTF-8 must come back as the same text;
any other byte comes back as the lone surrogate U+DC00 + byte, so that
str.encode("utf-8", "surrogateescape") recovers the bytes that were written.
Python's own UTF-8 decoder, with the same error handler, is the oracle.

usage: json_text_test.py FIXTURE_TOOL INSPECT BUILD_DATA TOOLS_DIR
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

FIXTURE_TOOL, INSPECT, BUILD_DATA, TOOLS_DIR = sys.argv[1:5]
sys.path.insert(0, TOOLS_DIR)
import make_web_stream_fixtures as web  # noqa: E402

# (what the case is, the bytes written, whether they are well-formed UTF-8)
CASES = [
    ("ASCII", b"Ship transform", True),
    ("ASCII with quote, backslash and controls", b'say "hi"\\\t\n\x01\x1f\x7f', True),
    ("two-byte characters", "Grüße, Ærø".encode(), True),
    ("three-byte characters", "東京 €".encode(), True),
    ("four-byte characters", "𝄞 𠜎".encode(), True),
    ("an emoji above U+FFFF", "flag 🚩 done".encode(), True),
    ("the highest code point", "\U0010ffff".encode(), True),
    ("an empty string", b"", True),
    ("a zero byte", b"before\x00after", True),
    ("a lone continuation byte", b"a\x80b", False),
    ("a continuation byte at the end", b"end\xbf", False),
    ("an overlong two-byte form", b"\xc0\xaf", False),
    ("an overlong three-byte form", b"\xe0\x80\xaf", False),
    ("an overlong four-byte form", b"\xf0\x80\x80\xaf", False),
    ("a cut two-byte sequence", b"cut \xc3", False),
    ("a cut three-byte sequence", b"cut \xe6\x9d", False),
    ("a cut four-byte sequence before ASCII", b"\xf0\x9f\x9a x", False),
    ("an encoded surrogate", b"\xed\xa0\x80", False),
    ("a code point past U+10FFFF", b"\xf4\x90\x80\x80", False),
    ("bytes that never start a sequence", b"\xfe\xff\xf5", False),
    ("Latin-1 text", "café".encode("latin-1"), False),
    ("valid text around a bad byte", "é".encode() + b"\xff" + "東".encode(), False),
]


def expected_text(raw):
    """What a reader must get: the oracle's decoding with surrogateescape."""
    return raw.decode("utf-8", "surrogateescape")


def run(*command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (command[0], result.returncode,
                                                     result.stderr.decode("utf-8", "replace")))
    return result.stdout


class JsonText(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def check(self, label, raw, well_formed, value):
        with self.subTest(label):
            self.assertIsInstance(value, str)
            self.assertEqual(value, expected_text(raw))
            self.assertEqual(value.encode("utf-8", "surrogateescape"), raw)
            if well_formed:
                # Text a JSON reader can use as it is.
                self.assertEqual(value, raw.decode("utf-8"))
            else:
                self.assertTrue(any(0xDC80 <= ord(c) <= 0xDCFF for c in value))

    def test_names_and_string_fields_of_a_serialized_file(self):
        path = os.path.join(self.scratch.name, "texts")
        run(FIXTURE_TOOL, path, *[raw.hex() for _, raw, _ in CASES])
        output = run(INSPECT, "--json", path)
        # The whole document is strict JSON (no raw control characters) in
        # well-formed UTF-8: a byte the writer copied raw fails the decode.
        inspected = json.loads(output.decode("utf-8"), strict=True)
        scripts = {}
        names = []
        for entry in inspected["objects"]:
            value = entry["value"]
            if entry["classId"] == 49:
                scripts[value["m_Name"]] = value["m_Script"]
            elif entry["classId"] == 1:
                names.append(value["m_Name"])
        expected_names = [raw for _, raw, _ in CASES if b"\0" not in raw]
        self.assertEqual(len(names), len(expected_names))
        for i, (label, raw, well_formed) in enumerate(CASES):
            self.check("script: " + label, raw, well_formed, scripts["text%d" % i])
        for raw, name in zip(expected_names, names):
            label = next(label for label, r, _ in CASES if r == raw)
            self.check("name: " + label, raw, next(w for _, r, w in CASES if r == raw), name)

    def test_file_names_inside_a_web_stream_container(self):
        cases = [(label, raw, ok) for label, raw, ok in CASES if raw and b"\0" not in raw]
        entries = []
        body = bytearray()
        directory = web.directory_bytes([(raw, 0, 0) for _, raw, _ in cases])
        for _, raw, _ in cases:
            entries.append((raw, len(directory) + len(body), 4))
            body += b"data"
        payload = web.directory_bytes(entries) + bytes(body)
        path = os.path.join(self.scratch.name, "names.vweb")
        with open(path, "wb") as out:
            out.write(web.build_container(b"VornaRaw", 3, payload))
        inspected = json.loads(run(INSPECT, "--json", path).decode("utf-8"), strict=True)
        self.assertEqual(len(inspected["files"]), len(cases))
        for (label, raw, ok), entry in zip(cases, inspected["files"]):
            self.check("container file: " + label, raw, ok, entry["name"])

    def test_the_builders_fields_are_strict_json(self):
        fields = json.loads(run(BUILD_DATA, "--fields", "TextAsset").decode("utf-8"), strict=True)
        self.assertEqual(fields["m_Name"], "")
        self.assertEqual(fields["m_Script"], "")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
