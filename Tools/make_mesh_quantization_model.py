#!/usr/bin/env python3
"""Writes the oracle of mesh compression: a seeded mesh and, for each level 1
to 3, what a quantizer working in IEEE single precision gives back for every
channel, modelled in numpy float32, with the quantization step of each
vector.

Layout, all little-endian: u32 vertex count n; the mesh as floats: positions
3n, normals 3n, tangents 4n, UV0 2n, UV1 2n; then per level: positions 3n,
UV0 2n, UV1 2n, normals 3n, tangents 4n as decoded, and four float steps
(positions, UVs, normals, tangents): range / (2^bits - 1).

Usage: make_mesh_quantization_model.py OUTPUT
"""
import math
import sys

import numpy as np

F = np.float32
COUNT = 61
# Bits of positions, UVs (before the range adjusts them), normals and
# tangents at levels 1, 2 and 3.
LEVEL_BITS = {1: (20, 16, 8, 8), 2: (16, 10, 8, 8), 3: (10, 8, 6, 6)}


def quantize(values, bits, adjust):
    """(decoded values, step) of the float form over a flat float32 array."""
    start = values.min()
    value_range = F(values.max() - start)
    if adjust:
        bits = bits + math.ceil(math.log2(float(value_range)))
    bits = min(max(bits, 1), 32)
    inverse = F(1) / value_range
    top = F(2**bits - 1)
    q = np.trunc(np.clip((values - start) * inverse, F(0), F(1)) * top).astype(F)
    decoded = (q / F(inverse * top) + start).astype(F)
    return decoded, F(value_range / top)


def unit_vectors(xy, signs):
    """z from x and y on the unit sphere, negated where the sign is 0."""
    x = xy[0::2].copy()
    y = xy[1::2].copy()
    s = F(1) - x * x - y * y
    z = np.sqrt(np.maximum(s, F(0))).astype(F)
    past = s < 0
    length = np.sqrt(x[past] * x[past] + y[past] * y[past]).astype(F)
    x[past] /= length
    y[past] /= length
    z[past] = F(0)
    z = np.where(signs > 0, z, -z).astype(F)
    return x, y, z


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rng = np.random.default_rng(73)
    n = COUNT
    positions = rng.uniform(-5, 7, (n, 3)).astype(F)
    normals = rng.normal(size=(n, 3))
    normals = (normals / np.linalg.norm(normals, axis=1, keepdims=True)).astype(F)
    tangents = rng.normal(size=(n, 3))
    tangents = (tangents / np.linalg.norm(tangents, axis=1, keepdims=True)).astype(F)
    tangents = np.hstack([tangents, np.where(rng.random((n, 1)) < 0.5, -1.0, 1.0)]).astype(F)
    uv0 = rng.uniform(0, 3, (n, 2)).astype(F)
    uv1 = rng.uniform(-0.25, 0.5, (n, 2)).astype(F)

    chunks = [np.array([n], dtype="<u4").tobytes()]
    for array in (positions, normals, tangents, uv0, uv1):
        chunks.append(array.astype("<f4").tobytes())

    for level in (1, 2, 3):
        position_bits, uv_bits, normal_bits, tangent_bits = LEVEL_BITS[level]
        decoded_positions, position_step = quantize(positions.reshape(-1), position_bits, False)
        decoded_uvs, uv_step = quantize(np.concatenate([uv0.reshape(-1), uv1.reshape(-1)]), uv_bits, True)
        normal_xy, normal_step = quantize(normals[:, :2].reshape(-1), normal_bits, False)
        nx, ny, nz = unit_vectors(normal_xy, (normals[:, 2] > 0).astype(np.int32))
        tangent_xy, tangent_step = quantize(tangents[:, :2].reshape(-1), tangent_bits, False)
        tx, ty, tz = unit_vectors(tangent_xy, (tangents[:, 2] > 0).astype(np.int32))
        tw = np.where(tangents[:, 3] > 0, F(1), F(-1)).astype(F)
        for array in (decoded_positions, decoded_uvs[: 2 * n], decoded_uvs[2 * n :],
                      np.stack([nx, ny, nz], axis=1), np.stack([tx, ty, tz, tw], axis=1)):
            chunks.append(np.ascontiguousarray(array, dtype="<f4").tobytes())
        chunks.append(np.array([position_step, uv_step, normal_step, tangent_step], dtype="<f4").tobytes())

    with open(sys.argv[1], "wb") as out:
        out.write(b"".join(chunks))


if __name__ == "__main__":
    main()
