// Prints the generators of the built-in textures, one table per line:
// "name value value ...", values in decimal.
#include <cstdio>

#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/LightAttenuation.h"

// Each table that draws random numbers starts its own generator from seed 0, so changing the
// length of one leaves the others as they were. Within a table the order of the loops is the order
// of the values, and a reader must walk them the same way.
int main()
{
    XorShift128 seeded(0);
    std::printf("state %u %u %u %u\n", seeded.x, seeded.y, seeded.z, seeded.w);
    std::printf("draws");
    XorShift128 draws(0);
    for (int i = 0; i < 64; ++i)
        std::printf(" %u", draws.Next());
    std::printf("\nrotation");
    XorShift128 rotation(0);
    for (int i = 0; i < 16 * 16; ++i)
    {
        uint8_t pixel[4];
        // One generator serves all 256 pixels, so they have to be made in this order.
        RandomRotationPixel(rotation, pixel);
        std::printf(" %u %u %u %u", pixel[0], pixel[1], pixel[2], pixel[3]);
    }
    std::printf("\nradial");
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            std::printf(" %u", RadialFalloffPixel(x, y, 64, 64));
    std::printf("\nattenuation16");
    for (int x = 0; x < 1024; ++x)
        std::printf(" %u", AttenuationTexel(x, true));
    std::printf("\nattenuation8");
    for (int x = 0; x < 1024; ++x)
        std::printf(" %u", AttenuationTexel(x, false));
    std::printf("\ndither");
    for (int slice = 0; slice < 16; ++slice)
        for (int j = 0; j < 16; ++j)
            std::printf(" %u", DitherMaskPixel(slice, j));
    std::printf("\nfalloff");
    // Steps of 0.001 from 0 to 1.1, both ends included, make 1101 values; nine digits are enough
    // to restore each float exactly.
    for (int i = 0; i <= 1100; ++i)
        std::printf(" %.9g", double(LightAttenuation(float(i) / 1000.0f)));
    std::printf("\n");
    return 0;
}
