#!/usr/bin/env python3
"""MurmurHash2A (32-bit, little-endian blocks) of the hex bytes on argv[2]
with the seed on argv[1]; prints the hash in decimal. Written from the
algorithm's published description, independent of the engine's code."""
import sys

M = 0x5BD1E995
R = 24
MASK = 0xFFFFFFFF


def mmix(h, k):
    k = (k * M) & MASK
    k ^= k >> R
    k = (k * M) & MASK
    h = (h * M) & MASK
    h ^= k
    return h


def murmur2a(data, seed):
    length = len(data)
    h = seed & MASK
    i = 0
    while length - i >= 4:
        k = int.from_bytes(data[i:i + 4], "little")
        h = mmix(h, k)
        i += 4
    t = 0
    rest = length - i
    if rest >= 3:
        t ^= data[i + 2] << 16
    if rest >= 2:
        t ^= data[i + 1] << 8
    if rest >= 1:
        t ^= data[i]
    h = mmix(h, t)
    h = mmix(h, length)
    h ^= h >> 13
    h = (h * M) & MASK
    h ^= h >> 15
    return h


if __name__ == "__main__":
    print(murmur2a(bytes.fromhex(sys.argv[2]), int(sys.argv[1], 0)))
