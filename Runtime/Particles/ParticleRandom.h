#pragma once
// ParticleRandom: the xorshift128 generator of the particle code. Modules
// seed one from a particle's seed plus a constant of their own, so a
// particle's random choices stay fixed over its life without being stored.
#include <cstdint>
#include <cstring>

struct ParticleRandom
{
    uint32_t x = 0;
    uint32_t y = 1;
    uint32_t z = 0x6C078966u;
    uint32_t w = 0x714ACB3Fu;

    ParticleRandom() = default;
    explicit ParticleRandom(uint32_t seed) { SetSeed(seed); }

    /// Each word is the previous times 1812433253 plus 1 (mod 2^32).
    void SetSeed(uint32_t seed)
    {
        x = seed;
        y = x * 1812433253u + 1u;
        z = y * 1812433253u + 1u;
        w = z * 1812433253u + 1u;
    }

    uint32_t Get()
    {
        const uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }
};

/// The low 23 bits times 1/8388607 (the float 0x34000001): both 0 and 1
/// are reachable.
inline float UnitRandom(uint32_t drawn)
{
    constexpr uint32_t kScaleBits = 0x34000001u;
    float scale;
    std::memcpy(&scale, &kScaleBits, sizeof scale);
    return float(drawn & 0x7FFFFFu) * scale;
}

/// A particle's unit random for a module's constant: the first draw of a
/// generator seeded with seed + constant, computed without the generator.
inline float ParticleUnitRandom(uint32_t seed, uint32_t constant)
{
    const uint32_t x = seed + constant;
    const uint32_t w = x * 1790253981u + 1900727103u;
    const uint32_t s = x ^ (x << 11);
    return UnitRandom(w ^ (w >> 19) ^ s ^ (s >> 8));
}

/// u·lo + (1 - u)·hi: u = 0 gives hi.
inline float RangedRandom(float u, float lo, float hi)
{
    return u * lo + (1.0f - u) * hi;
}

/// The seed a system uses: its "randomSeed", or, when that is 0, the next
/// value of one counter shared by all systems (1 for the first that asks).
/// Main thread only.
uint32_t NextParticleSeed(uint32_t randomSeed);
/// Restarts the shared counter (tests, and a fresh engine start).
void ResetParticleSeedCounter();
