/*
 * Builds a small two-graph package in memory and drives it through the writer, reader, linker and
 * renderer, checking exact results and error codes on the way. Data flows one way: a definition
 * becomes bytes, the bytes are pushed into a linker handle, outputs are selected and linked into
 * one block, and an engine handle opens that block to list or render its outputs. Linker and
 * Opened tie the C handles to a scope, so a test that leaves early through ASSERT still releases
 * them.
 */
#include "Kits/ProcTex/ProcTexKit.h"
#include "Kits/ProcTex/ProcTexPackage.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace
{
// Outputs take uids 7 to 9 and inputs 3 to 6, with no repeats across the two graphs. Tests count
// on these numbers: after a collision, new outputs start at 10 and new inputs at 7. The
// four-letter name and the single driver of the first output also fix the byte offsets used in
// HostileContentIsRefused, so a change here has to be carried over there.
ProcTexPackageDef TwoGraphPackage()
{
    ProcTexGraphDef wood{"wood", {}, {}};
    ProcTexOutputDef diffuse;
    diffuse.uid = 7;
    diffuse.base[0] = 10;
    diffuse.stepX[0] = 1;
    diffuse.drivenBy = {3};
    ProcTexOutputDef normal;
    normal.uid = 8;
    normal.base[1] = 40;
    normal.stepY[1] = 2;
    wood.outputs = {diffuse, normal};
    // Each entry is a uid, a kind and four default values. Only input 3 drives an output; 4 and 5
    // drive none, which matters to the link test.
    wood.inputs = {{3, 0, {0.5f, 0, 0, 0}}, {4, 4, {2, 0, 0, 0}}, {5, 8, {256, 256, 0, 0}}};
    ProcTexGraphDef stone{"stone", {}, {}};
    ProcTexOutputDef grey;
    grey.uid = 9;
    stone.outputs = {grey};
    stone.inputs = {{6, 1, {0, 0, 0, 0}}};
    return ProcTexPackageDef{{wood, stone}};
}

// The handle is made from the context, so it is released first. The constructor uses EXPECT
// because ASSERT contains a return that does not compile in a constructor; a failed init therefore
// marks the test as failed, but its body still runs.
struct Linker
{
    ProcTexLinkerContext* context = nullptr;
    ProcTexLinkerHandle* handle = nullptr;
    Linker(ProcTexUidCallback callback = nullptr)
    {
        EXPECT_EQ(procTexLinkerContextInit(&context, kProcTexApiVersion, 19), kProcTexOk);
        EXPECT_EQ(procTexLinkerContextSetCallback(context, kProcTexUidCallbacks, callback), kProcTexOk);
        EXPECT_EQ(procTexLinkerHandleInit(&handle, context), kProcTexOk);
    }
    ~Linker()
    {
        procTexLinkerHandleRelease(handle);
        procTexLinkerContextRelease(context);
    }
};

// Keeps the outcome of the open in result instead of asserting it, so the same type serves tests
// that expect a refusal. The destructor runs after a refused open too, and the handle goes before
// the engine it was opened on.
struct Opened
{
    ProcTexEngine* engine = nullptr;
    ProcTexHandle* handle = nullptr;
    int result = 0;
    Opened(const uint8_t* data, size_t count)
    {
        procTexEngineInit(&engine);
        result = substanceHandleInit(&handle, engine, data, count, 0);
    }
    ~Opened()
    {
        procTexHandleRelease(handle);
        procTexEngineRelease(engine);
    }
};

// The callback receives three numbers and no user pointer, so they have to land in a variable at
// file level. Entries survive from one test to the next within a process; a test that reads the
// list must clear it first.
std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> s_reported;
void Record(uint32_t kind, uint32_t oldUid, uint32_t newUid) { s_reported.emplace_back(kind, oldUid, newUid); }
}  // namespace

TEST(ProcTexPackage, RoundTripsThroughTheWriter)
{
    ProcTexPackageDef written = TwoGraphPackage();
    std::vector<uint8_t> bytes = ProcTexWritePackage(written);
    ProcTexPackageDef read;
    ASSERT_EQ(ProcTexReadPackage(bytes.data(), bytes.size(), read), kProcTexOk);
    ASSERT_EQ(read.graphs.size(), 2u);
    EXPECT_EQ(read.graphs[0].prototypeName, "wood");
    EXPECT_EQ(read.graphs[1].prototypeName, "stone");
    ASSERT_EQ(read.graphs[0].outputs.size(), 2u);
    EXPECT_EQ(read.graphs[0].outputs[0].drivenBy, std::vector<uint32_t>{3});
    EXPECT_EQ(read.graphs[0].outputs[1].stepY[1], 2);
    ASSERT_EQ(read.graphs[0].inputs.size(), 3u);
    EXPECT_EQ(read.graphs[0].inputs[2].kind, 8u);
    EXPECT_EQ(read.graphs[0].inputs[2].defaultValue[1], 256.0f);
}

TEST(ProcTexPackage, EveryTruncationAndTrailingByteIsRefused)
{
    std::vector<uint8_t> bytes = ProcTexWritePackage(TwoGraphPackage());
    // Runs from an empty buffer to one byte short. The result must stay empty as well: a cut
    // inside the second graph may not leave the first one behind.
    for (size_t length = 0; length < bytes.size(); ++length)
    {
        ProcTexPackageDef read;
        EXPECT_EQ(ProcTexReadPackage(bytes.data(), length, read), kProcTexErrorBadData) << length;
        EXPECT_TRUE(read.graphs.empty());
    }
    // The package has to fill the buffer exactly, so one extra byte is refused even when it is
    // zero.
    bytes.push_back(0);
    ProcTexPackageDef read;
    EXPECT_EQ(ProcTexReadPackage(bytes.data(), bytes.size(), read), kProcTexErrorBadData);
}

TEST(ProcTexPackage, HostileContentIsRefused)
{
    // Byte offsets in the written TwoGraphPackage: magic 0, version 4, graph
    // count 8, name length 12, name 16..19, output count 20, first output uid
    // 24, its driver count 40, its driver 44.
    struct Case
    {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    // Two rows depend on the other graph. Uid 6 is an input, but of "stone", so it cannot drive an
    // output of "wood". Uid 9 is already the output of "stone", so output uids must be unique in
    // the whole package, not just within a graph.
    const Case cases[] = {
        {"bad magic", 0, 0x12345678},          {"bad version", 4, 2},
        {"huge graph count", 8, 0xffffffffu},  {"huge name length", 12, 0x7fffffffu},
        {"huge output count", 20, 0x10000000}, {"zero output uid", 24, 0},
        {"huge driver count", 40, 0xfffffff0u}, {"driver of no input", 44, 6},
        {"repeated output uid", 24, 9},
    };
    const std::vector<uint8_t> good = ProcTexWritePackage(TwoGraphPackage());
    for (const Case& c : cases)
    {
        // Each case starts from a fresh copy, so exactly one field is wrong at a time.
        std::vector<uint8_t> bytes = good;
        // Fields are stored low byte first: 0x12345678 at offset 0 becomes 78 56 34 12.
        for (int i = 0; i < 4; ++i)
            bytes[c.offset + i] = uint8_t(c.value >> (8 * i));
        ProcTexPackageDef read;
        EXPECT_EQ(ProcTexReadPackage(bytes.data(), bytes.size(), read), kProcTexErrorBadData) << c.what;
    }
    ProcTexPackageDef badKind = TwoGraphPackage();
    // The kind is changed in the definition before writing, so this case needs no byte offset.
    // Kinds 0, 1, 4 and 8 of the unchanged package are accepted; 11 is not.
    badKind.graphs[1].inputs[0].kind = 11;
    std::vector<uint8_t> bytes = ProcTexWritePackage(badKind);
    ProcTexPackageDef read;
    EXPECT_EQ(ProcTexReadPackage(bytes.data(), bytes.size(), read), kProcTexErrorBadData);
}

TEST(ProcTexLinker, ContextAndCallbackArgumentsAreChecked)
{
    ProcTexLinkerContext* context = nullptr;
    // 0x10000 is 65536, just one below the 65537 accepted next. A refused init leaves the pointer
    // null, so there is nothing to release before the second attempt.
    EXPECT_EQ(procTexLinkerContextInit(&context, 0x10000, 19), kProcTexErrorBadVersion);
    EXPECT_EQ(context, nullptr);
    ASSERT_EQ(procTexLinkerContextInit(&context, 65537, 19), kProcTexOk);
    EXPECT_EQ(procTexLinkerContextSetCallback(context, 0, Record), kProcTexErrorBadArgument);
    EXPECT_EQ(procTexLinkerContextSetCallback(context, 4, Record), kProcTexOk);
    procTexLinkerContextRelease(context);
}

TEST(ProcTexLinker, ASecondPushRenumbersCollidingIdentifiersAndReportsThem)
{
    s_reported.clear();
    Linker linker(Record);
    std::vector<uint8_t> bytes = ProcTexWritePackage(TwoGraphPackage());
    ASSERT_EQ(substanceLinkerHandlePushAssemblyMemory(linker.handle, bytes.data(), bytes.size()), kProcTexOk);
    EXPECT_TRUE(s_reported.empty());
    // The same bytes again collide on all seven uids, and each takes the next number after the
    // largest in use. Inputs are numbered apart from outputs, so input 3 can become 7 although an
    // output 7 exists. The outputs of both graphs are reported before the first input.
    ASSERT_EQ(substanceLinkerHandlePushAssemblyMemory(linker.handle, bytes.data(), bytes.size()), kProcTexOk);
    // Outputs 7, 8, 9 move past the largest output 9; inputs 3..6 past 6.
    const std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> expected = {
        {0, 7, 10}, {0, 8, 11}, {0, 9, 12}, {1, 3, 7}, {1, 4, 8}, {1, 5, 9}, {1, 6, 10},
    };
    EXPECT_EQ(s_reported, expected);
    // The renumbered outputs are real outputs of the handle.
    EXPECT_EQ(substanceLinkerHandleSelectOutputs(linker.handle, kProcTexSelectOne, 12), kProcTexOk);
    EXPECT_EQ(substanceLinkerHandleSelectOutputs(linker.handle, kProcTexSelectOne, 13), kProcTexErrorUnknownOutput);
}

TEST(ProcTexLinker, APushOfABadPackageFailsAndAddsNothing)
{
    Linker linker;
    std::vector<uint8_t> bytes = ProcTexWritePackage(TwoGraphPackage());
    EXPECT_EQ(substanceLinkerHandlePushAssemblyMemory(linker.handle, bytes.data(), bytes.size() - 1), kProcTexErrorBadData);
    // Output 7 would exist after a full push; that it is unknown shows no part of the package was
    // kept.
    EXPECT_EQ(substanceLinkerHandleSelectOutputs(linker.handle, kProcTexSelectOne, 7), kProcTexErrorUnknownOutput);
}

TEST(ProcTexLinker, LinkedDataHoldsTheSelectionItsShufflesAndLiveInputs)
{
    Linker linker;
    std::vector<uint8_t> bytes = ProcTexWritePackage(TwoGraphPackage());
    ASSERT_EQ(substanceLinkerHandlePushAssemblyMemory(linker.handle, bytes.data(), bytes.size()), kProcTexOk);
    ProcTexShuffle shuffle;
    // Channel c of the new output takes channel c of output 7, so the shuffle depends on 7 alone.
    // Its own uid is the next free one, 10.
    for (uint32_t c = 0; c < 4; ++c)
        shuffle.channels[c] = {7, c, 0, 1};
    uint32_t made = 0;
    ASSERT_EQ(procTexLinkerHandleCreateShuffledOutput(linker.handle, &made, kProcTexFormatPVRTC4, 0, 2, shuffle), kProcTexOk);
    EXPECT_EQ(made, 10u);
    // One channel with an unknown source is enough for a refusal, though the other three still
    // name output 7.
    shuffle.channels[3].outputUid = 42;
    uint32_t none = 0;
    EXPECT_EQ(procTexLinkerHandleCreateShuffledOutput(linker.handle, &none, 0, 0, 2, shuffle), kProcTexErrorUnknownOutput);

    const int32_t fixed[4] = {3, 0, 0, 0};
    EXPECT_EQ(procTexLinkerHandleSetConstantInput(linker.handle, 4, fixed), kProcTexOk);
    EXPECT_EQ(procTexLinkerHandleSetConstantInput(linker.handle, 99, fixed), kProcTexErrorUnknownInput);

    const uint8_t* data = nullptr;
    size_t count = 0;
    // Selecting 7 alone gives two outputs, because shuffle 10 reads from it and comes along.
    // Output 8 stays out although it belongs to the same graph.
    ASSERT_EQ(substanceLinkerHandleSelectOutputs(linker.handle, kProcTexSelectOne, 7), kProcTexOk);
    ASSERT_EQ(substanceLinkerHandleLink(linker.handle, &data, &count), kProcTexOk);

    Opened opened(data, count);
    ASSERT_EQ(opened.result, kProcTexOk);
    ASSERT_EQ(procTexHandleOutputCount(opened.handle), 2u);
    uint32_t uid = 0, format = 0;
    ASSERT_EQ(procTexHandleGetOutput(opened.handle, 1, &uid, &format), kProcTexOk);
    EXPECT_EQ(uid, 10u);
    EXPECT_EQ(format, uint32_t(kProcTexFormatPVRTC4));
    // Input 4 is a constant now; graph "stone" is not linked.
    std::vector<uint32_t> uids;
    ProcTexInputDesc desc;
    uint32_t index = 0;
    // The loop ends at the first index that is refused, which leaves index at 2, one past the last
    // input, for the range check below. Input 5 drives no output and is still listed: inputs stay
    // with their linked graph, used or not.
    for (; procTexHandleGetInputDesc(opened.handle, index, &desc) == kProcTexOk; ++index)
        uids.push_back(desc.uid);
    EXPECT_EQ(uids, (std::vector<uint32_t>{3, 5}));
    EXPECT_EQ(procTexHandleGetInputDesc(opened.handle, index, &desc), kProcTexErrorOutOfRange);

    // Clearing empties the selection, and an empty one links everything:
    // outputs 7, 8, 9 and the shuffle of 7.
    ASSERT_EQ(substanceLinkerHandleSelectOutputs(linker.handle, kProcTexSelectClear, 0), kProcTexOk);
    ASSERT_EQ(substanceLinkerHandleLink(linker.handle, &data, &count), kProcTexOk);
    Opened all(data, count);
    ASSERT_EQ(all.result, kProcTexOk);
    EXPECT_EQ(procTexHandleOutputCount(all.handle), 4u);
    // A handle with nothing pushed has nothing to link.
    Linker empty;
    EXPECT_EQ(substanceLinkerHandleLink(empty.handle, &data, &count), kProcTexErrorNothingSelected);
}

TEST(ProcTexHandle, OpensOnlyWholeLinkedData)
{
    Linker linker;
    std::vector<uint8_t> bytes = ProcTexWritePackage(TwoGraphPackage());
    ASSERT_EQ(substanceLinkerHandlePushAssemblyMemory(linker.handle, bytes.data(), bytes.size()), kProcTexOk);
    ASSERT_EQ(substanceLinkerHandleSelectOutputs(linker.handle, kProcTexSelectOne, 9), kProcTexOk);
    const uint8_t* data = nullptr;
    size_t count = 0;
    ASSERT_EQ(substanceLinkerHandleLink(linker.handle, &data, &count), kProcTexOk);
    std::vector<uint8_t> copy(data, data + count);
    // No bytes at all is an argument error, while any shorter piece of real data is a data error.
    EXPECT_EQ(Opened(copy.data(), 0).result, kProcTexErrorBadArgument);
    for (size_t length = 1; length < copy.size(); ++length)
        EXPECT_EQ(Opened(copy.data(), length).result, kProcTexErrorBadData) << length;
    EXPECT_EQ(Opened(copy.data(), copy.size()).result, kProcTexOk);
}

TEST(ProcTexHandle, RendersFlatPvrtcBlocksOfTheMeanColour)
{
    ProcTexGraphDef graph{"flat", {}, {}};
    ProcTexOutputDef output;
    output.uid = 1;
    output.base[0] = 255;  // R 255, G 0, B 0 (before the blue step), A 255
    output.base[2] = 0;
    output.base[3] = 255;
    output.stepX[2] = 8;  // B over a 4-pixel row: 0, 8, 16, 24, mean 12
    graph.outputs = {output};
    std::vector<uint8_t> bytes = ProcTexWritePackage(ProcTexPackageDef{{graph}});
    Linker linker;
    ASSERT_EQ(substanceLinkerHandlePushAssemblyMemory(linker.handle, bytes.data(), bytes.size()), kProcTexOk);
    ProcTexShuffle shuffle;
    for (uint32_t c = 0; c < 4; ++c)
        shuffle.channels[c] = {1, c, 0, 1};
    uint32_t made = 0;
    ASSERT_EQ(procTexLinkerHandleCreateShuffledOutput(linker.handle, &made, kProcTexFormatPVRTC4, 0, 2, shuffle), kProcTexOk);
    // The source output is selected, not the shuffle; the shuffle follows it into the linked data,
    // so made can be rendered below.
    ASSERT_EQ(substanceLinkerHandleSelectOutputs(linker.handle, kProcTexSelectOne, 1), kProcTexOk);
    const uint8_t* data = nullptr;
    size_t count = 0;
    ASSERT_EQ(substanceLinkerHandleLink(linker.handle, &data, &count), kProcTexOk);
    Opened opened(data, count);
    ASSERT_EQ(opened.result, kProcTexOk);

    // 4 x 4 with 3 levels: each level is at least 8 x 8 pixels, 32 bytes.
    ASSERT_EQ(procTexImageByteCount(kProcTexFormatPVRTC4, 4, 4, 0), 96u);
    // The filler is not zero, so bytes the renderer skipped cannot pass for the zero modulation
    // expected below.
    std::vector<uint8_t> pixels(96, 0xcd);
    // The buffer must hold the whole chain: 95 is one byte short of the three levels.
    EXPECT_EQ(procTexHandleRender(opened.handle, made, 4, 4, 0, pixels.data(), 95), kProcTexErrorBadArgument);
    ASSERT_EQ(procTexHandleRender(opened.handle, made, 4, 4, 0, pixels.data(), pixels.size()), kProcTexOk);
    // Opaque colours: B = 1 R5 G5 B5, A = 1 R5 G5 B4 mode 0; modulation 0.
    const uint32_t level0 = (0x8000u | 31u << 10 | 0 << 5 | (12u >> 3)) << 16 | (0x8000u | 31u << 10 | 0 << 5 | (12u >> 4) << 1);
    // Worked out, level0 is 0xfc01fc00: blue 12 gives 12 >> 3 = 1 in five bits, but 12 >> 4 = 0 in
    // four. A block is 8 bytes, four of modulation and then this colour word, low byte first.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(pixels[i], 0);
        EXPECT_EQ(pixels[4 + i], uint8_t(level0 >> (8 * i)));
    }
    // Level 0 takes 32 bytes, so four blocks, which are equal in a flat image. The next levels
    // start at bytes 32 and 64.
    for (size_t block = 1; block < 4; ++block)
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.begin() + 8, pixels.begin() + 8 * block));
    // The 1 x 1 level has blue 0: its block differs from level 0's.
    EXPECT_FALSE(std::equal(pixels.begin(), pixels.begin() + 8, pixels.begin() + 64));

    // A 9 x 5 level is 36 bytes, which ends inside a block: nothing past the
    // chain's size is written.
    const size_t oddCount = procTexImageByteCount(kProcTexFormatPVRTC4, 9, 5, 1);
    // The height counts as 8, the minimum, so 9 x 8 pixels at half a byte each make 36 bytes: four
    // blocks and half of a fifth.
    ASSERT_EQ(oddCount, 36u);
    std::vector<uint8_t> odd(oddCount + 8, 0xcd);
    ASSERT_EQ(procTexHandleRender(opened.handle, made, 9, 5, 1, odd.data(), oddCount), kProcTexOk);
    EXPECT_EQ(std::vector<uint8_t>(odd.begin() + oddCount, odd.end()), std::vector<uint8_t>(8, 0xcd));
}
