"""Sound recipes for the content build: 16-bit mono PCM WAV at 22 050 Hz.

Every recipe is synthesised from fixed seeds and whole numbers of samples;
nothing reads a clock. Each sound is normalised to PEAK (about -1.4 dBFS,
under the -1 dBFS ceiling) after its mean has been taken out, so no clip
carries a DC offset.

Loops (the engines and the music) are made of partials that each complete a
whole number of cycles over the loop, with envelopes that are periodic over
it too, so the last sample runs into the first as any two neighbours do and
the loop plays without a click.

MANIFEST is what the tests hold the files to: name, length in samples and
whether the clip loops.
"""
import io
import math
import wave

import numpy as np

RATE = 22050
PEAK = 0.85
FULL_SCALE = 32767


def _seconds(n):
    return np.arange(n, dtype=np.float64) / RATE


def _loop_partial(n, cycles, phase=0.0):
    """A sine completing exactly `cycles` periods over n samples."""
    return np.sin(2.0 * math.pi * cycles * np.arange(n, dtype=np.float64) / n + phase)


def _decay(n, rate):
    return np.exp(-rate * _seconds(n))


def _fade(signal, attack=0.004, release=0.02):
    """Short ramps at both ends, so one-shots start and end at rest."""
    n = len(signal)
    a = min(n // 2, max(1, int(attack * RATE)))
    r = min(n // 2, max(1, int(release * RATE)))
    envelope = np.ones(n)
    envelope[:a] = np.linspace(0.0, 1.0, a, endpoint=False)
    envelope[n - r:] = np.linspace(1.0, 0.0, r)
    return signal * envelope


def _noise(n, seed):
    return np.random.default_rng(seed).uniform(-1.0, 1.0, n)


def _lowpass(signal, strength):
    """A one-pole low-pass; strength in (0, 1), higher is duller."""
    out = np.empty_like(signal)
    state = 0.0
    for i, x in enumerate(signal):
        state = strength * state + (1.0 - strength) * x
        out[i] = state
    return out


def engine_loop(n, cycles, harmonics, wobble_cycles):
    """A droning engine: a few harmonics of one base over a whole number of
    its periods, with a slow periodic beat."""
    signal = np.zeros(n)
    for k, weight in enumerate(harmonics, start=1):
        signal += weight * _loop_partial(n, cycles * k, phase=0.3 * k)
    beat = 1.0 + 0.25 * _loop_partial(n, wobble_cycles)
    return signal * beat


def shot(n, seed):
    body = _lowpass(_noise(n, seed), 0.55) * _decay(n, 38.0)
    thump = np.sin(2.0 * math.pi * 110.0 * _seconds(n)) * _decay(n, 30.0)
    return _fade(body + 0.6 * thump)


def rocket(n, seed):
    t = _seconds(n)
    hiss = _lowpass(_noise(n, seed), 0.35)
    swell = np.minimum(1.0, t / 0.15) * _decay(n, 1.5)
    return _fade(hiss * swell, release=0.08)


def missile(n, seed):
    t = _seconds(n)
    hiss = _lowpass(_noise(n, seed), 0.25) * 0.7
    whine = np.sin(2.0 * math.pi * (600.0 * t + 250.0 * t * t))
    return _fade((hiss + 0.4 * whine) * np.minimum(1.0, t / 0.1), release=0.1)


def explosion(n, seed):
    rumble = _lowpass(_noise(n, seed), 0.93) * 6.0
    crack = _noise(n, seed + 1) * _decay(n, 25.0)
    return _fade((rumble + 0.5 * crack) * _decay(n, 2.6), release=0.1)


def hit(n, seed):
    t = _seconds(n)
    ping = np.sin(2.0 * math.pi * 880.0 * t) + 0.5 * np.sin(2.0 * math.pi * 1330.0 * t)
    return _fade((0.6 * ping + 0.4 * _noise(n, seed)) * _decay(n, 22.0))


def crash(n, seed):
    crunch = _lowpass(_noise(n, seed), 0.8) * 3.0 + 0.4 * _noise(n, seed + 1)
    clatter = 1.0 + 0.5 * np.sign(np.sin(2.0 * math.pi * 13.0 * _seconds(n)))
    return _fade(crunch * clatter * _decay(n, 4.0), release=0.08)


def click(n):
    t = _seconds(n)
    return _fade(np.sin(2.0 * math.pi * 1800.0 * t) * _decay(n, 120.0), attack=0.001, release=0.005)


def two_tone(n, first, second):
    """A short rise or fall between two pitches: the reload's start and end."""
    t = _seconds(n)
    half = n // 2
    frequency = np.where(np.arange(n) < half, first, second)
    phase = 2.0 * math.pi * np.cumsum(frequency) / RATE
    return _fade(np.sin(phase) * (0.7 + 0.3 * np.cos(2.0 * math.pi * 6.0 * t)), release=0.03)


def gear_shift(n, seed):
    t = _seconds(n)
    clunk = np.sin(2.0 * math.pi * 140.0 * t) * _decay(n, 28.0)
    return _fade(clunk + 0.3 * _lowpass(_noise(n, seed), 0.5) * _decay(n, 50.0))


# The music: four beats of 0.5 s, each a chord whose partials complete whole
# cycles within the beat (frequencies on a 2 Hz grid), under an envelope that
# rises from and falls back to 0 within the beat.
MUSIC_BEAT = RATE // 2
MUSIC_CHORDS = [(262, 330, 392), (220, 262, 330), (174, 220, 262), (196, 246, 294)]


def music_loop():
    beat = np.arange(MUSIC_BEAT, dtype=np.float64)
    envelope = np.sin(math.pi * beat / MUSIC_BEAT) ** 2 * np.exp(-3.0 * beat / MUSIC_BEAT)
    bars = []
    for chord in MUSIC_CHORDS:
        tone = np.zeros(MUSIC_BEAT)
        for i, frequency in enumerate(chord):
            cycles = frequency // 2
            tone += (1.0 - 0.2 * i) * _loop_partial(MUSIC_BEAT, cycles)
        bass = _loop_partial(MUSIC_BEAT, chord[0] // 4)
        bars.append((tone + 0.8 * bass) * envelope)
    return np.concatenate(bars)


def _s(seconds):
    return int(round(seconds * RATE))


# (file, samples, loop, builder). Engine lengths are whole numbers of the base
# period: 22050 samples hold 55 cycles of 55 Hz, 8820 hold 24 of 60 Hz.
RECIPES = [
    ("Sounds/PlaneEngine.wav", RATE, True, lambda: engine_loop(RATE, 55, (1.0, 0.6, 0.35, 0.2), 4)),
    ("Sounds/VehicleEngine.wav", 8820, True, lambda: engine_loop(8820, 24, (1.0, 0.8, 0.5, 0.3, 0.15), 2)),
    ("Sounds/Shot.wav", _s(0.25), False, lambda: shot(_s(0.25), 11)),
    ("Sounds/Rocket.wav", _s(0.8), False, lambda: rocket(_s(0.8), 12)),
    ("Sounds/Missile.wav", _s(1.2), False, lambda: missile(_s(1.2), 13)),
    ("Sounds/Explosion.wav", _s(1.5), False, lambda: explosion(_s(1.5), 14)),
    ("Sounds/Hit.wav", _s(0.2), False, lambda: hit(_s(0.2), 15)),
    ("Sounds/Crash.wav", _s(0.9), False, lambda: crash(_s(0.9), 16)),
    ("Sounds/Click.wav", _s(0.06), False, lambda: click(_s(0.06))),
    ("Sounds/ReloadStart.wav", _s(0.3), False, lambda: two_tone(_s(0.3), 660.0, 440.0)),
    ("Sounds/ReloadDone.wav", _s(0.3), False, lambda: two_tone(_s(0.3), 440.0, 880.0)),
    ("Sounds/GearShift.wav", _s(0.25), False, lambda: gear_shift(_s(0.25), 17)),
    ("Sounds/Music.wav", MUSIC_BEAT * len(MUSIC_CHORDS), True, music_loop),
]

MANIFEST = [{"file": name, "samples": samples, "loop": loop} for name, samples, loop, _ in RECIPES]


def to_pcm16(signal):
    signal = np.asarray(signal, dtype=np.float64)
    signal = signal - signal.mean()
    peak = np.max(np.abs(signal))
    if peak > 0:
        signal = signal * (PEAK / peak)
    return np.round(signal * FULL_SCALE).astype("<i2")


def wav_bytes(samples):
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(samples.tobytes())
    return out.getvalue()


def recipes():
    """(file name, samples, loop, bytes builder) in the order they are written."""
    for name, samples, loop, build in RECIPES:
        def make(build=build, samples=samples, name=name):
            signal = build()
            if len(signal) != samples:
                raise ValueError("%s: %d samples, the recipe says %d" % (name, len(signal), samples))
            return wav_bytes(to_pcm16(signal))
        yield name, make
