// The procedural-texture kit over hostile bytes: a package pushed into a
// linker, its outputs selected, shuffled and linked, a handle opened on the
// result, its inputs queried and one output rendered; and the same bytes
// opened directly as linked data. Byte 0 bit 0 set: the rest are edits
// (offset, xor) of a valid package the writer makes, so that the run reaches
// past the reader's checks; clear: the rest are the package.
#include "Kits/ProcTex/ProcTexKit.h"
#include "Kits/ProcTex/ProcTexPackage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
std::vector<uint8_t> ValidPackage()
{
    ProcTexGraphDef graph{"fuzz", {}, {}};
    ProcTexOutputDef a;
    a.uid = 1;
    a.stepX[0] = 3;
    a.drivenBy = {5};
    ProcTexOutputDef b;
    b.uid = 2;
    b.stepY[2] = -2;
    graph.outputs = {a, b};
    graph.inputs = {{5, 0, {0.25f, 0, 0, 0}}, {6, 4, {1, 0, 0, 0}}};
    return ProcTexWritePackage(ProcTexPackageDef{{graph, ProcTexGraphDef{"other", {b}, {}}}});
}

void Exercise(const uint8_t* data, size_t size)
{
    ProcTexEngine* engine = nullptr;
    procTexEngineInit(&engine);
    ProcTexHandle* direct = nullptr;
    if (substanceHandleInit(&direct, engine, data, size, 0) == kProcTexOk)
        procTexHandleRelease(direct);

    ProcTexLinkerContext* context = nullptr;
    ProcTexLinkerHandle* linker = nullptr;
    procTexLinkerContextInit(&context, kProcTexApiVersion, 19);
    procTexLinkerHandleInit(&linker, context);
    ProcTexPackageDef package;
    if (substanceLinkerHandlePushAssemblyMemory(linker, data, size) == kProcTexOk &&
        ProcTexReadPackage(data, size, package) == kProcTexOk)
    {
        for (const ProcTexGraphDef& graph : package.graphs)
            for (const ProcTexOutputDef& output : graph.outputs)
            {
                substanceLinkerHandleSelectOutputs(linker, kProcTexSelectOne, output.uid);
                ProcTexShuffle shuffle;
                for (uint32_t c = 0; c < 4; ++c)
                    shuffle.channels[c] = {output.uid, 3 - c, 1.0f, 0.0f};
                shuffle.useRanges = 1;
                uint32_t made = 0;
                procTexLinkerHandleCreateShuffledOutput(linker, &made, kProcTexFormatPVRTC4, 0, 2, shuffle);
            }
        const uint8_t* linked = nullptr;
        size_t linkedCount = 0;
        ProcTexHandle* handle = nullptr;
        if (substanceLinkerHandleLink(linker, &linked, &linkedCount) == kProcTexOk &&
            substanceHandleInit(&handle, engine, linked, linkedCount, 0) == kProcTexOk)
        {
            ProcTexInputDesc desc;
            for (uint32_t i = 0; procTexHandleGetInputDesc(handle, i, &desc) == kProcTexOk; ++i)
            {
                float value[4] = {float(i) * 1.5f, 0, 0, 0};
                procTexHandleSetInputValue(handle, i, value);
            }
            for (uint32_t i = 0; i < procTexHandleOutputCount(handle) && i < 8; ++i)
            {
                uint32_t uid = 0, format = 0;
                procTexHandleGetOutput(handle, i, &uid, &format);
                std::vector<uint8_t> pixels(procTexImageByteCount(format, 9, 5, 0));
                procTexHandleRender(handle, uid, 9, 5, 0, pixels.data(), pixels.size());
            }
            procTexHandleRelease(handle);
        }
    }
    procTexLinkerHandleRelease(linker);
    procTexLinkerContextRelease(context);
    procTexEngineRelease(engine);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1)
    {
        std::vector<uint8_t> bytes = ValidPackage();
        for (size_t i = 1; i + 1 < size; i += 2)
            bytes[data[i] % bytes.size()] ^= data[i + 1];
        if (data[0] & 2)
            bytes.resize(bytes.size() - (data[0] >> 2) % bytes.size());
        Exercise(bytes.data(), bytes.size());
    }
    else
        Exercise(data + 1, size - 1);
    return 0;
}
