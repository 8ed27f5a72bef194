/*
 * Runs the remap transfer over a filled sample and checks which references reach the functor, with
 * which flags, and whether its answers are stored. The functor must be set before the walk, and
 * the second constructor argument decides whether returned ids are written back. The meta flags
 * form a stack whose top is the union of the pushed flags.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Serialize/CopyAndBlob/PPtrRemapTransfer.h"
#include "Tests/Runtime/Serialize/Transfer/TransferTestSupport.h"

namespace
{
class RecordingFunctor : public GenerateIDFunctor
{
public:
    struct Call
    {
        int32_t instanceId;
        uint32_t metaFlags;
        bool operator==(const Call&) const = default;
    };
    int32_t GenerateID(int32_t instanceId, uint32_t metaFlags) override
    {
        calls.push_back({instanceId, metaFlags});
        // The offset makes a rewritten reference recognizable: 42 becomes 1042, while a field that
        // was not touched keeps its value.
        return instanceId + 1000;
    }
    std::vector<Call> calls;
};

// The functor sees every reference in walk order, with the union of the
// meta flags of the fields around it.
TEST(PPtrRemapTransfer, VisitsEveryReferenceWithTheEnclosingFlags)
{
    TestSample sample = MakeFilledSample();
    RecordingFunctor functor;
    PPtrRemapTransfer transfer(0, true);
    transfer.SetGenerateIDFunctor(&functor);
    sample.Transfer(transfer);

    const std::vector<RecordingFunctor::Call> expected = {
        {42, 0x800},                  // m_Mesh
        {44, kMetaClosureReference},  // m_Pairs[0].second
        {46, kMetaClosureReference},  // m_Pairs[1].second
        {48, 0x41},                   // m_Inner.mesh: 0x1 inside 0x40
    };
    EXPECT_EQ(functor.calls, expected);
    EXPECT_EQ(transfer.GetCurrentMetaFlags(), 0u);  // every push was popped

    EXPECT_EQ(sample.m_Mesh.instanceId, 1042);
    EXPECT_EQ(sample.m_Pairs[0].second.instanceId, 1044);
    EXPECT_EQ(sample.m_Pairs[1].second.instanceId, 1046);
    EXPECT_EQ(sample.m_Inner.mesh.instanceId, 1048);
    EXPECT_EQ(sample.m_Pairs[0].first, 4);  // not a reference
}

TEST(PPtrRemapTransfer, WithoutWriteBackNothingChanges)
{
    TestSample sample = MakeFilledSample();
    // A full copy, so the comparison also covers the fields that are not references.
    const TestSample before = sample;
    RecordingFunctor functor;
    PPtrRemapTransfer transfer(0, false);
    transfer.SetGenerateIDFunctor(&functor);
    sample.Transfer(transfer);
    // The functor is still called for each of the four references; only the storing of its results
    // is switched off.
    EXPECT_EQ(functor.calls.size(), 4u);
    EXPECT_TRUE(sample == before);
}

TEST(PPtrRemapTransfer, MetaFlagStackUnwindsToZero)
{
    PPtrRemapTransfer transfer(0, true);
    transfer.PushMetaFlag(0x40);
    transfer.PushMetaFlag(0x1);
    EXPECT_EQ(transfer.GetCurrentMetaFlags(), 0x41u);
    // Popping brings back the earlier union: 0x41 returns to 0x40, not to 0x1.
    transfer.PopMetaFlag();
    EXPECT_EQ(transfer.GetCurrentMetaFlags(), 0x40u);
    transfer.PopMetaFlag();
    transfer.PopMetaFlag();  // one pop too many keeps the bottom entry
    EXPECT_EQ(transfer.GetCurrentMetaFlags(), 0u);
}
}  // namespace
