/*
 * Checks the packed form of a rotation curve by packing small curves, looking at the stored
 * integers and unpacking them again. CurveWithTimes builds the input, StoredTimes unpacks the raw
 * time values, and KeyTimes reads the times of the restored curve. Slopes and values are
 * quantized, so restored ones are compared within one step of their bit width, while the chosen
 * times fall on exact hundredths.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Meshes/CompressedAnimationCurve.h"

namespace
{
using Key = KeyframeTpl<Quaternionf>;

AnimationCurveQuaternion CurveWithTimes(const std::vector<float>& times)
{
    AnimationCurveQuaternion::KeyArray keys;
    for (float t : times)
        keys.emplace_back(t, Quaternionf(0, 0, 0, 1));
    AnimationCurveQuaternion curve;
    // The two infinity modes differ, so a mix-up of before and after would show when they are read
    // back.
    curve.AssignFromStream(keys, kInternalRepeat, kInternalPingPong);
    return curve;
}

std::vector<uint32_t> StoredTimes(const CompressedAnimationCurve& compressed)
{
    // The vector must be sized from the item count first, since LoadInts writes through a bare
    // pointer.
    std::vector<uint32_t> values(compressed.m_Times.m_NumItems);
    compressed.m_Times.LoadInts(values.data());
    return values;
}

std::vector<float> KeyTimes(const AnimationCurveQuaternion& curve)
{
    std::vector<float> times;
    for (const Key& key : curve.GetKeys())
        times.push_back(key.time);
    return times;
}
}  // namespace

TEST(CompressedAnimationCurve, KeyTimesAreHundredthsFromZeroOrTheEarliestNegativeTime)
{
    struct Case
    {
        std::vector<float> times;
        std::vector<uint32_t> stored;
        std::vector<float> readBack;
    };
    // The stored values are steps from the key before, in hundredths: 0, 0.5 and 1.25 give 0, 50
    // and 125 - 50 = 75. A curve that starts at -1 is shifted by one to 0, 1 and 2, and the shift
    // is not undone on reading.
    const Case kCases[] = {
        {{0.0f, 0.5f, 1.25f}, {0, 50, 75}, {0.0f, 0.5f, 1.25f}},
        {{-1.0f, 0.0f, 1.0f}, {0, 100, 100}, {0.0f, 1.0f, 2.0f}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.times[0]);
        CompressedAnimationCurve compressed;
        compressed.FromQuaternionCurve("Root/Wing", CurveWithTimes(c.times));
        EXPECT_EQ(StoredTimes(compressed), c.stored);
        AnimationCurveQuaternion curve;
        std::string path;
        compressed.ToQuaternionCurve(path, curve);
        EXPECT_EQ(KeyTimes(curve), c.readBack);
        EXPECT_EQ(path, "Root/Wing");
        EXPECT_EQ(curve.GetPreInfinityInternal(), kInternalRepeat);
        EXPECT_EQ(curve.GetPostInfinityInternal(), kInternalPingPong);
    }
}

TEST(CompressedAnimationCurve, EqualSlopesStoreFourItemsAKeyUnequalEight)
{
    AnimationCurveQuaternion::KeyArray keys(2);
    keys[0].time = 0.0f;
    keys[1].time = 1.0f;
    keys[0].value = Quaternionf(0, 0, 0, 1);
    keys[1].value = Quaternionf(0, 1, 0, 0);
    // In-slope and out-slope match at both keys, so one set of 2 keys * 4 components = 8 items is
    // enough. The components span -1 to 1, so 6 bits give steps of 2 / 63.
    keys[0].inSlope = keys[0].outSlope = Quaternionf(0.5f, -0.5f, 0.25f, 0);
    keys[1].inSlope = keys[1].outSlope = Quaternionf(-1, 1, 0, 0.5f);
    AnimationCurveQuaternion shared;
    shared.AssignFromStream(keys, kInternalClamp, kInternalClamp);

    CompressedAnimationCurve compressed;
    compressed.FromQuaternionCurve("", shared);
    EXPECT_EQ(compressed.m_Slopes.m_NumItems, 8u);
    EXPECT_EQ(compressed.m_Slopes.m_BitSize, 6);
    AnimationCurveQuaternion back;
    std::string path;
    compressed.ToQuaternionCurve(path, back);
    ASSERT_EQ(back.GetKeyCount(), 2);
    const float step = 2.0f / 63.0f;  // the range over 6 bits
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        const Key& key = back.GetKey(i);
        EXPECT_EQ(key.inSlope.x, key.outSlope.x);
        EXPECT_EQ(key.inSlope.w, key.outSlope.w);
        EXPECT_NEAR(key.inSlope.x, keys[i].inSlope.x, step);
        EXPECT_NEAR(key.inSlope.y, keys[i].inSlope.y, step);
        EXPECT_NEAR(key.value.y, keys[i].value.y, 2.0f / 511);
    }

    // One key with differing slopes: in-slopes then out-slopes, kept apart.
    keys[1].outSlope = Quaternionf(1, -1, 0, -0.5f);
    AnimationCurveQuaternion separate;
    separate.AssignFromStream(keys, kInternalClamp, kInternalClamp);
    CompressedAnimationCurve apart;
    apart.FromQuaternionCurve("", separate);
    // The one unequal key doubles the storage for both: 2 keys * 4 components * 2 sets = 16,
    // although key 0 still has equal slopes.
    EXPECT_EQ(apart.m_Slopes.m_NumItems, 16u);
    apart.ToQuaternionCurve(path, back);
    EXPECT_NEAR(back.GetKey(1).outSlope.x, 1.0f, step);
    EXPECT_NEAR(back.GetKey(1).inSlope.x, -1.0f, step);
    EXPECT_NEAR(back.GetKey(0).outSlope.x, 0.5f, step);
}

TEST(CompressedAnimationCurve, NoKeysStoreEmptyVectorsAndReadBackNone)
{
    CompressedAnimationCurve compressed;
    compressed.FromQuaternionCurve("empty", AnimationCurveQuaternion());
    EXPECT_EQ(compressed.m_Times.m_NumItems, 0u);
    EXPECT_TRUE(compressed.m_Times.m_Data.empty());
    EXPECT_EQ(compressed.m_Values.m_NumItems, 0u);
    EXPECT_TRUE(compressed.m_Values.m_Data.empty());
    EXPECT_EQ(compressed.m_Slopes.m_NumItems, 0u);
    EXPECT_TRUE(compressed.m_Slopes.m_Data.empty());

    // The target starts with two keys, so a count of zero shows that reading replaces them.
    AnimationCurveQuaternion curve = CurveWithTimes({0.0f, 1.0f});
    std::string path;
    compressed.ToQuaternionCurve(path, curve);
    EXPECT_EQ(curve.GetKeyCount(), 0);
    EXPECT_EQ(path, "empty");
}

TEST(CompressedAnimationCurve, ARecordWithFewerValuesThanTimesLeavesTheRestDefault)
{
    CompressedAnimationCurve compressed;
    compressed.FromQuaternionCurve("", CurveWithTimes({0.0f, 1.0f, 2.0f}));
    const Quaternionf one(0, 0, 0, 1);
    // Three times now face one stored rotation. The key count follows the times, and the single
    // value goes to key 0.
    compressed.m_Values.StoreQuaternions(&one, 1);
    AnimationCurveQuaternion curve;
    std::string path;
    compressed.ToQuaternionCurve(path, curve);
    ASSERT_EQ(curve.GetKeyCount(), 3);
    EXPECT_NEAR(curve.GetKey(0).value.w, 1.0f, 2.0f / 511);
}
