// The manager's serialized form: its type tree, its bytes for every target
// and its defaults, through the transfers and the settings file.
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Audio/AudioTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"

namespace
{
// Adds a write for a chosen build target to the manager fixture. The tests compare the result with
// the image that Bytes() builds by hand, so a changed order, width or padding of the fields shows
// as a byte difference.
class AudioManagerTransferTest : public AudioManagerTest
{
protected:
    std::vector<uint8_t> WriteForTarget(int32_t target)
    {
        dynamic_array<uint8_t> bytes;
        MemoryCacheWriter cacher(bytes);
        BinaryWriteTransfer transfer(0, target);
        // The writer is bound to its cacher before the transfer puts out the first field, and
        // completed before the array is copied into the returned vector.
        transfer.GetCachedWriter().InitWrite(cacher);
        m_Manager->TransferWrite(transfer);
        transfer.GetCachedWriter().CompleteWriting();
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
};

// Builds the expected image: two floats, then in the full form two more floats and the ints, then
// one byte for the flag. Full is 4 * 4 + 2 * 4 + 1 = 25 bytes, compact 2 * 4 + 1 = 9. The iterator
// is not checked, so floats must hold four values, or two when compact; ints are ignored when
// compact.
std::vector<uint8_t> Bytes(std::initializer_list<float> floats, std::initializer_list<int32_t> ints, bool flag,
                           bool compact = false)
{
    std::vector<uint8_t> out;
    // Copies four bytes as they lie in memory, so it takes only 4-byte values and gives them in
    // the host's byte order.
    auto put = [&](const void* p) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + 4);
    };
    auto f = floats.begin();
    put(&*f++);  // m_Volume
    put(&*f++);  // Rolloff Scale
    if (!compact)
    {
        put(&*f++);  // m_SpeedOfSound
        put(&*f++);  // Doppler Factor
        for (int32_t i : ints)
            put(&i);
    }
    out.push_back(flag ? 1 : 0);
    return out;
}

TEST_F(AudioManagerTransferTest, TypeTreeListsTheSevenFieldsInOrder)
{
    MakeManager();
    TypeTree tree;
    GenerateTypeTree(*m_Manager, tree, 0);
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Type, "AudioManager");
    // These are the serialized names, which are not always the member names: m_RolloffScale is
    // listed as "Rolloff Scale".
    const struct
    {
        const char* name;
        const char* type;
        int size;
        uint32_t metaFlags;
    } kFields[] = {
        {"m_Volume", "float", 4, 0x800},       {"Rolloff Scale", "float", 4, 0},
        {"m_SpeedOfSound", "float", 4, 0},     {"Doppler Factor", "float", 4, 0},
        {"Default Speaker Mode", "int", 4, 0}, {"m_DSPBufferSize", "int", 4, 0},
        {"m_DisableAudio", "bool", 1, 0},
    };
    // Stops the test on a wrong count, because the loop below steps through both lists together
    // and would run past the end of a shorter child list.
    ASSERT_EQ(tree.m_Children.size(), std::size(kFields));
    auto child = tree.m_Children.begin();
    for (const auto& field : kFields)
    {
        SCOPED_TRACE(field.name);
        EXPECT_EQ(child->m_Name, field.name);
        EXPECT_EQ(child->m_Type, field.type);
        EXPECT_EQ(child->m_ByteSize, field.size);
        EXPECT_EQ(child->m_MetaFlag, field.metaFlags) << "no alignment flag either, after the bool too";
        ++child;
    }
}

TEST_F(AudioManagerTransferTest, WritesAllSevenOrOnlyThreeForTheCompactTargets)
{
    MakeManager();
    const std::vector<uint8_t> defaults = Bytes({1.0f, 1.0f, 347.0f, 1.0f}, {2, 0}, false);
    EXPECT_EQ(WriteObject(*m_Manager), defaults) << "the defaults, and no padding after the bool (25 bytes)";
    EXPECT_EQ(defaults.size(), 25u);

    // Each value differs from its default and from the other fields' values, so a field left out
    // or swapped changes the bytes.
    m_Manager->m_Volume = 0.5f;
    m_Manager->m_RolloffScale = 2.0f;
    m_Manager->m_SpeedOfSound = 300.0f;
    m_Manager->m_DopplerFactor = 0.25f;
    m_Manager->m_DefaultSpeakerMode = 6;
    m_Manager->m_DSPBufferSize = 1024;
    m_Manager->m_DisableAudio = true;
    const std::vector<uint8_t> full = Bytes({0.5f, 2.0f, 300.0f, 0.25f}, {6, 1024}, true);
    const std::vector<uint8_t> compact = Bytes({0.5f, 2.0f}, {}, true, true);
    struct Case
    {
        int32_t target;
        const std::vector<uint8_t>& expected;
    };
    // Target 19 is full although 18 and 20 are compact, so the choice goes by single targets and
    // not by a range.
    for (const Case& c : {Case{BinaryWriteTransfer::kNoBuildTarget, full}, Case{9, full}, Case{18, compact},
                          Case{19, full}, Case{20, compact}})
    {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(WriteForTarget(c.target), c.expected);
    }
}

TEST_F(AudioManagerTransferTest, ReadsTheSevenFieldsBack)
{
    MakeManager();
    const std::vector<uint8_t> bytes = Bytes({0.75f, 3.0f, 200.0f, 0.5f}, {5, 512}, true);
    // The result equals the input's size, so all 25 bytes are consumed.
    EXPECT_EQ(ReadObject(*m_Manager, bytes), bytes.size());
    EXPECT_EQ(m_Manager->m_Volume, 0.75f);
    EXPECT_EQ(m_Manager->m_RolloffScale, 3.0f);
    EXPECT_EQ(m_Manager->m_SpeedOfSound, 200.0f);
    EXPECT_EQ(m_Manager->m_DopplerFactor, 0.5f);
    EXPECT_EQ(m_Manager->m_DefaultSpeakerMode, 5);
    EXPECT_EQ(m_Manager->m_DSPBufferSize, 512);
    EXPECT_TRUE(m_Manager->m_DisableAudio);
}
}  // namespace
