#!/usr/bin/env python3
"""Makes the audio decoders' fixtures and their oracles into OUTDIR.

Every sound is a 0.5 s tone (440 Hz, and 660 Hz in the second channel).
Beside each file go the independent decodes the tests compare against:
  NAME.sox.f32     sox's float decode of a WAV or AIFF file (raw f32le)
  NAME.mpg123.f32  the mpg123 program's gapless float decode of an MP3
  NAME.ffmpeg.f32  ffmpeg's float decode of an MP3
and list.txt names each fixture with its rate and channel count.
"""
import os
import subprocess
import sys

RATE = 44100


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def tone_args(channels):
    return ["synth", "0.5", "sine", "440"] + (["sine", "660"] if channels == 2 else [])


def sox_fixture(out, name, channels, options, file_type=None):
    path = os.path.join(out, name)
    run("sox", "-D", "-n", "-r", str(RATE), "-c", str(channels), *options,
        *(["-t", file_type] if file_type else []), path, *tone_args(channels), "vol", "0.8")
    run("sox", "-D", path, "-t", "f32", "-e", "floating-point", path + ".sox.f32")
    return name


def mp3_fixture(out, name, channels, options):
    path = os.path.join(out, name)
    sources = ["-f", "lavfi", "-i", f"sine=frequency=440:duration=0.5:sample_rate={RATE}"]
    if channels == 2:
        sources += ["-f", "lavfi", "-i", f"sine=frequency=660:duration=0.5:sample_rate={RATE}",
                    "-filter_complex", "[0:a][1:a]amerge=inputs=2"]
    run("ffmpeg", "-y", "-loglevel", "error", *sources, "-ac", str(channels), "-c:a", "libmp3lame", *options, path)
    with open(path + ".mpg123.f32", "wb") as decoded:
        subprocess.run(["mpg123", "-q", "-e", "f32", "-s", path], check=True, stdout=decoded,
                       stderr=subprocess.DEVNULL)
    run("ffmpeg", "-y", "-loglevel", "error", "-i", path, "-f", "f32le", "-acodec", "pcm_f32le", path + ".ffmpeg.f32")
    return name


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rows = []
    for channels in (1, 2):
        suffix = "mono" if channels == 1 else "stereo"
        # WAV: integer 8 (unsigned), 16, 24 and 32 bits, float 32, in the
        # plain format record and in the extensible one.
        for bits, encoding in ((8, "unsigned-integer"), (16, "signed-integer"), (24, "signed-integer"),
                               (32, "signed-integer"), (32, "floating-point")):
            kind = "f" if encoding == "floating-point" else "i"
            rows.append(sox_fixture(out, f"wav_{kind}{bits}_{suffix}.wav", channels,
                                    ["-b", str(bits), "-e", encoding], "wavpcm"))
            rows.append(sox_fixture(out, f"wavx_{kind}{bits}_{suffix}.wav", channels,
                                    ["-b", str(bits), "-e", encoding], "wav"))
        # AIFF: integer 8, 16, 24 and 32 bits; AIFF-C float 32.
        for bits in (8, 16, 24, 32):
            rows.append(sox_fixture(out, f"aiff_i{bits}_{suffix}.aiff", channels,
                                    ["-b", str(bits), "-e", "signed-integer"], "aiff"))
        rows.append(sox_fixture(out, f"aifc_f32_{suffix}.aifc", channels, ["-b", "32", "-e", "floating-point"],
                                "aifc"))
        rows.append(mp3_fixture(out, f"mp3_cbr_{suffix}.mp3", channels, ["-b:a", "128k"]))
        rows.append(mp3_fixture(out, f"mp3_vbr_{suffix}.mp3", channels, ["-q:a", "4"]))
    # Bare MPEG frames: no ID3 tag, no info frame (a stream some servers send).
    bare = os.path.join(out, "mp3_bare_stereo.mp3")
    run("ffmpeg", "-y", "-loglevel", "error", "-i", os.path.join(out, "mp3_cbr_stereo.mp3"), "-c:a", "copy",
        "-id3v2_version", "0", "-write_xing", "0", bare)
    with open(os.path.join(out, "list.txt"), "w") as listing:
        for name in rows:
            channels = 1 if "mono" in name else 2
            listing.write(f"{name} {RATE} {channels}\n")


if __name__ == "__main__":
    main()
