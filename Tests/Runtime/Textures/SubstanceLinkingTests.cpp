/*
 * Checks what PackSubstances leaves behind when it links materials to the graphs in their
 * packages: shared data and its reference counts, renumbered identifiers, channel set-up, broken
 * flags and log entries. A test builds a package and its materials with the fixture's helpers,
 * packs them in one or more calls, then reads the materials, outputs and package, or renders an
 * output to look at its pixels. Packing needs a live system, so the tests that pack call System()
 * first, apart from one failure case that goes without on purpose. The last test stores blocks in
 * a package directly and packs nothing.
 */
#include "Runtime/Textures/SubstanceMessages.h"
#include "Tests/Runtime/Textures/SubstanceTestSupport.h"

namespace
{
class SubstanceLinkingTest : public SubstanceTest
{
};
}  // namespace

// Both materials name the prototype "wood" of one package and are packed in one call, which is
// what lets them share a single linked block.
TEST_F(SubstanceLinkingTest, OnePrototypeIsPushedOnceAndItsMaterialsShareTheData)
{
    System();
    SubstanceArchive* package = NewPackage();
    ProceduralMaterial* a = NewMaterial(package, "wood", {NewOutput(7)});
    ProceduralMaterial* b = NewMaterial(package, "wood", {NewOutput(8)});
    PackSubstances({a, b});
    ASSERT_FALSE(a->IsBroken());
    ASSERT_FALSE(b->IsBroken());
    ASSERT_NE(a->GetLinkedData(), nullptr);
    EXPECT_EQ(a->GetLinkedData(), b->GetLinkedData());
    // One reference for each of the two materials.
    EXPECT_EQ(a->GetLinkedData()->referenceCount, 2);
    // A second push would have renumbered b's inputs past the first push's.
    for (const SubstanceInput& input : b->GetInputs())
        EXPECT_EQ(input.linkedIdentifier, input.internalIdentifier) << input.name;
    // The push state lasts for one PackSubstances call. If it stayed set, a later call would take
    // the prototype for already pushed.
    EXPECT_FALSE(package->m_Pushed);
    EXPECT_TRUE(package->m_PushedPrototypes.empty());
}

TEST_F(SubstanceLinkingTest, AnotherPrototypePushesAgainAndTheCallbacksFixItsIdentifiers)
{
    System();
    SubstanceArchive* package = NewPackage();
    ProceduralMaterial* a = NewMaterial(package, "wood", {NewOutput(7)});
    ProceduralTexture* grey = NewOutput(12);
    ProceduralMaterial* b = NewMaterial(package, "stone", {grey}, {Input("level", 30, 4)});
    PackSubstances({a, b});
    ASSERT_FALSE(a->IsBroken());
    ASSERT_FALSE(b->IsBroken());
    // The second push collides everywhere: outputs 7, 8, 9, 12 become 14 ..
    // 17 (13 is a's shuffled output), inputs 3, 4, 20, 21, 30 become 31 .. 35.
    EXPECT_EQ(grey->GetPackageUid(), 12u);
    // Output 12 is the fourth of the colliding outputs 7, 8, 9, 12, so it gets the fourth new
    // number: 14 + 3 = 17. The package identifier stays 12, so the output can still be matched to
    // its package.
    EXPECT_EQ(grey->GetPreLinkUid(), 17u);
    EXPECT_EQ(b->GetInputs()[0].internalIdentifier, 30u);
    // 30 is the fifth of the colliding inputs 3, 4, 20, 21, 30, which gives 31 + 4 = 35. The
    // internal identifier keeps the old number.
    EXPECT_EQ(b->GetInputs()[0].linkedIdentifier, 35u);
    // Found in the linked data under its new identifier, after wood's four.
    EXPECT_EQ(b->GetInputs()[0].internalIndex, 4u);
    // The generated pixel is the renumbered graph's: red 128.
    EXPECT_EQ(Render(*b, *grey)[0], 128);
}

TEST_F(SubstanceLinkingTest, ACopyLinksOnceIntoThePackageAndTheNextTakesItWithoutLinking)
{
    System();
    SubstanceArchive* package = NewPackage();
    // The flag makes the linked result go into the package, under the prototype's name, instead of
    // belonging to the material.
    ProceduralMaterial* first = NewMaterial(package, "wood", {NewOutput(7)}, WoodInputs(), kSubstanceSharesPackageData);
    PackSubstances({first});
    ASSERT_FALSE(first->IsBroken());
    ASSERT_TRUE(package->HasLinkedData("wood"));
    // Held by value, so the checks below compare against the pointer and size as they were after
    // the first link.
    const SubstanceLinkedBlock cached = package->GetLinkedData("wood");
    EXPECT_EQ(first->GetLinkedData()->data, cached.data);
    EXPECT_GT(cached.byteCount, 0u);
    // The bytes belong to the package. A share that claimed to own them would free them under the
    // other materials.
    EXPECT_FALSE(first->GetLinkedData()->ownsData);

    // The next copy takes the cached block itself, not a linked copy of it.
    ProceduralMaterial* second = NewMaterial(package, "wood", {NewOutput(7)}, WoodInputs(), kSubstanceSharesPackageData);
    PackSubstances({second});
    ASSERT_FALSE(second->IsBroken());
    EXPECT_EQ(second->GetLinkedData()->data, cached.data);
    // The two calls make two separate share objects around the same bytes, so their reference
    // counts are independent.
    EXPECT_NE(second->GetLinkedData(), first->GetLinkedData());
    EXPECT_EQ(second->GetLinkedData()->byteCount, cached.byteCount) << "the cached data keeps its byte count";
    EXPECT_FALSE(second->GetLinkedData()->ownsData);

    // Dropping both shares leaves the package's block alone.
    first->DropLinkedData();
    second->DropLinkedData();
    // GetLinkedData must still hand out the same pointer, because later copies will take the block
    // from here.
    EXPECT_EQ(package->GetLinkedData("wood").data, cached.data);
}

TEST_F(SubstanceLinkingTest, AMaterialWithAMissingInputBreaksAloneAndTheOthersShare)
{
    System();
    // Starts capturing before the pack, so the single entry expected below is the one that the bad
    // material causes.
    SubstanceLogCapture log;
    SubstanceArchive* package = NewPackage();
    ProceduralMaterial* good = NewMaterial(package, "wood", {NewOutput(7)});
    std::vector<SubstanceInput> inputs = WoodInputs();
    // The wood graph has no input "ghost" with identifier 99, so the lookup after linking cannot
    // find it.
    inputs.push_back(Input("ghost", 99, 9));
    ProceduralMaterial* bad = NewMaterial(package, "wood", {NewOutput(8)}, inputs);
    PackSubstances({good, bad});
    EXPECT_FALSE(good->IsBroken());
    EXPECT_TRUE(bad->IsBroken());
    EXPECT_EQ(bad->GetLinkedData(), nullptr);
    ASSERT_NE(good->GetLinkedData(), nullptr);
    // The bad material holds no share: the count is 1 here, where two good materials would give 2.
    EXPECT_EQ(good->GetLinkedData()->referenceCount, 1);
    // 0xffffffff is the index of an input that was not found in the linked data.
    EXPECT_EQ(bad->GetInputs().back().internalIndex, 0xffffffffu);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "Failed to pack substances (SubstanceInputDesc)");
    EXPECT_EQ(log.Entries()[0].context, bad->GetInstanceId());
}

TEST_F(SubstanceLinkingTest, FixedSizeAndSeedNeedNotBeInTheLinkedData)
{
    System();
    SubstanceArchive* package = NewPackage();
    ProceduralMaterial* fixed = NewMaterial(package, "wood", {NewOutput(7)}, WoodInputs(), kSubstanceConstSizeAndSeed);
    // The same inputs without the flag, in a package and a pack call of their own, so that neither
    // material can pick up the other's linked data.
    ProceduralMaterial* live = NewMaterial(NewPackage(), "wood", {NewOutput(7)});
    PackSubstances({fixed});
    PackSubstances({live});
    ASSERT_FALSE(fixed->IsBroken());
    ASSERT_FALSE(live->IsBroken());
    const std::vector<uint32_t> fixedIndices = {fixed->GetInputs()[0].internalIndex, fixed->GetInputs()[1].internalIndex,
                                                fixed->GetInputs()[2].internalIndex, fixed->GetInputs()[3].internalIndex};
    // The last two of the four inputs are missing, yet the material is not broken. For an ordinary
    // input, such as "ghost" in the test above, the same index breaks it.
    EXPECT_EQ(fixedIndices, (std::vector<uint32_t>{0, 1, 0xffffffffu, 0xffffffffu}));
    EXPECT_EQ(live->GetInputs()[2].internalIndex, 2u);
    EXPECT_EQ(live->GetInputs()[3].internalIndex, 3u);
}

TEST_F(SubstanceLinkingTest, ChannelSetUpFollowsTypeAlphaSourceAndUsage)
{
    System();
    struct Case
    {
        const char* what;
        int type, alphaSource, usage;
        bool withTypeThreeOutput;
        uint8_t expected[4];  // pixel (0, 0) of output 8: 10, 200, 30, 77
    };
    // Each row changes the plain pixel 10, 200, 30, 77 in at most one channel. Type 5 copies red
    // 10 into alpha, alpha source 3 takes 99 from output 9, and usage 4 turns green into 255 - 200
    // = 55.
    const Case cases[] = {
        {"plain", 0, 0, 0, false, {10, 200, 30, 77}},
        {"type 5 takes alpha from its red", 5, 0, 0, false, {10, 200, 30, 10}},
        {"alpha source 3 reads the red of the type-3 output", 0, 3, 0, true, {10, 200, 30, 99}},
        {"alpha source 3 without a type-3 output keeps its alpha", 0, 3, 0, false, {10, 200, 30, 77}},
        {"normal map inverts green", 0, 0, 4, false, {10, 55, 30, 77}},
    };
    for (const Case& c : cases)
    {
        ProceduralTexture* output = NewOutput(8, 1, c.type, c.alphaSource, c.usage);
        std::vector<ProceduralTexture*> outputs = {output};
        // Output 9 is there in every case and differs in its type alone, so the two rows with
        // alpha source 3 show that it is found by type 3.
        if (c.withTypeThreeOutput)
            outputs.push_back(NewOutput(9, 1, 3));
        else
            outputs.push_back(NewOutput(9, 1, 2));
        ProceduralMaterial* material = NewMaterial(NewPackage(), "wood", outputs);
        PackSubstances({material});
        ASSERT_FALSE(material->IsBroken()) << c.what;
        std::vector<uint8_t> pixels = Render(*material, *output);
        // Compares the four bytes of pixel (0, 0) and leaves the rest of the image out.
        EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4), std::vector<uint8_t>(c.expected, c.expected + 4))
            << c.what;
    }
}

TEST_F(SubstanceLinkingTest, AnAlphaFromAnotherOutputJoinsTheInputsThatAlterIt)
{
    System();
    ProceduralTexture* colour = NewOutput(8, 1, 0, 3);
    ProceduralTexture* mask = NewOutput(9, 1, 3);
    std::vector<SubstanceInput> inputs = WoodInputs();
    // The input is declared to alter the mask alone. Packing has to add the colour output, whose
    // alpha is read from the mask.
    inputs[0].alteredTexturesUID = {9};
    ProceduralMaterial* material = NewMaterial(NewPackage(), "wood", {colour, mask}, inputs);
    PackSubstances({material});
    ASSERT_FALSE(material->IsBroken());
    // Without 8 in the set, a change of this input would regenerate the mask and leave the colour
    // output with its old alpha.
    EXPECT_EQ(material->GetInputs()[0].alteredTexturesUID, (std::set<uint32_t>{8, 9}));
    EXPECT_TRUE(colour->GetStateFlags() & kProceduralTextureAltered);
    EXPECT_TRUE(mask->GetStateFlags() & kProceduralTextureAltered);
}

TEST_F(SubstanceLinkingTest, EveryFailureHasItsTextTypeAndContext)
{
    enum Context
    {
        kNone,
        kMaterial,
    };
    struct Case
    {
        const char* what;
        const char* text;
        int mode;
        Context context;
    };
    const Case cases[] = {
        {"truncated package", "Failed to pack substance (substanceLinkerHandlePushAssemblyMemory)", kLogModeError, kMaterial},
        {"unknown identifiers to fill", "Failed to initialize substance linker", kLogModeError, kMaterial},
        {"output not in the package", "Failed to pack substance (ShuffleOutputs)", kLogModeError, kMaterial},
        {"no kit engine", "Failed to pack substances (substanceHandleInit)", kLogModeError, kMaterial},
    };
    for (const Case& c : cases)
    {
        const std::string what = c.what;
        // The last case must run with no system at all, so that packing finds no engine to work
        // with.
        if (what != "no kit engine")
            System();
        SubstanceArchive* package = NewPackage();
        std::vector<ProceduralTexture*> outputs = {NewOutput(what == "output not in the package" ? 55 : 7)};
        std::vector<SubstanceInput> inputs = WoodInputs();
        // Both cases cut the package short, yet they expect different texts: filling in an unknown
        // identifier reads the package first, so its failure is reported before the push is
        // reached.
        if (what == "truncated package" || what == "unknown identifiers to fill")
        {
            std::vector<uint8_t> bytes = ProcTexWritePackage(WoodPackage());
            bytes.resize(bytes.size() - 3);
            package->SetPackageBytes(bytes);
        }
        // An internal identifier of 0 marks an input whose identifiers still have to be filled in
        // from the package.
        if (what == "unknown identifiers to fill")
            inputs[0].internalIdentifier = 0;
        ProceduralMaterial* material = NewMaterial(package, "wood", outputs, inputs);
        // Created after the material, so nothing logged while building it is counted.
        SubstanceLogCapture log;
        PackSubstances({material});
        EXPECT_TRUE(material->IsBroken()) << c.what;
        ASSERT_EQ(log.Entries().size(), 1u) << c.what;
        EXPECT_EQ(log.Entries()[0].message, c.text) << c.what;
        EXPECT_EQ(log.Entries()[0].mode, c.mode) << c.what;
        EXPECT_EQ(log.Entries()[0].context, c.context == kMaterial ? material->GetInstanceId() : 0) << c.what;
        // A broken material is skipped silently by the next call.
        SubstanceLogCapture again;
        PackSubstances({material});
        EXPECT_TRUE(again.Entries().empty()) << c.what;
        // Every case gets a fresh system. It is unregistered before it is deleted, so the global
        // pointer does not refer to a dead object, and the cleared member leaves the last case
        // without one.
        if (m_System)
        {
            SetSubstanceSystem(nullptr);
            delete m_System;
            m_System = nullptr;
        }
    }
}

TEST_F(SubstanceLinkingTest, APackageKeepsOneLinkedBlockPerPrototype)
{
    SubstanceArchive* package = NewPackage();
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    SubstanceLogCapture log;
    EXPECT_TRUE(package->StoreLinkedData("wood", bytes, 5));
    // The first block wins. The second store is refused although its size differs, and the 5 bytes
    // checked below are still those of the first.
    EXPECT_FALSE(package->StoreLinkedData("wood", bytes, 3));
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "Trying to save linked substance data to a package that already has it");
    EXPECT_EQ(log.Entries()[0].mode, kLogModeScriptWarning);
    SubstanceLinkedBlock block = package->GetLinkedData("wood");
    EXPECT_EQ(block.byteCount, 5u);
    // The stored block has to start on a 32-byte boundary, which the plain local array does not
    // promise.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.data) % 32, 0u);
    EXPECT_EQ(std::vector<uint8_t>(block.data, block.data + 5), std::vector<uint8_t>(bytes, bytes + 5));
}
