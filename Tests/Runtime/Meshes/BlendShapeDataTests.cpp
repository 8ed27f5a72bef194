#include <gtest/gtest.h>

#include "Runtime/Meshes/BlendShapeData.h"

namespace
{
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
    EXPECT_EQ(data.channels.capacity(), 0u);
}
