/*
 * Passes fixed seeds through and numbers the rest from shared state.
 */
#include "Runtime/Particles/ParticleRandom.h"

namespace
{
uint32_t s_SeedCounter = 0;
}

uint32_t NextParticleSeed(uint32_t randomSeed)
{
    // A nonzero seed leaves the counter unadvanced.
    return randomSeed != 0 ? randomSeed : ++s_SeedCounter;
}

void ResetParticleSeedCounter()
{
    s_SeedCounter = 0;
}
