#pragma once
// The kit's package format, its writer (used by our tools and tests) and its
// reader (used by the linker).
//
// A package is a list of graphs, each named by its prototype name, with its
// outputs and inputs. Identifiers are unique across a package, outputs and
// inputs each in their own space; an input's index is its place in its graph.
// An output's pixels are generated from a base colour, a per-pixel step in x
// and y, and the values of the inputs that drive it (ProcTexGenerator.h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ProcTexOutputDef
{
    uint32_t uid = 0;
    uint8_t base[4] = {0, 0, 0, 255};
    int8_t stepX[4] = {0, 0, 0, 0};
    int8_t stepY[4] = {0, 0, 0, 0};
    /// Input identifiers (of the same graph) whose first component moves
    /// every channel.
    std::vector<uint32_t> drivenBy;
};

struct ProcTexInputDef
{
    uint32_t uid = 0;
    uint32_t kind = 0;
    float defaultValue[4] = {0, 0, 0, 0};
};

struct ProcTexGraphDef
{
    std::string prototypeName;
    std::vector<ProcTexOutputDef> outputs;
    std::vector<ProcTexInputDef> inputs;
};

struct ProcTexPackageDef
{
    std::vector<ProcTexGraphDef> graphs;
};

/// "PTXP", version 1, little-endian throughout.
std::vector<uint8_t> ProcTexWritePackage(const ProcTexPackageDef& package);
/// 0 on success; kProcTexErrorBadData for a truncated or malformed package
/// (bad magic or version, a count past the bytes, a zero or repeated
/// identifier, an unknown value kind, a driver that is no input of its graph).
int ProcTexReadPackage(const uint8_t* bytes, size_t byteCount, ProcTexPackageDef& outPackage);
