/*
 * Converts package definitions to bytes and back. The writer emits the fields in exactly the order
 * the reader expects, so a change to one needs the same change in the other. Validation is the
 * reader's part: it checks the header, then each graph's name, outputs and inputs, and hands the
 * result over only when the whole block has passed. It also holds the rule for how many numeric
 * components a value kind has.
 */
#include "Kits/ProcTex/ProcTexPackage.h"

#include "Kits/ProcTex/ProcTexBytes.h"
#include "Kits/ProcTex/ProcTexKit.h"

#include <set>

using proctex::ByteReader;
using proctex::ByteWriter;

namespace
{
constexpr uint8_t kMagic[4] = {'P', 'T', 'X', 'P'};
constexpr uint32_t kVersion = 1;
// These sizes go to Count with each count read, so a count the bytes cannot hold is refused before
// a vector is resized. A package with one nameless, empty graph takes 24 bytes: 12 of header and
// these 12.
constexpr size_t kMinGraphBytes = 12;   // name length, output count, input count
constexpr size_t kMinOutputBytes = 20;  // uid, three colour quads, driver count
constexpr size_t kInputBytes = 24;      // uid, kind, four floats

// Accepts 6 and 7 as well, although they have no numeric components.
bool KnownKind(uint32_t kind) { return kind <= 10; }
}  // namespace

// Kind 3 gives 4, kind 8 gives 2 and kind 10 gives 4. An image, like an unknown kind, gives 0.
uint32_t ProcTexValueComponentCount(uint32_t kind)
{
    switch (kind)
    {
    case 0: case 1: case 2: case 3: return kind + 1;
    case 4: return 1;
    case 8: case 9: case 10: return kind - 6;
    default: return 0;
    }
}

std::vector<uint8_t> ProcTexWritePackage(const ProcTexPackageDef& package)
{
    ByteWriter out;
    out.Bytes(kMagic, 4);
    out.U32(kVersion);
    out.U32(uint32_t(package.graphs.size()));
    for (const ProcTexGraphDef& graph : package.graphs)
    {
        out.U32(uint32_t(graph.prototypeName.size()));
        out.Bytes(graph.prototypeName.data(), graph.prototypeName.size());
        out.U32(uint32_t(graph.outputs.size()));
        for (const ProcTexOutputDef& output : graph.outputs)
        {
            out.U32(output.uid);
            out.Bytes(output.base, 4);
            out.Bytes(output.stepX, 4);
            out.Bytes(output.stepY, 4);
            out.U32(uint32_t(output.drivenBy.size()));
            for (uint32_t uid : output.drivenBy)
                out.U32(uid);
        }
        out.U32(uint32_t(graph.inputs.size()));
        for (const ProcTexInputDef& input : graph.inputs)
        {
            out.U32(input.uid);
            out.U32(input.kind);
            for (float v : input.defaultValue)
                out.F32(v);
        }
    }
    return std::move(out.Result());
}

int ProcTexReadPackage(const uint8_t* bytes, size_t byteCount, ProcTexPackageDef& outPackage)
{
    // Cleared at once, so a failed read leaves the caller an empty package, not the previous one.
    outPackage.graphs.clear();
    ByteReader in(bytes, byteCount);
    uint8_t magic[4];
    uint32_t version = 0, graphCount = 0;
    // The tests run left to right, so the magic is compared only once its four bytes have been
    // read.
    if (!in.Bytes(magic, 4) || std::memcmp(magic, kMagic, 4) != 0 || !in.U32(version) || version != kVersion ||
        !in.Count(graphCount, kMinGraphBytes))
        return kProcTexErrorBadData;

    ProcTexPackageDef package;
    package.graphs.resize(graphCount);
    // Declared outside the graph loop because identifiers must be unique across the package. The
    // two sets are separate, so an output 5 and an input 5 may coexist.
    std::set<uint32_t> outputUids, inputUids;
    for (ProcTexGraphDef& graph : package.graphs)
    {
        uint32_t nameLength = 0, outputCount = 0, inputCount = 0;
        if (!in.Count(nameLength, 1))
            return kProcTexErrorBadData;
        graph.prototypeName.resize(nameLength);
        if (!in.Bytes(graph.prototypeName.data(), nameLength) || !in.Count(outputCount, kMinOutputBytes))
            return kProcTexErrorBadData;
        graph.outputs.resize(outputCount);
        for (ProcTexOutputDef& output : graph.outputs)
        {
            uint32_t driverCount = 0;
            if (!in.U32(output.uid) || !in.Bytes(output.base, 4) || !in.Bytes(output.stepX, 4) || !in.Bytes(output.stepY, 4) ||
                !in.Count(driverCount, 4))
                return kProcTexErrorBadData;
            if (output.uid == 0 || !outputUids.insert(output.uid).second)
                return kProcTexErrorBadData;
            output.drivenBy.resize(driverCount);
            for (uint32_t& uid : output.drivenBy)
                if (!in.U32(uid))
                    return kProcTexErrorBadData;
        }
        if (!in.Count(inputCount, kInputBytes))
            return kProcTexErrorBadData;
        graph.inputs.resize(inputCount);
        // Begun afresh for each graph, so a driver naming another graph's input is refused.
        std::set<uint32_t> graphInputs;
        for (ProcTexInputDef& input : graph.inputs)
        {
            if (!in.U32(input.uid) || !in.U32(input.kind))
                return kProcTexErrorBadData;
            for (float& v : input.defaultValue)
                if (!in.F32(v))
                    return kProcTexErrorBadData;
            if (input.uid == 0 || !KnownKind(input.kind) || !inputUids.insert(input.uid).second)
                return kProcTexErrorBadData;
            graphInputs.insert(input.uid);
        }
        // Drivers can be checked only now, since a graph's outputs come before its inputs in the
        // bytes.
        for (const ProcTexOutputDef& output : graph.outputs)
            for (uint32_t uid : output.drivenBy)
                if (!graphInputs.count(uid))
                    return kProcTexErrorBadData;
    }
    // Bytes left over after the last graph make the package malformed.
    if (in.Left() != 0)
        return kProcTexErrorBadData;
    outPackage = std::move(package);
    return kProcTexOk;
}
