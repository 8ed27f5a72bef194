/*
 * Tests the record that maps vertex channels to input slots: its two bit masks, the source of each
 * slot, and whether every bound slot holds the channel that belongs there by default. The name
 * lookup for channels is checked at the end.
 */
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/ChannelBindings.h"

TEST(ChannelBindings, FreshBindingsAreEmptyAndDefault)
{
    const ChannelBindings bindings;
    EXPECT_EQ(bindings.GetInputSlotMask(), 0u);
    EXPECT_EQ(bindings.GetSourceChannelMask(), 0u);
    EXPECT_TRUE(bindings.IsDefaultMapping());
    for (int slot = 0; slot < kVertexCompCount; ++slot)
        EXPECT_EQ(bindings.GetSource(slot), ChannelBindings::kNoSource) << slot;
}

// The steps share one record and each expects the state left by those before it, so a row cannot
// be moved or dropped alone.
TEST(ChannelBindings, DefaultMappingFollowsEachBindAndUnbind)
{
    struct Step
    {
        bool bind;
        int channel;  // for a bind
        int slot;
        bool defaultAfter;
        uint32_t slotMaskAfter;
        uint32_t channelMaskAfter;
    };
    // Bit n of a mask stands for slot n or channel n. Vertex in slot 1 gives slot mask 0x2 and
    // channel mask 0x1. Normal in slot 12 adds 0x1000 to 0x8E, giving 0x108E, and leaves the
    // channel mask as it was because normal is already in it.
    const Step steps[] = {
        {true, kShaderChannelVertex, 1, true, 0x2, 0x1},
        {true, kShaderChannelColor, 2, true, 0x6, 0x5},
        {true, kShaderChannelNormal, 3, true, 0xE, 0x7},
        {true, kShaderChannelTexCoord0, 6, false, 0x4E, 0xF},  // texcoord 0 belongs in slot 5
        {false, 0, 6, true, 0xE, 0xF},                          // the channel mask keeps texcoord 0
        {true, kShaderChannelTangent, 7, true, 0x8E, 0x2F},
        {true, kShaderChannelNormal, 12, false, 0x108E, 0x2F},
        {false, 0, 3, false, 0x1086, 0x2F},  // slot 12 still holds a channel off its default
        {false, 0, 12, true, 0x86, 0x2F},
    };
    ChannelBindings bindings;
    int index = 0;
    for (const Step& s : steps)
    {
        SCOPED_TRACE(index++);
        if (s.bind)
            bindings.Bind(s.channel, s.slot);
        else
            bindings.Unbind(s.slot);
        EXPECT_EQ(bindings.IsDefaultMapping(), s.defaultAfter);
        EXPECT_EQ(bindings.GetInputSlotMask(), s.slotMaskAfter);
        EXPECT_EQ(bindings.GetSourceChannelMask(), s.channelMaskAfter);
        EXPECT_EQ(bindings.GetSource(s.slot), s.bind ? s.channel : ChannelBindings::kNoSource);
    }
}

// Covers the first slot past the end, a negative slot, the first channel past the end and far
// larger numbers. An unchecked shift by 40 would be undefined on a 32-bit mask.
TEST(ChannelBindings, SlotsAndChannelsOutsideTheRecordAreIgnored)
{
    ChannelBindings bindings;
    bindings.Bind(kShaderChannelVertex, kVertexCompCount);
    bindings.Bind(kShaderChannelVertex, -1);
    bindings.Bind(kShaderChannelCount, 5);
    bindings.Bind(255, 5);
    bindings.Unbind(40);
    EXPECT_EQ(bindings.GetInputSlotMask(), 0u);
    EXPECT_EQ(bindings.GetSourceChannelMask(), 0u);
    EXPECT_TRUE(bindings.IsDefaultMapping());
}

TEST(ChannelBindings, ChannelNames)
{
    struct Case
    {
        const char* name;
        int channel;
    };
    // Letter case does not matter, but the spelling does: the first texture coordinate has no
    // digit, so TEXCOORD0 is unknown while texcoord1 is channel 4.
    const Case cases[] = {
        {"VERTEX", 0},   {"vertex", 0},    {"Normal", 1},   {"COLOR", 2},      {"TexCoord", 3},
        {"texcoord1", 4}, {"Tangent", 5},  {"TEXCOORD2", -1}, {"TEXCOORD0", -1}, {"COLOUR", -1},
        {"", -1},         {" VERTEX", -1}, {nullptr, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetShaderChannelFromName(c.name), c.channel) << (c.name ? c.name : "(null)");
}
