// Builds a seeded random package, links one output plainly and one through a
// channel shuffle, sets random input values, renders both with their mip
// chains and writes the pixels to a file. The graph, the values and the
// shuffle go to stdout as JSON for the model to recompute.
#include "Kits/ProcTex/ProcTexKit.h"
#include "Kits/ProcTex/ProcTexPackage.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

// Ends the process with status 1, so the code after a failed call never runs with unset handles. A
// wrong argument count returns 2 instead.
static void Fail(const char* what, int code)
{
    std::fprintf(stderr, "%s failed: %d\n", what, code);
    std::exit(1);
}

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: vorna-proctex-probe SEED OUTFILE\n");
        return 2;
    }
    // The standard fixes this generator's sequence, so a seed repeats its run. All the draws share
    // it: adding, removing or moving one changes every later value for the same seed.
    std::mt19937 rng(uint32_t(std::strtoul(argv[1], nullptr, 10)));
    auto u8 = [&] { return uint8_t(rng() & 0xff); };
    // Yields -15 to 15: a remainder of 0 gives -15 and 30 gives 15. The inner cast keeps the
    // subtraction signed.
    auto i8 = [&] { return int8_t(int(rng() % 31) - 15); };

    ProcTexGraphDef graph;
    graph.prototypeName = "probe";
    for (uint32_t i = 0; i < 3; ++i)
    {
        ProcTexInputDef input;
        input.uid = 100 + i;
        // The third input alone has kind 4. The JSON printed at the end spells the kinds out as a
        // fixed list, so the two must change together.
        input.kind = i == 2 ? 4 : 0;
        graph.inputs.push_back(input);
    }
    for (uint32_t o = 0; o < 2; ++o)
    {
        ProcTexOutputDef output;
        output.uid = 10 + o;
        for (int c = 0; c < 4; ++c)
        {
            output.base[c] = u8();
            output.stepX[c] = i8();
            output.stepY[c] = i8();
        }
        // Each input drives the output on an odd draw, so the list may be empty. Draws of odd,
        // even, odd store uids 100 and 102.
        for (uint32_t i = 0; i < 3; ++i)
            if (rng() % 2)
                output.drivenBy.push_back(100 + i);
        graph.outputs.push_back(output);
    }
    std::vector<uint8_t> bytes = ProcTexWritePackage(ProcTexPackageDef{{graph}});

    ProcTexLinkerContext* context;
    ProcTexLinkerHandle* linker;
    int rc;
    if ((rc = procTexLinkerContextInit(&context, kProcTexApiVersion, 19)))
        Fail("context", rc);
    if ((rc = procTexLinkerHandleInit(&linker, context)))
        Fail("handle", rc);
    if ((rc = substanceLinkerHandlePushAssemblyMemory(linker, bytes.data(), bytes.size())))
        Fail("push", rc);
    ProcTexShuffle shuffle;
    bool invertGreen = rng() % 2;
    // Channels 0 to 2 come from the same channels of output 10, and channel 3 takes channel 0 of
    // output 11.
    for (uint32_t c = 0; c < 4; ++c)
        shuffle.channels[c] = {c == 3 ? 11u : 10u, c == 3 ? 0u : c, 0.0f, 1.0f};
    // Swapping the range's ends, 1 to 0 in place of 0 to 1, inverts this channel. Ranges are
    // switched on only in this case.
    if (invertGreen)
        shuffle.channels[1] = {10, 1, 1.0f, 0.0f};
    shuffle.useRanges = invertGreen;
    uint32_t shuffled = 0;
    if ((rc = procTexLinkerHandleCreateShuffledOutput(linker, &shuffled, kProcTexFormatRGBA8, 0, 2, shuffle)))
        Fail("shuffle", rc);
    // Output 11 is not selected here; it is used only through the shuffle.
    if ((rc = substanceLinkerHandleSelectOutputs(linker, kProcTexSelectOne, 10)))
        Fail("select", rc);
    // No copy of the linked data is made here, and the linker is kept until after the handle built
    // from that data is released.
    const uint8_t* linked;
    size_t linkedCount;
    if ((rc = substanceLinkerHandleLink(linker, &linked, &linkedCount)))
        Fail("link", rc);
    ProcTexEngine* engine;
    ProcTexHandle* handle;
    procTexEngineInit(&engine);
    if ((rc = substanceHandleInit(&handle, engine, linked, linkedCount, 0)))
        Fail("handle init", rc);

    float values[3];
    for (uint32_t i = 0; i < 3; ++i)
    {
        // A draw of 0 to 2000 becomes -1000 to 1000, then about -7.3 to 7.3; a remainder of 1137
        // gives exactly 1. Inputs are set by index here, not by uid.
        values[i] = float(int(rng() % 2001) - 1000) / 137.0f;
        float v[4] = {values[i], 0, 0, 0};
        if ((rc = procTexHandleSetInputValue(handle, i, v)))
            Fail("set input", rc);
    }
    // Both sides start as powers of two from 1 to 32. The width then grows by 0 to 2, so widths
    // such as 5 or 34 are covered as well.
    uint32_t width = 1u << (rng() % 6), height = 1u << (rng() % 6);
    width += rng() % 3;
    // The width, height and final 0 must match those passed to both renders, since this count
    // sizes their buffers.
    size_t count = procTexImageByteCount(kProcTexFormatRGBA8, width, height, 0);
    std::vector<uint8_t> plain(count), mixed(count);
    if ((rc = procTexHandleRender(handle, 10, width, height, 0, plain.data(), plain.size())))
        Fail("render plain", rc);
    if ((rc = procTexHandleRender(handle, shuffled, width, height, 0, mixed.data(), mixed.size())))
        Fail("render shuffled", rc);
    FILE* out = std::fopen(argv[2], "wb");
    // The file has no header: count bytes of the plain image, then count bytes of the shuffled
    // one. A failed open stops the chain before any write.
    if (!out || std::fwrite(plain.data(), 1, count, out) != count || std::fwrite(mixed.data(), 1, count, out) != count)
        Fail("write", 0);
    std::fclose(out);

    // Nine significant digits are enough to read a float back exactly, so the model computes with
    // the same input values.
    std::printf("{\"width\": %u, \"height\": %u, \"invertGreen\": %d, \"values\": [%.9g, %.9g, %.9g], \"kinds\": [0, 0, 4], \"outputs\": [",
                width, height, int(invertGreen), values[0], values[1], values[2]);
    for (size_t o = 0; o < graph.outputs.size(); ++o)
    {
        const ProcTexOutputDef& g = graph.outputs[o];
        std::printf("%s{\"base\": [%d, %d, %d, %d], \"stepX\": [%d, %d, %d, %d], \"stepY\": [%d, %d, %d, %d], \"drivenBy\": [", o ? ", " : "",
                    g.base[0], g.base[1], g.base[2], g.base[3], g.stepX[0], g.stepX[1], g.stepX[2], g.stepX[3], g.stepY[0], g.stepY[1],
                    g.stepY[2], g.stepY[3]);
        // Subtracting 100 turns each uid back into an index into the printed values: 102 is
        // written as 2.
        for (size_t d = 0; d < g.drivenBy.size(); ++d)
            std::printf("%s%u", d ? ", " : "", g.drivenBy[d] - 100);
        std::printf("]}");
    }
    std::printf("]}\n");
    // Released in the reverse order of creation, so nothing goes before what was built from it.
    procTexHandleRelease(handle);
    procTexEngineRelease(engine);
    procTexLinkerHandleRelease(linker);
    procTexLinkerContextRelease(context);
    return 0;
}
