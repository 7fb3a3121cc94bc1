#!/usr/bin/env python3
"""Writes the incoming-call ring, resources/phone2.caf: two 0.4 s bursts of a
warbled 440 + 480 Hz tone with a 0.2 s gap, then 0.4 s of silence, as 8 kHz
16-bit mono little-endian linear PCM in a Core Audio Format file. Run from the
repository root."""
import math
import struct

RATE = 8000


def burst(seconds):
    n = int(RATE * seconds)
    out = []
    for i in range(n):
        t = i / RATE
        # A 20 Hz warble, faded in and out over 10 ms to avoid clicks.
        warble = 0.5 + 0.5 * math.sin(2 * math.pi * 20 * t)
        fade = min(1.0, i / 80, (n - i) / 80)
        v = (math.sin(2 * math.pi * 440 * t) + math.sin(2 * math.pi * 480 * t)) * 0.35 * warble * fade
        out.append(int(v * 32767))
    return out


def silence(seconds):
    return [0] * int(RATE * seconds)


def chunk(kind, payload):
    return kind + struct.pack(">q", len(payload)) + payload


LITTLE_ENDIAN_PCM = 2
samples = burst(0.4) + silence(0.2) + burst(0.4) + silence(0.4)
audio = struct.pack("<%dh" % len(samples), *samples)
desc = struct.pack(">d4sIIIII", RATE, b"lpcm", LITTLE_ENDIAN_PCM, 2, 1, 1, 16)
with open("resources/phone2.caf", "wb") as f:
    f.write(b"caff" + struct.pack(">HH", 1, 0))
    f.write(chunk(b"desc", desc))
    f.write(chunk(b"data", struct.pack(">I", 0) + audio))
