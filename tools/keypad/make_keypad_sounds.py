#!/usr/bin/env python3
"""Writes the keypad's key clicks into resources/: for each key its two DTMF
tones (row and column frequency) for 0.1 s with 5 ms fades, as 8 kHz 16-bit
mono big-endian PCM in an AIFF file named dtmf-<key>.aif (the star is "s").
Run from the repository root."""
import math
import struct

RATE = 8000
ROWS = [697, 770, 852, 941]
COLUMNS = [1209, 1336, 1477]
KEYS = ['1', '2', '3', '4', '5', '6', '7', '8', '9', 's', '0', '#']


def extended(value):
    """An 80-bit IEEE extended float, as AIFF's COMM chunk wants the rate."""
    exponent = 16383 + int(math.floor(math.log2(value)))
    mantissa = int(value * (1 << (63 - (exponent - 16383))))
    return struct.pack('>HQ', exponent, mantissa)


def samples(low, high, seconds=0.1):
    n = int(RATE * seconds)
    out = bytearray()
    for i in range(n):
        t = i / RATE
        fade = min(1.0, i / 40, (n - i) / 40)
        v = (math.sin(2 * math.pi * low * t) + math.sin(2 * math.pi * high * t)) * 0.3 * fade
        out += struct.pack('>h', int(v * 32767))
    return bytes(out)


def aiff(data):
    frames = len(data) // 2
    comm = struct.pack('>hLh', 1, frames, 16) + extended(RATE)
    ssnd = struct.pack('>LL', 0, 0) + data
    chunks = b'COMM' + struct.pack('>L', len(comm)) + comm + b'SSND' + struct.pack('>L', len(ssnd)) + ssnd
    return b'FORM' + struct.pack('>L', 4 + len(chunks)) + b'AIFF' + chunks


for index, key in enumerate(KEYS):
    with open('resources/dtmf-%s.aif' % key, 'wb') as f:
        f.write(aiff(samples(ROWS[index // 3], COLUMNS[index % 3])))
