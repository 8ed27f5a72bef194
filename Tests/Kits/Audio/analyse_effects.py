#!/usr/bin/python3
"""Measures renders of the audio kit's effect units, the oracle of the effect
tests: numpy for the signal measurements, scipy for the reference design of
the filters. Every signal file is raw little-endian 32-bit float, mono (the
tests write one channel of a render), at 44100 Hz.

Usage: analyse_effects.py COMMAND ARGS...
  gain_db IN OUT SKIP            RMS of OUT over RMS of IN from frame SKIP on, in dB
  biquad KIND CUTOFF Q HZ...     scipy's response in dB of the RBJ biquad of that kind
                                 ("lowpass" or "highpass") at each frequency
  delay IN OUT                   the lag in frames that best aligns OUT with IN (cross-correlation)
  peaks OUT DELAY COUNT          the peak magnitude of OUT around frames DELAY, 2 DELAY, ... COUNT DELAY
  thd OUT HZ SKIP                total harmonic distortion (harmonics 2 to 9 over the fundamental), in dB
  max_abs_diff A B               the largest sample difference
  t60 OUT                        decay time in seconds from the energy decay curve (Schroeder's
                                 backward integral), fitted between -5 and -35 dB
  rms OUT FROM TO                RMS of frames [FROM, TO)
Each command prints one line: the command's name and its value(s).
"""
import sys

import numpy
import scipy.signal

RATE = 44100


def load(path):
    return numpy.fromfile(path, dtype="<f4").astype(numpy.float64)


def rms(x):
    return float(numpy.sqrt(numpy.mean(x * x))) if len(x) else 0.0


def rbj(kind, cutoff, q):
    w = 2.0 * numpy.pi * cutoff / RATE
    cosine, alpha = numpy.cos(w), numpy.sin(w) / (2.0 * q)
    if kind == "lowpass":
        b = [(1 - cosine) / 2, 1 - cosine, (1 - cosine) / 2]
    elif kind == "highpass":
        b = [(1 + cosine) / 2, -(1 + cosine), (1 + cosine) / 2]
    else:
        raise SystemExit(f"unknown biquad kind {kind}")
    a = [1 + alpha, -2 * cosine, 1 - alpha]
    return b, a


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "gain_db":
        x, y, skip = load(args[0]), load(args[1]), int(args[2])
        print("gain_db", 20.0 * numpy.log10(rms(y[skip:]) / rms(x[skip:])))
    elif command == "biquad":
        b, a = rbj(args[0], float(args[1]), float(args[2]))
        hz = [float(f) for f in args[3:]]
        _, h = scipy.signal.freqz(b, a, worN=hz, fs=RATE)
        print("biquad", " ".join(f"{20.0 * numpy.log10(abs(v)):.6f}" for v in h))
    elif command == "delay":
        x, y = load(args[0]), load(args[1])
        correlation = scipy.signal.correlate(y, x, mode="full", method="fft")
        lags = scipy.signal.correlation_lags(len(y), len(x), mode="full")
        # Positive lags only: the echo follows its source.
        positive = lags > 0
        print("delay", int(lags[positive][numpy.argmax(numpy.abs(correlation[positive]))]))
    elif command == "peaks":
        y, delay, count = load(args[0]), int(args[1]), int(args[2])
        window = max(1, delay // 4)
        values = []
        for k in range(1, count + 1):
            centre = k * delay
            values.append(float(numpy.max(numpy.abs(y[max(0, centre - window) : centre + window]))))
        print("peaks", " ".join(f"{v:.6f}" for v in values))
    elif command == "thd":
        y, hz, skip = load(args[0]), float(args[1]), int(args[2])
        y = y[skip:]
        spectrum = numpy.abs(numpy.fft.rfft(y * numpy.hanning(len(y))))
        bin_width = RATE / len(y)

        def power(f):
            centre = int(round(f / bin_width))
            return float(numpy.sum(spectrum[max(0, centre - 3) : centre + 4] ** 2))

        fundamental = power(hz)
        harmonics = sum(power(hz * k) for k in range(2, 10) if hz * k < RATE / 2)
        print("thd", 10.0 * numpy.log10(max(harmonics, 1e-30) / fundamental))
    elif command == "max_abs_diff":
        a, b = load(args[0]), load(args[1])
        n = min(len(a), len(b))
        print("max_abs_diff", float(numpy.max(numpy.abs(a[:n] - b[:n]))) if n else 0.0, len(a) - len(b))
    elif command == "t60":
        y = load(args[0])
        energy = numpy.cumsum((y * y)[::-1])[::-1]
        curve = 10.0 * numpy.log10(numpy.maximum(energy / energy[0], 1e-30))
        start = int(numpy.argmax(curve <= -5.0))
        end = int(numpy.argmax(curve <= -35.0))
        if end <= start:
            raise SystemExit("t60: the decay does not reach -35 dB")
        t = numpy.arange(start, end) / RATE
        slope, _ = numpy.polyfit(t, curve[start:end], 1)
        print("t60", -60.0 / slope)
    elif command == "rms":
        y = load(args[0])
        print("rms", rms(y[int(args[1]) : int(args[2])]))
    else:
        raise SystemExit(f"unknown command {command}")


if __name__ == "__main__":
    main()
