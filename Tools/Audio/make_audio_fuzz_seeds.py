#!/usr/bin/env python3
"""Writes the audio fuzz targets' checked-in seeds: small sound files, good
and hostile, into Tests/Fixtures/Fuzz/fuzz_{wav,aiff,mp3,webclip}/.

Each seed ends in the control byte the targets read last (0: the target's
own type); the web-clip seeds carry 16 schedule bytes before it.
  make_audio_fuzz_seeds.py [ROOT]
"""
import math
import os
import struct
import subprocess
import sys
import tempfile

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
OUT = os.path.join(ROOT, "Tests", "Fixtures", "Fuzz")


def tone16(frames, channels):
    return b"".join(struct.pack("<h", int(12000 * math.sin(f * 0.1 * (c + 1)))) for f in range(frames)
                    for c in range(channels))


def wav(data, channels=2, bits=16, tag=1, rate=44100, data_size=None, fmt_size=None, extensible=False):
    block = channels * bits // 8
    if extensible:
        fmt = struct.pack("<HHIIHHHHIH14s", 0xFFFE, channels, rate, rate * block, block, bits, 22, bits, 3, tag,
                          b"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71")
    else:
        fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * block, block, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", fmt_size if fmt_size is not None else len(fmt)) + fmt
    body += b"data" + struct.pack("<I", data_size if data_size is not None else len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def extended(rate):
    if rate == "inf":
        return b"\x7f\xff\x80" + b"\x00" * 7
    exponent = 16383 + int(math.floor(math.log2(rate)))
    mantissa = int(rate * 2 ** (63 - (exponent - 16383)))
    return struct.pack(">HQ", exponent, mantissa)


def aiff(data, channels=1, bits=16, rate=44100, offset=0, frames=None):
    block = channels * bits // 8
    comm = struct.pack(">hIh", channels, frames if frames is not None else len(data) // block, bits) + \
        (extended(rate) if rate != "inf" else extended("inf"))
    ssnd = struct.pack(">II", offset, 0) + data
    body = b"AIFF" + b"COMM" + struct.pack(">I", len(comm)) + comm + b"SSND" + struct.pack(">I", len(ssnd)) + ssnd
    return b"FORM" + struct.pack(">I", len(body)) + body


def small_mp3():
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "a.mp3")
        subprocess.run(["ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=0.08:sample_rate=22050", "-c:a", "libmp3lame", "-b:a", "32k",
                        path], check=True)
        with open(path, "rb") as f:
            return f.read()


def write(target, name, data, control=0, schedule=None):
    folder = os.path.join(OUT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data + (schedule or b"") + bytes([control]))


def main():
    pcm = tone16(64, 2)
    wavs = {
        "good16": wav(pcm),
        "data_past_end": wav(pcm, data_size=0x7FFFFFF0),
        "fmt_past_end": wav(pcm, fmt_size=0xFFFFFFF0),
        "extensible24": wav(tone16(96, 2)[:384], bits=24, extensible=True),
        "float32": wav(b"\x00\x00\x80\x3f" * 32, channels=1, bits=32, tag=3),
        "unsigned8": wav(bytes(range(0, 256, 4)), channels=1, bits=8),
        "eight_channels": wav(tone16(16, 8), channels=8),
        "bad_alignment": wav(pcm, channels=3),
    }
    for name, data in wavs.items():
        write("fuzz_wav", name, data)
    mono = tone16(64, 1)
    aiffs = {
        "good16": aiff(mono),
        "rate_inf": aiff(mono, rate="inf"),
        "rate_high": aiff(mono, rate=500000),
        "offset_past": aiff(mono, offset=100000),
        "frames_over": aiff(mono, frames=0xFFFFFFFF),
        "bits24": aiff(tone16(32, 3)[:192], channels=2, bits=24),
    }
    for name, data in aiffs.items():
        write("fuzz_aiff", name, data)
    mp3 = small_mp3()
    write("fuzz_mp3", "small", mp3)
    tag = 0
    if mp3[:3] == b"ID3":
        tag = 10 + ((mp3[6] & 0x7F) << 21 | (mp3[7] & 0x7F) << 14 | (mp3[8] & 0x7F) << 7 | (mp3[9] & 0x7F))
    write("fuzz_mp3", "id3_past_end", b"ID3\x04\x00\x00\x7f\x7f\x7f\x7f" + mp3[tag:])
    write("fuzz_mp3", "bare_frames", mp3[tag:])
    write("fuzz_mp3", "sync_then_junk", b"\xff\xfb\x90\x00" + bytes(300))
    schedule = bytes([0, 1, 2, 0, 0, 3, 1, 0, 9, 0, 1, 1, 0, 2, 0, 1])
    write("fuzz_webclip", "wav_trickle", wavs["good16"], 0, schedule)
    write("fuzz_webclip", "mp3_trickle", mp3, 2, schedule)
    write("fuzz_webclip", "wav_at_once", wavs["extensible24"], 0, bytes([255] * 16))


if __name__ == "__main__":
    main()
