#include <atomic>
#include <thread>

#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/Textures/TextureRuntimeStartup.h"

#include "Tests/Runtime/Textures/SubstanceTestSupport.h"

namespace
{
class SubstanceSystemTest : public SubstanceTest
{
protected:
    /// A linked material of the wood graph with one RGBA32 output.
    ProceduralMaterial* LinkedMaterial(ProceduralTexture** outOutput = nullptr)
    {
        ProceduralTexture* output = NewOutput(7);
        ProceduralMaterial* material = NewMaterial(NewPackage(), "wood", {output});
        PackSubstances({material});
        EXPECT_NE(material->GetKitHandle(), nullptr);
        if (outOutput)
            *outOutput = output;
        return material;
    }
    static SubstanceValue Value(float v)
    {
        SubstanceValue value;
        value.scalar[0] = v;
        return value;
    }
};

struct CountingProgress : SubstanceProgress
{
    std::atomic<int> expected{0}, steps{0};
    void AddExpected(int count) override { expected += count; }
    void Step(int count) override { steps += count; }
};
}  // namespace

TEST_F(SubstanceSystemTest, FinishedResultsIntegrateAtMostFortyAFrame)
{
    SubstanceSystem& system = System();
    ProceduralMaterial* material = LinkedMaterial();
    std::vector<ProceduralTexture*> outputs;
    for (int i = 0; i < 45; ++i)
    {
        ProceduralTexture* output = NewOutput(7);
        auto* request = new SubstanceRequest(material);
        request->images[output] = GeneratedImage{new uint8_t[16 * 16 * 4](), 16, 16, 1};
        system.PushResultForTests(request);
    }
    Device().uploads.clear();
    system.FrameUpdate(0);
    EXPECT_EQ(Device().uploads.size(), 40u);
    EXPECT_EQ(system.GetResultCount(), 5u);
    system.FrameUpdate(0);
    EXPECT_EQ(Device().uploads.size(), 45u);
    EXPECT_EQ(system.GetResultCount(), 0u);
}

TEST_F(SubstanceSystemTest, WhereAnInputChangeGoesFollowsTheMaterial)
{
    SubstanceSystem& system = System();
    struct Case
    {
        const char* what;
        bool linked;
        bool generationInSameFrame;
        float storedAfterFrame;  // "tone" after the next FrameUpdate
        size_t pendingBeforeFrame;
    };
    const Case cases[] = {
        {"no kit data: stored at once", false, false, 0.75f, 0},
        {"idle with kit data: dropped at the next frame", true, false, 0.0f, 1},
        {"a generation request in the frame carries it", true, true, 0.0f, 1},
    };
    for (const Case& c : cases)
    {
        ProceduralMaterial* material = c.linked ? LinkedMaterial() : NewMaterial(NewPackage(), "wood", {NewOutput(7)});
        const float value[4] = {0.75f, 0, 0, 0};
        material->PostInputValue("tone", value);
        EXPECT_EQ(system.GetPendingChangeCount(), c.pendingBeforeFrame) << c.what;
        if (c.generationInSameFrame)
        {
            system.RequestGeneration(*material);
            const SubstanceRequest* queued = system.FindQueuedRequest(*material);
            ASSERT_NE(queued, nullptr) << c.what;
            ASSERT_EQ(queued->pendingValues.count("tone"), 1u) << c.what;
            EXPECT_EQ(queued->pendingValues.at("tone").scalar[0], 0.75f) << c.what;
        }
        system.FrameUpdate(1);
        EXPECT_EQ(system.GetPendingChangeCount(), 0u) << c.what;
        EXPECT_EQ(material->FindInput("tone")->value.scalar[0], c.storedAfterFrame) << c.what;
    }
}

TEST_F(SubstanceSystemTest, TwoChangesOfOneInputKeepTheLastAndTheWorkerStoresIt)
{
    SubstanceSystem& system = System();
    ProceduralTexture* output = nullptr;
    ProceduralMaterial* material = LinkedMaterial(&output);
    material->FindInput("$outputsize")->value.scalar[0] = 4;
    material->FindInput("$outputsize")->value.scalar[1] = 4;
    system.RequestGeneration(*material);
    system.PostInputChange(*material, "tone", Value(0.25f));
    system.PostInputChange(*material, "tone", Value(0.5f));
    const SubstanceRequest* queued = system.FindQueuedRequest(*material);
    ASSERT_NE(queued, nullptr);
    ASSERT_EQ(queued->pendingValues.size(), 1u);
    EXPECT_EQ(queued->pendingValues.at("tone").scalar[0], 0.5f);

    ASSERT_TRUE(system.RunWorkerOnce());
    EXPECT_EQ(material->FindInput("tone")->value.scalar[0], 0.5f);
    ASSERT_EQ(system.GetResultCount(), 1u);
    Device().uploads.clear();
    system.FrameUpdate(0);
    ASSERT_EQ(Device().uploads.size(), 1u);
    // "$outputsize" 4, 4: 16 x 16 with the full chain of 5 levels. Pixel
    // (0, 0) red is 5 + floor(0.5 * 64) = 37 (the generator's rule).
    const CapturedUpload& upload = Device().uploads[0];
    EXPECT_EQ(upload.width, 16);
    EXPECT_EQ(upload.mipCount, 5);
    ASSERT_FALSE(upload.bytes.empty());
    EXPECT_EQ(upload.bytes[0], 37);
    EXPECT_EQ(output->GetUploadState(), kProceduralUploadGenerated);
}

TEST_F(SubstanceSystemTest, ModeOneEmptiesTheGenerationQueue)
{
    SubstanceSystem& system = System();
    system.RequestGeneration(*LinkedMaterial());
    system.RequestGeneration(*LinkedMaterial());
    EXPECT_EQ(system.GetGenerationQueueSize(), 2u);
    system.FrameUpdate(0);
    EXPECT_EQ(system.GetGenerationQueueSize(), 2u);
    system.FrameUpdate(1);
    EXPECT_EQ(system.GetGenerationQueueSize(), 0u);
}

TEST_F(SubstanceSystemTest, DestroyingAnOutputForgetsItsWholeMaterial)
{
    SubstanceSystem& system = System();
    ProceduralTexture* output = NewOutput(7);
    ProceduralMaterial* waiting = NewMaterial(NewPackage(), "wood", {output, NewOutput(8)});
    system.RequestLinking(*waiting);
    ProceduralTexture* generatedOutput = nullptr;
    ProceduralMaterial* queued = LinkedMaterial(&generatedOutput);
    system.RequestGeneration(*queued);
    ASSERT_EQ(system.GetLoadQueueSize(), 1u);
    ASSERT_EQ(system.GetGenerationQueueSize(), 1u);
    DestroySingleObject(output);
    EXPECT_EQ(system.GetLoadQueueSize(), 0u);
    DestroySingleObject(generatedOutput);
    EXPECT_EQ(system.GetGenerationQueueSize(), 0u);
}

TEST_F(SubstanceSystemTest, BrokenMaterialsAreIgnoredByEveryRequest)
{
    SubstanceSystem& system = System();
    ProceduralMaterial* noOutputs = NewMaterial(NewPackage(), "wood", {});
    ProceduralMaterial* noPackage = NewMaterial(nullptr, "wood", {NewOutput(7)});
    for (ProceduralMaterial* material : {noOutputs, noPackage})
    {
        EXPECT_TRUE(material->IsBroken());
        system.RequestLinking(*material);
        system.RequestGeneration(*material);
        system.PostInputChange(*material, "tone", Value(1));
    }
    EXPECT_TRUE(system.HasNoWork());
    // Behaviour 3 may have no package.
    EXPECT_FALSE(NewMaterial(nullptr, "wood", {NewOutput(7)}, WoodInputs(), 0, 3)->IsBroken());
}

TEST_F(SubstanceSystemTest, AFinishedBatchReturnsAtOnceWithoutAnUpdate)
{
    SubstanceSystem& system = System();
    ProceduralMaterial* earlier = LinkedMaterial();
    system.BeginLoadBatch();
    system.PostInputChange(*earlier, "tone", Value(1));
    ASSERT_EQ(system.GetPendingChangeCount(), 1u);
    EXPECT_TRUE(system.IsCurrentBatchFinished());
    CountingProgress progress;
    system.WaitForCurrentBatch(&progress);
    EXPECT_EQ(system.GetPendingChangeCount(), 1u) << "no FrameUpdate ran";
    EXPECT_EQ(progress.expected.load(), 0);
}

TEST_F(SubstanceSystemTest, ReloadingReuploadsBakedImagesOfBehaviourThree)
{
    System();
    ProceduralTexture* output = NewOutput(7);
    ProceduralMaterial* material = NewMaterial(nullptr, "wood", {output}, WoodInputs(), 0, 3);
    ASSERT_FALSE(material->IsBroken());
    output->GetBakedParameters() = TextureParameters{2, 2, 1, kTexFormatRGBA32};
    output->GetBakedData().assign(16, 0x42);
    Device().uploads.clear();
    Device().ClearLog();
    ProceduralMaterial::ReloadAllMaterials(true, true);
    EXPECT_EQ(Device().CallsNamed("DeleteTexture").size(), 1u);
    ASSERT_EQ(Device().uploads.size(), 1u);
    EXPECT_EQ(Device().uploads[0].bytes, std::vector<uint8_t>(16, 0x42));
    EXPECT_EQ(output->GetUploadState(), kProceduralUploadBaked);
    EXPECT_TRUE(output->GetBakedData().empty()) << "dropped after the upload";
}

TEST_F(SubstanceSystemTest, ATextureReloadWithNoMaterialDoesNotWait)
{
    // A material that is not loaded (never registered) keeps the batch open;
    // a reload that waited would never return.
    SubstanceSystem& system = System();
    system.BeginLoadBatch();
    auto* unloaded = NewObject<ProceduralMaterial>(kMemSubstance);
    unloaded->GetOutputReferences().push_back(PPtr<ProceduralTexture>::FromInstanceId(NewOutput(7)->GetInstanceId()));
    unloaded->SetPackageReference(PPtr<SubstanceArchive>::FromInstanceId(NewPackage()->GetInstanceId()));
    unloaded->BindReferences(false);
    system.RequestLinking(*unloaded);
    ASSERT_FALSE(system.IsCurrentBatchFinished());
    InstallTextureRuntime();
    Texture::SetMasterTextureLimit(1, true);
    Texture::ReloadAll(true, true, false);
    RemoveTextureRuntime();
    EXPECT_FALSE(system.IsCurrentBatchFinished());
    EXPECT_EQ(system.GetLoadQueueSize(), 1u);
    {
        MutexLock registry(GetObjectRegistryMutex());
        unloaded->~ProceduralMaterial();
    }
    FreeObjectMemory(unloaded, kMemSubstance);
    EXPECT_TRUE(system.IsCurrentBatchFinished());
}

namespace
{
class SubstanceSystemStress : public SubstanceTest
{
};
}  // namespace

TEST_F(SubstanceSystemStress, TheWorkerLinksAndGeneratesWhileTheMainThreadPostsAndForgets)
{
    SubstanceSystem& system = System(true);
    system.BeginLoadBatch();
    SubstanceArchive* shared = NewPackage();
    std::vector<ProceduralMaterial*> materials;
    std::vector<ProceduralTexture*> outputs;
    for (int i = 0; i < 12; ++i)
    {
        ProceduralTexture* a = NewOutput(7);
        ProceduralTexture* b = NewOutput(8, 0);
        outputs.push_back(a);
        materials.push_back(NewMaterial(i % 2 ? shared : NewPackage(), "wood", {a, b}));
        system.RequestLinking(*materials.back());
    }
    CountingProgress progress;
    system.WaitForCurrentBatch(&progress);
    EXPECT_EQ(progress.expected.load(), 12);
    EXPECT_EQ(progress.steps.load(), 12);
    for (ProceduralMaterial* material : materials)
        EXPECT_NE(material->GetKitHandle(), nullptr);
    for (ProceduralTexture* output : outputs)
        EXPECT_EQ(output->GetUploadState(), kProceduralUploadGenerated);

    // Changes and requests race the worker; every third material goes away
    // while it may be generating.
    for (int round = 0; round < 20; ++round)
        for (size_t i = 0; i < materials.size(); ++i)
        {
            if (!materials[i])
                continue;
            const float value[4] = {float(round) / 8.0f, 0, 0, 0};
            materials[i]->PostInputValue("tone", value);
            materials[i]->RequestRegeneration();
            system.FrameUpdate(0);
            if (round == 10 && i % 3 == 0)
            {
                DestroySingleObject(materials[i]);
                materials[i] = nullptr;
            }
        }
    while (!system.HasNoWork())
    {
        system.FrameUpdate(0);
        SleepSeconds(0.001);
    }
    for (size_t i = 0; i < materials.size(); ++i)
        if (materials[i])
            EXPECT_EQ(materials[i]->FindInput("tone")->value.scalar[0], 19.0f / 8.0f) << i;
}
