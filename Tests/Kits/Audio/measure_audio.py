#!/usr/bin/python3
"""Measures a 32-bit float stereo WAV file for the audio kit's tests.

The oracle of the render tests: it reads the file with its own parser (not
the kit's) and numpy, and prints one "name value..." line per measurement.

Usage: measure_audio.py FILE [--skip FROM TO] [--from FRAME] [--to FRAME] [--sine HZ GAIN_LEFT GAIN_RIGHT]
  --skip drops the frames [FROM, TO) first (a pause's silence); the others
  count in what is left.
  frames N                 frames in the data chunk
  rms_db L R               RMS level per channel in dBFS ("-inf" for digital silence)
  peak_hz L R              FFT peak per channel (Hann window, parabolic interpolation
                           on the log magnitude); 0 for a silent channel
  first_nonzero F          first frame with a non-zero sample in either channel (-1: none)
  last_nonzero F           last such frame (-1: none)
  residual_db D            with --sine: RMS of the difference from GAIN * sin(2 pi HZ n / 44100)
                           (n counted from --from), relative to the reference's RMS
"""
import struct
import sys

import numpy


def read_float_wav(path):
    with open(path, "rb") as handle:
        data = handle.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit(f"{path}: not a RIFF WAVE file")
    offset = 12
    channels = rate = None
    samples = None
    while offset + 8 <= len(data):
        chunk, size = struct.unpack_from("<4sI", data, offset)
        body = data[offset + 8 : offset + 8 + size]
        if chunk == b"fmt ":
            tag, channels, rate, _, _, bits = struct.unpack_from("<HHIIHH", body)
            if tag != 3 or bits != 32:
                raise SystemExit(f"{path}: format tag {tag}, {bits} bits; expected 32-bit float")
        elif chunk == b"data":
            samples = numpy.frombuffer(body, dtype="<f4")
        offset += 8 + size + (size & 1)
    if channels is None or samples is None:
        raise SystemExit(f"{path}: no fmt or data chunk")
    return rate, samples.reshape(-1, channels).astype(numpy.float64)


def rms_db(channel):
    rms = numpy.sqrt(numpy.mean(channel * channel)) if len(channel) else 0.0
    return 20.0 * numpy.log10(rms) if rms > 0 else float("-inf")


def peak_hz(channel, rate):
    if not numpy.any(channel):
        return 0.0
    window = numpy.hanning(len(channel))
    spectrum = numpy.abs(numpy.fft.rfft(channel * window))
    k = int(numpy.argmax(spectrum[1:-1])) + 1
    a, b, c = numpy.log(spectrum[k - 1 : k + 2] + 1e-300)
    shift = 0.5 * (a - c) / (a - 2 * b + c)
    return (k + shift) * rate / len(channel)


def main(argv):
    path = argv[1]
    start, end, sine, skip = 0, None, None, None
    i = 2
    while i < len(argv):
        if argv[i] == "--from":
            start = int(argv[i + 1])
            i += 2
        elif argv[i] == "--to":
            end = int(argv[i + 1])
            i += 2
        elif argv[i] == "--skip":
            skip = (int(argv[i + 1]), int(argv[i + 2]))
            i += 3
        elif argv[i] == "--sine":
            sine = tuple(float(v) for v in argv[i + 1 : i + 4])
            i += 4
        else:
            raise SystemExit(f"unknown option {argv[i]}")
    rate, frames = read_float_wav(path)
    if skip:
        frames = numpy.concatenate([frames[: skip[0]], frames[skip[1] :]])
    print("frames", len(frames))
    nonzero = numpy.nonzero(numpy.any(frames != 0.0, axis=1))[0]
    print("first_nonzero", int(nonzero[0]) if len(nonzero) else -1)
    print("last_nonzero", int(nonzero[-1]) if len(nonzero) else -1)
    part = frames[start:end]
    print("rms_db", *(f"{rms_db(part[:, c]):.6f}" for c in range(part.shape[1])))
    print("peak_hz", *(f"{peak_hz(part[:, c], rate):.6f}" for c in range(part.shape[1])))
    if sine:
        hz, gain_left, gain_right = sine
        n = numpy.arange(len(part))
        wave = numpy.sin(2.0 * numpy.pi * hz * n / rate)
        reference = numpy.stack([wave * gain_left, wave * gain_right], axis=1)
        error = numpy.sqrt(numpy.mean((part - reference) ** 2))
        level = numpy.sqrt(numpy.mean(reference ** 2))
        print("residual_db", f"{20.0 * numpy.log10(max(error, 1e-300) / level):.6f}")


if __name__ == "__main__":
    main(sys.argv)
