/*
 * Checks how blend-shape data finds its channels by index, name and hash, how it clears, and how
 * it survives being written to bytes and read back. ThreeChannels makes bare channels for the
 * lookups, and TwoChannels builds on it with frames, offsets and full weights that agree with each
 * other. Write and Read run the same Transfer over memory, so a test can damage a valid set, write
 * it and see what reading keeps. A refused or cut-off record must leave the data empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Meshes/BlendShapeData.h"
#include "Runtime/Meshes/MeshMessages.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// The third channel repeats the first one's name and hash, so a lookup that returned the last
// match would answer 2 instead of 0.
BlendShapeData ThreeChannels()
{
    BlendShapeData data;
    const struct
    {
        const char* name;
        uint32_t hash;
    } kChannels[] = {{"Smile", 0x1111}, {"Blink", 0x2222}, {"Smile", 0x1111}};
    for (const auto& c : kChannels)
    {
        MeshBlendShapeChannel channel;
        channel.name.SetText(c.name);
        channel.nameHash = c.hash;
        data.channels.push_back(channel);
    }
    return data;
}
}  // namespace

TEST(BlendShapeData, LookupsByIndexNameAndHashFindTheFirstMatch)
{
    const BlendShapeData data = ThreeChannels();
    EXPECT_STREQ(GetBlendShapeName(data, 0), "Smile");
    EXPECT_STREQ(GetBlendShapeName(data, 1), "Blink");
    EXPECT_EQ(GetBlendShapeIndex(data, "Blink"), 1);
    EXPECT_EQ(GetBlendShapeIndex(data, "Smile"), 0) << "two equal names: the first";
    EXPECT_EQ(GetBlendShapeIndexByHash(data, 0x1111), 0) << "two equal hashes: the first";
    EXPECT_EQ(GetBlendShapeIndexByHash(data, 0x2222), 1);
    EXPECT_EQ(GetBlendShapeIndex(data, "smile"), -1) << "names compare byte for byte";
    EXPECT_EQ(GetBlendShapeIndex(data, "Frown"), -1);
    EXPECT_EQ(GetBlendShapeIndex(data, nullptr), -1);
    EXPECT_EQ(GetBlendShapeIndexByHash(data, 0x3333), -1);

    const BlendShapeData none;
    EXPECT_EQ(GetBlendShapeIndex(none, "Smile"), -1);
    EXPECT_EQ(GetBlendShapeIndexByHash(none, 0x1111), -1);
}

TEST(BlendShapeData, ANameOutsideTheChannelsIsEmpty)
{
    // Scripts pass the index unchecked.
    const BlendShapeData data = ThreeChannels();
    // With three channels the valid indices are 0 to 2: 3 is the first one past the end, and -1 is
    // what a failed name or hash lookup returns.
    for (int index : {3, 4, 1000000, -1})
        EXPECT_STREQ(GetBlendShapeName(data, index), "") << index;
    EXPECT_STREQ(GetBlendShapeName(BlendShapeData(), 0), "");
}

TEST(BlendShapeData, ClearEmptiesEveryArray)
{
    BlendShapeData data = ThreeChannels();
    data.vertices.resize(4);
    data.shapes.resize(2);
    data.fullWeights.resize(2);
    data.Clear();
    EXPECT_TRUE(data.vertices.empty() && data.shapes.empty() && data.channels.empty() && data.fullWeights.empty());
    // An empty array may still hold its memory; a capacity of zero shows that Clear gives the
    // channels' block back too.
    EXPECT_EQ(data.channels.capacity(), 0u);
}

// --- Serialized form ---

namespace
{
std::vector<uint8_t> Write(BlendShapeData& data)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    data.Transfer(transfer);
    // The writer is cached, so the bytes must not be copied out before this call completes them.
    transfer.GetCachedWriter().CompleteWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void Read(BlendShapeData& data, const std::vector<uint8_t>& input)
{
    dynamic_array<uint8_t> bytes;
    for (uint8_t b : input)
        bytes.push_back(b);
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer transfer(0);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    data.Transfer(transfer);
    transfer.GetCachedReader().End();
}

/// Two channels over three frames of one offset each.
BlendShapeData TwoChannels()
{
    // Dropping the repeated Smile leaves Smile with frames 0 and 1 and Blink with frame 2. Each
    // frame f owns the single offset f, so the ranges fill their arrays exactly and raising a
    // count by one runs past the end.
    BlendShapeData data = ThreeChannels();
    data.channels.pop_back();
    data.channels[0].frameIndex = 0;
    data.channels[0].frameCount = 2;
    data.channels[1].frameIndex = 2;
    data.channels[1].frameCount = 1;
    for (uint32_t f = 0; f < 3; ++f)
    {
        BlendShapeVertex delta;
        delta.vertex = Vector3f(float(f), 1, 2);
        delta.index = f + 7;
        data.vertices.push_back(delta);
        MeshBlendShape shape;
        shape.firstVertex = f;
        shape.vertexCount = 1;
        shape.hasNormals = f == 1;
        data.shapes.push_back(shape);
        data.fullWeights.push_back(50.0f * float(f + 1));
    }
    return data;
}
}  // namespace

TEST(BlendShapeData, TheSerializedFormRoundTrips)
{
    BlendShapeData empty;
    EXPECT_EQ(Write(empty).size(), 16u) << "four empty arrays";

    BlendShapeData data = TwoChannels();
    const std::vector<uint8_t> bytes = Write(data);
    // vertices 4 + 3·40, shapes 4 + 3·12, channels 4 + 2·(4 + 8 + 12), weights 4 + 3·4
    EXPECT_EQ(bytes.size(), 124u + 40u + 52u + 16u);
    BlendShapeData back;
    LogCapture log;
    Read(back, bytes);
    EXPECT_TRUE(log.Entries().empty());
    ASSERT_EQ(back.channels.size(), 2u);
    EXPECT_STREQ(GetBlendShapeName(back, 1), "Blink");
    EXPECT_EQ(GetBlendShapeIndexByHash(back, 0x2222), 1);
    EXPECT_EQ(back.shapes[1].hasNormals, true);
    EXPECT_EQ(back.vertices[2].index, 9u);
    // Writing the read-back data again also compares the fields that the checks above do not name.
    EXPECT_EQ(Write(back), bytes);
}

TEST(BlendShapeData, RangesOutsideTheirArraysAreRefusedWithOneError)
{
    struct Case
    {
        const char* name;
        void (*damage)(BlendShapeData&);
        std::string error;
    };
    // Each case breaks one range of a valid set. Frame 2 starts at offset 2, so two offsets would
    // end at 3 while the last is 2; Blink's two frames would likewise be 2 and 3. With a first
    // frame of -1 and a count of 2 the last frame is 0, inside the array, so the start needs a
    // check of its own. The range messages carry first and last, both inclusive, and then the
    // array's size.
    const Case kCases[] = {
        {"a frame past the offsets", [](BlendShapeData& d) { d.shapes[2].vertexCount = 2; },
         FormatLogText(kMeshBlendShapesBadFrame, size_t(2), 2u, 3u, size_t(3))},
        {"a channel past the frames", [](BlendShapeData& d) { d.channels[1].frameCount = 2; },
         FormatLogText(kMeshBlendShapesBadChannel, size_t(1), 2, 3, size_t(3))},
        {"a negative first frame", [](BlendShapeData& d) { d.channels[0].frameIndex = -1; },
         FormatLogText(kMeshBlendShapesBadChannel, size_t(0), -1, 0, size_t(3))},
        {"a full weight missing", [](BlendShapeData& d) { d.fullWeights.pop_back(); },
         FormatLogText(kMeshBlendShapesBadWeights, size_t(3), size_t(2))},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        BlendShapeData data = TwoChannels();
        c.damage(data);
        const std::vector<uint8_t> bytes = Write(data);
        // The target starts filled, so the empty arrays below prove that the refusal cleared it
        // rather than left it untouched.
        BlendShapeData back = TwoChannels();
        LogCapture log;
        Read(back, bytes);
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].message, c.error);
        EXPECT_TRUE(back.vertices.empty() && back.shapes.empty() && back.channels.empty() && back.fullWeights.empty());
    }

    // Every truncation keeps nothing.
    BlendShapeData data = TwoChannels();
    const std::vector<uint8_t> bytes = Write(data);
    // The lengths run from 0 to one byte short of the whole record, 231 of 232, so cuts fall
    // inside counts, names and elements alike.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        BlendShapeData back;
        LogCapture log;
        Read(back, std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
        EXPECT_TRUE(back.vertices.empty() && back.shapes.empty() && back.channels.empty() && back.fullWeights.empty());
    }
}
