// The published reverb presets: the environments of the common 3D audio
// reverb model, with levels in millibels. Room LF is 0 in every row, the LF
// decay ratio 1, and the modulation that of a still room.
#include <iterator>

#include "Kits/Audio/AudioKitTypes.h"

namespace AudioKit
{
namespace
{
// One row of the table, filled by position in the order of the fields. Two neighbouring fields of
// the same type can be swapped without a compile error, and every row would then carry the two
// values crossed, so fields and columns must change together.
struct PresetRow
{
    const char* name;
    // A millibel is a hundredth of a decibel: −1000 is −10 dB and −10000 is −100 dB, as good as
    // silent.
    int room, roomHF;
    // The decay time is in seconds, and the ratio gives the high frequencies' share of it:
    // generic's highs fade in 1.49 × 0.83, about 1.24 s. Above 1 the highs outlast the rest, as in
    // cave with 1.3.
    float decayTime, decayHFRatio;
    int reflections;
    float reflectionsDelay;
    int reverb;
    // Delays are in seconds, the reference frequencies in hertz, diffusion and density in percent.
    float reverbDelay, hfReference, lfReference, diffusion, density;
};

// GetReverbPreset finds a row by its position alone, so the order is part of the interface: moving
// a row changes what existing indexes return. Row 0 must stay "off", as it also answers indexes
// out of range.
constexpr PresetRow kPresets[] = {
    // room, room HF, decay, HF ratio, reflections, delay, reverb, delay, HF ref, LF ref, diffusion, density
    {"off", -10000, -10000, 1.0f, 1.0f, -2602, 0.007f, 200, 0.011f, 5000.0f, 250.0f, 0.0f, 0.0f},
    {"generic", -1000, -100, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 5000.0f, 250.0f, 100.0f, 100.0f},
    {"paddedcell", -1000, -6000, 0.17f, 0.1f, -1204, 0.001f, 207, 0.002f, 5000.0f, 250.0f, 100.0f, 100.0f},
    {"room", -1000, -454, 0.4f, 0.83f, -1646, 0.002f, 53, 0.003f, 5000.0f, 250.0f, 100.0f, 100.0f},
    {"bathroom", -1000, -1200, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 5000.0f, 250.0f, 100.0f, 60.0f},
    {"livingroom", -1000, -6000, 0.5f, 0.1f, -1376, 0.003f, -1104, 0.004f, 5000.0f, 250.0f, 100.0f, 100.0f},
    {"stoneroom", -1000, -300, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 5000.0f, 250.0f, 100.0f, 100.0f},
    {"auditorium", -1000, -476, 4.32f, 0.59f, -789, 0.02f, -289, 0.03f, 5000.0f, 250.0f, 100.0f, 100.0f},
    {"concerthall", -1000, -500, 3.92f, 0.7f, -1230, 0.02f, -2, 0.029f, 5000.0f, 250.0f, 100.0f, 100.0f},
    {"cave", -1000, 0, 2.91f, 1.3f, -602, 0.015f, -302, 0.022f, 5000.0f, 250.0f, 100.0f, 100.0f},
    {"arena", -1000, -698, 7.24f, 0.33f, -1166, 0.02f, 16, 0.03f, 5000.0f, 250.0f, 100.0f, 100.0f},
    {"hangar", -1000, -1000, 10.05f, 0.23f, -602, 0.02f, 198, 0.03f, 5000.0f, 250.0f, 100.0f, 100.0f},
    {"carpetedhallway", -1000, -4000, 0.3f, 0.1f, -1831, 0.002f, -1630, 0.03f, 5000.0f, 250.0f, 100.0f, 100.0f},
    {"hallway", -1000, -300, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 5000.0f, 250.0f, 100.0f, 100.0f},
    {"stonecorridor", -1000, -237, 2.7f, 0.79f, -1214, 0.013f, 395, 0.02f, 5000.0f, 250.0f, 100.0f, 100.0f},
    {"alley", -1000, -270, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 5000.0f, 250.0f, 30.0f, 100.0f},
    {"forest", -1000, -3300, 1.49f, 0.54f, -2560, 0.162f, -229, 0.088f, 5000.0f, 250.0f, 30.0f, 100.0f},
    {"city", -1000, -800, 1.49f, 0.67f, -2273, 0.007f, -1691, 0.011f, 5000.0f, 250.0f, 50.0f, 100.0f},
    {"mountains", -1000, -2501, 1.49f, 0.21f, -2781, 0.3f, -1434, 0.1f, 5000.0f, 250.0f, 27.0f, 100.0f},
    {"quarry", -1000, -1000, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 5000.0f, 250.0f, 100.0f, 100.0f},
    {"plain", -1000, -2000, 1.49f, 0.5f, -2466, 0.179f, -1926, 0.1f, 5000.0f, 250.0f, 21.0f, 100.0f},
    {"parkinglot", -1000, 0, 1.65f, 1.5f, -1363, 0.008f, -1153, 0.012f, 5000.0f, 250.0f, 100.0f, 100.0f},
    {"sewerpipe", -1000, -1000, 2.81f, 0.14f, 429, 0.014f, 1023, 0.021f, 5000.0f, 250.0f, 80.0f, 100.0f},
    {"underwater", -1000, -4000, 1.49f, 0.1f, -449, 0.007f, 1700, 0.011f, 5000.0f, 250.0f, 100.0f, 100.0f},
    {"drugged", -1000, 0, 8.39f, 1.39f, -115, 0.002f, 985, 0.03f, 5000.0f, 250.0f, 50.0f, 100.0f},
    {"dizzy", -1000, -400, 17.23f, 0.56f, -1713, 0.02f, -613, 0.03f, 5000.0f, 250.0f, 60.0f, 100.0f},
    {"psychotic", -1000, -151, 7.56f, 0.91f, -626, 0.02f, 774, 0.03f, 5000.0f, 250.0f, 50.0f, 100.0f},
};
// The range check below uses the constant, not the array's size; with a constant larger than the
// table, it would let an index past the last row through.
static_assert(std::size(kPresets) == kReverbPresetCount, "one row per published preset");

// What the presets set in their flags: the decay time scales the
// reflections and reverb levels and delays, and the HF decay is limited.
constexpr uint32_t kPresetFlags = 0x3F;
}  // namespace

// Joins one row with the values shared by all presets and returns the whole by value, so callers
// may change their copy freely.
ReverbProperties GetReverbPreset(int index)
{
    // There is no error to return: −1 or kReverbPresetCount gives the "off" row.
    if (index < 0 || index >= kReverbPresetCount)
        index = 0;
    const PresetRow& row = kPresets[index];
    ReverbProperties properties;
    properties.instance = 0;
    // Generic, at index 1, becomes environment 0, and psychotic, at index 26, becomes 25.
    properties.environment = index - 1;  // the environments count from generic; off is −1
    // This one runs from 0 to 1 and is the same for each preset; the percentage that varies by row
    // goes into diffusion below.
    properties.environmentDiffusion = 1.0f;
    properties.room = row.room;
    properties.roomHF = row.roomHF;
    properties.roomLF = 0;
    properties.decayTime = row.decayTime;
    properties.decayHFRatio = row.decayHFRatio;
    properties.decayLFRatio = 1.0f;
    properties.reflections = row.reflections;
    properties.reflectionsDelay = row.reflectionsDelay;
    properties.reverb = row.reverb;
    properties.reverbDelay = row.reverbDelay;
    // With the depth at 0 there is nothing to modulate, so this time is not heard until a caller
    // raises the depth.
    properties.modulationTime = 0.25f;
    properties.modulationDepth = 0.0f;
    properties.hfReference = row.hfReference;
    properties.lfReference = row.lfReference;
    properties.diffusion = row.diffusion;
    properties.density = row.density;
    properties.flags = kPresetFlags;
    return properties;
}
}  // namespace AudioKit
