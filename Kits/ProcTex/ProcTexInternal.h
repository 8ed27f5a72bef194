#pragma once
// The linked-data model shared by the linker (which writes it) and the
// handle (which reads it back). Every linked output is four channels, each
// drawn from one channel of a generator, so plain and shuffled outputs read
// alike.
#include "Kits/ProcTex/ProcTexKit.h"
#include "Kits/ProcTex/ProcTexPackage.h"

#include <vector>

namespace proctex
{
struct LinkedChannel
{
    ProcTexOutputDef generator;  // uid unused; drivenBy names inputs or constants
    uint32_t sourceChannel = 0;
    float rangeStart = 0.0f;
    float rangeEnd = 1.0f;
};

struct LinkedOutput
{
    uint32_t uid = 0;
    uint32_t format = kProcTexFormatRGBA8;
    uint32_t useRanges = 0;
    LinkedChannel channels[4];
};

struct LinkedConstant
{
    uint32_t uid = 0;
    int32_t value[4] = {0, 0, 0, 0};
};

struct LinkedData
{
    std::vector<LinkedOutput> outputs;
    std::vector<ProcTexInputDef> inputs;
    std::vector<LinkedConstant> constants;
};

std::vector<uint8_t> WriteLinkedData(const LinkedData& data);
int ReadLinkedData(const uint8_t* bytes, size_t byteCount, LinkedData& outData);

/// One channel value of a generator at (x, y) with the drivers' values:
/// (base + x * stepX + y * stepY + sum of floor(driver * 64)) mod 256.
uint8_t GeneratorValue(const ProcTexOutputDef& generator, uint32_t channel, uint32_t x, uint32_t y, int32_t driverSum);
}  // namespace proctex
