/*
 * Tests how a procedural material limits its input values, passes on the time, shares outputs with
 * a copy and stores itself. The fixture's helpers build a material from a package, outputs and
 * inputs, and each test then drives it directly and reads back its inputs, flags and outputs. The
 * storage test writes one material to memory, reads the bytes into a second one and compares the
 * two, allowing for the fields that reading changes on purpose.
 */
#include <cstring>

#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Textures/SubstanceTestSupport.h"

namespace
{
class ProceduralMaterialTest : public SubstanceTest
{
};

// Takes a non-const object because writing can change it: the storage test below relies on an
// empty prototype name being filled in by the write.
dynamic_array<uint8_t> WriteBytes(Object& object)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    object.TransferWrite(transfer);
    transfer.GetCachedWriter().CompleteWriting();
    return bytes;
}

void ReadBytes(Object& object, const dynamic_array<uint8_t>& bytes)
{
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer transfer(0);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    object.TransferRead(transfer);
    transfer.GetCachedReader().End();
}
}  // namespace

TEST_F(ProceduralMaterialTest, ConstrainValueFollowsTheListOrTheRange)
{
    struct Case
    {
        const char* what;
        int type, kind;
        uint32_t flags;
        float minimum, maximum;
        std::vector<int> enumValues;
        float in[4];
        float out[4];
    };
    // An enumeration value is compared as a whole number, so 5.9 counts as 5, is found in {3, 5}
    // and stays 5.9; 4 is not found and becomes 3. Integers are rounded, so 3.6 gives 4 even above
    // the maximum when flag 0x10 is missing. The kind sets how many components are treated: one
    // for 4, two for 8, three for 2, and none for an image. Components beyond that number must
    // come back unchanged.
    const Case cases[] = {
        {"enumeration value in the list stays", 7, 4, 0, 0, 0, {3, 5}, {5.9f, 1, 1, 1}, {5.9f, 1, 1, 1}},
        {"enumeration value not in the list takes the first", 7, 4, 0, 0, 0, {3, 5}, {4, 1, 1, 1}, {3, 1, 1, 1}},
        {"2.7 on a clamped integer [0, 2]", 0, 4, 0x10, 0, 2, {}, {2.7f, 9, 9, 9}, {2, 9, 9, 9}},
        {"3.6 on an unclamped integer", 0, 4, 0, 0, 2, {}, {3.6f, 9, 9, 9}, {4, 9, 9, 9}},
        {"clamped integer below the minimum", 0, 8, 0x10, 1, 5, {}, {-3, 0.2f, 9, 9}, {1, 1, 9, 9}},
        {"clamped floats", 0, 2, 0x10, 0, 1, {}, {-0.5f, 0.5f, 1.5f, 7}, {0, 0.5f, 1, 7}},
        {"unclamped floats are unchanged", 0, 3, 0, 0, 1, {}, {-0.5f, 0.25f, 1.5f, 7}, {-0.5f, 0.25f, 1.5f, 7}},
        {"an image has no components", 0, 5, 0x10, 0, 1, {}, {3, 3, 3, 3}, {3, 3, 3, 3}},
    };
    for (const Case& c : cases)
    {
        SubstanceInput input;
        input.type = c.type;
        input.internalType = c.kind;
        input.flags = c.flags;
        input.minimum = c.minimum;
        input.maximum = c.maximum;
        for (int v : c.enumValues)
            input.enumValues.push_back({v, "item"});
        // ConstrainValue works in place, so it gets a copy and the case table stays as written.
        float value[4];
        std::memcpy(value, c.in, sizeof(value));
        SubstanceInput::ConstrainValue(input, value);
        // Compares all four components exactly, which also catches a write to one the input does
        // not have.
        EXPECT_EQ(std::vector<float>(value, value + 4), std::vector<float>(c.out, c.out + 4)) << c.what;
    }
}

TEST_F(ProceduralMaterialTest, TimeIsSentAfterTheIntervalOrWhenItGoesBack)
{
    System();
    ProceduralMaterial* material = NewMaterial(NewPackage(), "wood", {NewOutput(7)}, {Input("$time", 50, 0)});
    // Looks the input up again on each call, so it reads the value the material holds at that
    // moment.
    auto sent = [&] { return material->FindInput("$time")->value.scalar[0]; };
    struct Step
    {
        float time;
        float expected;
    };
    // Update rate 42 ms; without kit data the value is stored at once.
    const Step steps[] = {{0.042f, 0.0f}, {0.0421f, 0.0421f}, {0.05f, 0.0421f}, {0.01f, 0.01f}, {0.0f, 0.0f}};
    for (const Step& step : steps)
    {
        material->AdvanceTime(step.time);
        EXPECT_EQ(sent(), step.expected) << step.time;
    }
    // With an update rate of 0 the time is no longer sent at all, so even a jump to 5 seconds
    // leaves the last value, 0.
    material->SetUpdateRate(0);
    material->AdvanceTime(5.0f);
    EXPECT_EQ(sent(), 0.0f);
}

TEST_F(ProceduralMaterialTest, ACopySharesOutputsUntilItsFirstRegeneration)
{
    SubstanceSystem& system = System();
    ProceduralTexture* output = NewOutput(7);
    ProceduralMaterial* source =
        NewMaterial(NewPackage(), "wood", {output}, WoodInputs(), kSubstanceConstSizeAndSeed | kSubstanceKeepImages);
    ProceduralMaterial* copy = source->CreateCopy();
    // The copy, and later its own output, are made by the code under test and not by the fixture's
    // helpers, so their ids are added by hand.
    m_Objects.push_back(copy->GetInstanceId());
    // The copy keeps the keep-images flag, drops the constant size and seed flag, and gains the
    // two that mark it as sharing package data and not yet regenerated.
    EXPECT_EQ(copy->GetFlags(), kSubstanceKeepImages | kSubstanceSharesPackageData | kSubstanceFreshCopy);
    ASSERT_EQ(copy->GetOutputs().size(), 1u);
    EXPECT_EQ(copy->GetOutputs()[0], output);
    EXPECT_EQ(copy->GetInputs().size(), 4u);
    EXPECT_EQ(copy->GetLinkedData(), nullptr);

    // The first request ends the sharing: the copy gets its own texture under the same output id.
    // That texture remembers the source's texture id and is flagged to show the source in its
    // slots.
    copy->RequestRegeneration();
    EXPECT_FALSE(copy->GetFlags() & kSubstanceFreshCopy);
    ASSERT_EQ(copy->GetOutputs().size(), 1u);
    ProceduralTexture* own = copy->GetOutputs()[0];
    ASSERT_NE(own, nullptr);
    m_Objects.push_back(own->GetInstanceId());
    EXPECT_NE(own, output);
    EXPECT_EQ(own->GetMaterial(), copy);
    EXPECT_EQ(own->GetOutputUid(), output->GetOutputUid());
    EXPECT_TRUE(own->GetStateFlags() & kProceduralTextureSlotsShowSource);
    EXPECT_EQ(own->GetCopiedFromTextureId(), output->GetTextureID());
    EXPECT_EQ(system.GetLoadQueueSize(), 1u) << "the copy waits for linking";
    // The copy started without linked data, so no input value can count as already sent and each
    // one must be marked.
    for (const SubstanceInput& input : copy->GetInputs())
        EXPECT_TRUE(input.flags & kSubstanceInputResend) << input.name;
}

TEST_F(ProceduralMaterialTest, TheStoredFormRoundTripsAndReadingAdjustsFlagsAndName)
{
    ProceduralTexture* output = NewOutput(7);
    SubstanceArchive* package = NewPackage();
    ProceduralMaterial* written = NewMaterial(package, "", {output});
    written->SetName("Planks");
    written->SetFlags(0x1001);
    written->GetInputs()[0].flags = 0x4 | 0x10;
    written->GetInputs()[0].alteredTexturesUID = {7, 9};
    written->GetInputs()[1].type = 7;
    written->GetInputs()[1].enumValues = {{1, "one"}, {2, "three"}};
    // Sixteen different bytes, 0xa0 to 0xaf, so a shifted or reordered hash would show. The hash
    // is the last field written, which is why it is looked for at the end of the buffer.
    for (int i = 0; i < 16; ++i)
        written->GetHashForWrite().bytes[i] = uint8_t(0xa0 + i);
    written->SetPrototypeName("");

    const dynamic_array<uint8_t> bytes = WriteBytes(*written);
    EXPECT_EQ(written->GetPrototypeName(), "Planks") << "filled in after the empty name was written";
    ASSERT_GE(bytes.size(), 16u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(bytes[bytes.size() - 16 + size_t(i)], uint8_t(0xa0 + i)) << "hash byte " << i;

    auto* read = Make<ProceduralMaterial>();
    // The stored prototype name is empty, so the "Planks" expected below has to be filled in from
    // the object's name on reading.
    read->SetName("Planks");
    ReadBytes(*read, bytes);
    EXPECT_EQ(read->GetFlags(), 0x1000u) << "0x1 is cleared on reading";
    EXPECT_EQ(read->GetPrototypeName(), "Planks");
    EXPECT_EQ(read->GetPackageReference().GetInstanceId(), package->GetInstanceId());
    ASSERT_EQ(read->GetOutputReferences().size(), 1u);
    EXPECT_EQ(read->GetOutputReferences()[0].GetInstanceId(), output->GetInstanceId());
    ASSERT_EQ(read->GetInputs().size(), 4u);
    const SubstanceInput& tone = read->GetInputs()[0];
    EXPECT_EQ(tone.name, "tone");
    // The input was written with 0x14 and comes back as 0x18, with 0x10 passing through untouched.
    EXPECT_EQ(tone.flags, 0x8u | 0x10u) << "0x8 set and 0x4 cleared on reading";
    EXPECT_EQ(tone.alteredTexturesUID, (std::set<uint32_t>{7, 9}));
    ASSERT_EQ(read->GetInputs()[1].enumValues.size(), 2u);
    EXPECT_EQ(read->GetInputs()[1].enumValues[1].text, "three");
    EXPECT_EQ(std::memcmp(read->GetHash().bytes, written->GetHash().bytes, 16), 0);
    // Nothing in this test sets the rate; 42 is the same value the time test counts on.
    EXPECT_EQ(read->GetUpdateRate(), 42);

    TypeTree tree;
    GenerateTypeTree(*written, tree, 0);
    const TypeTree* hash = nullptr;
    for (const TypeTree& child : tree.m_Children)
        if (child.m_Name == "m_Hash")
            hash = &child;
    ASSERT_NE(hash, nullptr);
    EXPECT_EQ(hash->m_Type, "Hash128");
    // The hash is described as sixteen single named bytes and not as an array, so there is no size
    // node to skip.
    ASSERT_EQ(hash->m_Children.size(), 16u);
    EXPECT_EQ(hash->m_Children.front().m_Name, "bytes[0]");
    EXPECT_EQ(hash->m_Children.back().m_Name, "bytes[15]");
    EXPECT_EQ(hash->m_Children.back().m_Type, "UInt8");

    // Inside each input the identifiers are a "set" of "unsigned int".
    const TypeTree* inputs = nullptr;
    for (const TypeTree& child : tree.m_Children)
        if (child.m_Name == "m_Inputs")
            inputs = &child;
    ASSERT_NE(inputs, nullptr);
    ASSERT_EQ(inputs->m_Children.size(), 1u);  // Array
    ASSERT_EQ(inputs->m_Children.front().m_Children.size(), 2u);  // size, data
    // The array node holds the size first and the element description last, so back() is the
    // layout of one input. The set of identifiers further down is taken apart the same way.
    const TypeTree& input = inputs->m_Children.front().m_Children.back();
    EXPECT_EQ(input.m_Type, "SubstanceInput");
    const TypeTree* altered = nullptr;
    for (const TypeTree& child : input.m_Children)
        if (child.m_Name == "alteredTexturesUID")
            altered = &child;
    ASSERT_NE(altered, nullptr);
    EXPECT_EQ(altered->m_Type, "set");
    ASSERT_EQ(altered->m_Children.size(), 1u);
    ASSERT_EQ(altered->m_Children.front().m_Children.size(), 2u);
    EXPECT_EQ(altered->m_Children.front().m_Children.back().m_Type, "unsigned int");
}
