/*
 * Drives the SubstanceSystem by hand and checks how work moves through it: requests wait in the
 * load and generation queues, a worker step turns them into results, and FrameUpdate uploads those
 * to the captured device. Most tests call RunWorkerOnce or FrameUpdate themselves, so the state
 * between two steps can be examined, while the stress test at the end starts the system with its
 * worker running. Input changes, load batches, image buffers and the destruction of objects are
 * checked along the way. One test runs without a system and records the preload hooks, to show
 * that a player without procedural materials makes no procedural call beyond asking whether there
 * are some.
 */
#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerLoopHooks.h"
#include "Runtime/Player/PreloadManager.h"
#include "Runtime/Textures/TextureRuntimeStartup.h"

#include "Tests/Runtime/Textures/SubstanceTestSupport.h"

namespace
{
// Adds a shortcut to a material that is already linked. It packs directly instead of going through
// the load queue, so the queues are still empty when a test begins to count them.
class SubstanceSystemTest : public SubstanceTest
{
protected:
    /// A linked material of the wood graph with one RGBA32 output.
    ProceduralMaterial* LinkedMaterial(ProceduralTexture** outOutput = nullptr)
    {
        ProceduralTexture* output = NewOutput(7);
        ProceduralMaterial* material = NewMaterial(NewPackage(), "wood", {output});
        PackSubstances({material});
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns one.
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

// Adds up what a batch wait reports. The counters are atomic, so the totals stay exact whichever
// thread reports.
struct CountingProgress : SubstanceProgress
{
    std::atomic<int> expected{0}, steps{0};
    void AddExpected(int count) override { expected += count; }
    void Step(int count) override { steps += count; }
};
}  // namespace

// A frame integrates up to 40 results and leaves the rest in order for the next: 45 results give
// 40 uploads with 5 waiting, then the last 5.
TEST_F(SubstanceSystemTest, FinishedResultsIntegrateAtMostFortyAFrame)
{
    SubstanceSystem& system = System();
    ProceduralMaterial* material = LinkedMaterial();
    std::vector<ProceduralTexture*> outputs;
    for (int i = 0; i < 45; ++i)
    {
        ProceduralTexture* output = NewOutput(7);
        // Pushes finished results directly, so neither linking nor the worker decides how many are
        // waiting.
        auto* request = new SubstanceRequest(material);
        // The buffer is 16 x 16 pixels of 4 bytes, one level, and is handed over with the request.
        request->images[output] = GeneratedImage{new uint8_t[16 * 16 * 4](), 16, 16, 1};
        system.PushResultForTests(request);
    }
    // Forgets earlier uploads, so the counts below belong to the two frames alone.
    Device().uploads.clear();
    system.FrameUpdate(0);
    EXPECT_EQ(Device().uploads.size(), 40u);
    EXPECT_EQ(system.GetResultCount(), 5u);
    system.FrameUpdate(0);
    EXPECT_EQ(Device().uploads.size(), 45u);
    EXPECT_EQ(system.GetResultCount(), 0u);
}

// An input change has three ways to go: straight into the material when there is no kit data, into
// the pending list when there is, and from there into a generation request if one is made before
// the frame ends.
TEST_F(SubstanceSystemTest, WhereAnInputChangeGoesFollowsTheMaterial)
{
    SubstanceSystem& system = System();
    struct Case
    {
        const char* what;
        bool linked;
        bool generationInSameFrame;
        // The second and third rows both end at 0 for different reasons: in one the change is
        // dropped, in the other it waits in a request that no worker has run.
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
        // Has to be read before the request and the frame, since both deal with the pending
        // change.
        EXPECT_EQ(system.GetPendingChangeCount(), c.pendingBeforeFrame) << c.what;
        if (c.generationInSameFrame)
        {
            // The change was posted before this request and is still picked up. The next test has
            // the opposite order, where the change joins a request that is already queued.
            system.RequestGeneration(*material);
            const SubstanceRequest* queued = system.FindQueuedRequest(*material);
            ASSERT_NE(queued, nullptr) << c.what;
            ASSERT_EQ(queued->pendingValues.count("tone"), 1u) << c.what;
            EXPECT_EQ(queued->pendingValues.at("tone").scalar[0], 0.75f) << c.what;
        }
        // Mode 1 also empties the generation queue, so the request of the third case is not left
        // behind.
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
    // Set directly on the input, so the size does not count as a posted change and the request
    // below carries "tone" alone.
    material->FindInput("$outputsize")->value.scalar[0] = 4;
    material->FindInput("$outputsize")->value.scalar[1] = 4;
    system.RequestGeneration(*material);
    system.PostInputChange(*material, "tone", Value(0.25f));
    system.PostInputChange(*material, "tone", Value(0.5f));
    const SubstanceRequest* queued = system.FindQueuedRequest(*material);
    ASSERT_NE(queued, nullptr);
    // Pending values are keyed by input name, so 0.5 replaces 0.25 instead of queueing behind it.
    ASSERT_EQ(queued->pendingValues.size(), 1u);
    EXPECT_EQ(queued->pendingValues.at("tone").scalar[0], 0.5f);

    // The worker step writes the carried values into the material before the frame integrates the
    // image, which is why "tone" is already 0.5 on the next line.
    ASSERT_TRUE(system.RunWorkerOnce());
    EXPECT_EQ(material->FindInput("tone")->value.scalar[0], 0.5f);
    // The image now waits as a result. The upload is left to FrameUpdate.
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

// Follows one image buffer from generation to integration and back, then checks which buffers the
// free list accepts and hands out.
TEST_F(SubstanceSystemTest, IntegratedImagesLeaveTheirBuffersForTheNextImages)
{
    SubstanceSystem& system = System();
    ProceduralTexture* output = nullptr;
    ProceduralMaterial* material = LinkedMaterial(&output);
    material->FindInput("$outputsize")->value.scalar[0] = 4;
    material->FindInput("$outputsize")->value.scalar[1] = 4;
    // The size of the whole image, used below as the unit for all free-list counts.
    const size_t imageBytes = procTexImageByteCount(kProcTexFormatRGBA8, 16, 16, 0);

    // The first generation makes its buffer; integrating it keeps it.
    system.RequestGeneration(*material);
    ASSERT_TRUE(system.RunWorkerOnce());
    Device().uploads.clear();
    system.FrameUpdate(0);
    ASSERT_EQ(Device().uploads.size(), 1u);
    // A copy, because the captured uploads are cleared before the second generation is compared
    // with it.
    const std::vector<uint8_t> first = Device().uploads[0].bytes;
    EXPECT_EQ(system.GetFreeImageBufferBytes(), imageBytes);

    // The next generation takes it (the free bytes drop to 0 while the
    // result waits) and fills all of it: scribbled over, it uploads the
    // same image as the kit renders into a fresh buffer.
    size_t capacity = 0;
    // Takes the kept buffer out to fill it with 0xee. Any byte that the next generation fails to
    // write would then show up in its upload.
    uint8_t* kept = system.TakeImageBuffer(imageBytes, capacity);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(capacity, imageBytes);
    std::fill(kept, kept + capacity, uint8_t(0xee));
    // Must go back before the next request is run, or the worker would find the list empty and
    // make a new buffer.
    system.ReturnImageBuffer(kept, capacity);
    system.RequestGeneration(*material);
    ASSERT_TRUE(system.RunWorkerOnce());
    // Zero free bytes show that the worker took the kept buffer. With a buffer of its own the
    // count would still be one image.
    EXPECT_EQ(system.GetFreeImageBufferBytes(), 0u);
    Device().uploads.clear();
    system.FrameUpdate(0);
    ASSERT_EQ(Device().uploads.size(), 1u);
    EXPECT_EQ(Device().uploads[0].bytes, first);
    std::vector<uint8_t> fresh(imageBytes);
    // Renders the same output straight through the kit, bypassing the system, as an independent
    // reference. It asks by the linked identifier, the one that the kit handle knows.
    ASSERT_EQ(procTexHandleRender(material->GetKitHandle(), output->GetLinkedUid(), 16, 16, 0, fresh.data(), fresh.size()),
              kProcTexOk);
    EXPECT_EQ(first, fresh);
    EXPECT_EQ(system.GetFreeImageBufferBytes(), imageBytes);

    // Which buffers are kept: the smallest that fits, none more than twice
    // the size asked for, none of unknown size, and no more than the limit.
    uint8_t* large = system.TakeImageBuffer(imageBytes * 4, capacity);
    // The one free buffer was too small for this request, so a new one was made. With both
    // returned, the list holds 1 + 4 = 5 images' worth of bytes.
    system.ReturnImageBuffer(large, capacity);
    EXPECT_EQ(system.GetFreeImageBufferBytes(), imageBytes * 5);
    size_t taken = 0;
    // Both free buffers are large enough for one byte less than an image. The smaller has to be
    // chosen, not the one of four images.
    uint8_t* fits = system.TakeImageBuffer(imageBytes - 1, taken);
    EXPECT_EQ(taken, imageBytes) << "the smallest that fits";
    system.ReturnImageBuffer(fits, taken);
    // The smallest free buffer is four times this size, past the limit of twice, so a new buffer
    // of exactly the size asked for is made.
    uint8_t* small = system.TakeImageBuffer(imageBytes / 4, taken);
    EXPECT_EQ(taken, imageBytes / 4) << "a buffer four times the size is not taken";
    // A capacity of 0 stands for an unknown size. Such a buffer cannot be matched to later
    // requests.
    system.ReturnImageBuffer(small, 0);
    EXPECT_EQ(system.GetFreeImageBufferBytes(), imageBytes * 5) << "a buffer of unknown size is freed";
    // A buffer as large as the whole limit cannot join the 5 images already free without going
    // past it.
    uint8_t* huge = system.TakeImageBuffer(SubstanceSystem::kMaxFreeImageBufferBytes, taken);
    system.ReturnImageBuffer(huge, taken);
    EXPECT_EQ(system.GetFreeImageBufferBytes(), imageBytes * 5) << "past the limit it is freed";

    // A result pushed with a buffer of unknown size is freed at integration.
    auto* request = new SubstanceRequest(material);
    request->images[output] = GeneratedImage{new uint8_t[16 * 16 * 4](), 16, 16, 1};
    system.PushResultForTests(request);
    system.FrameUpdate(0);
    EXPECT_EQ(system.GetFreeImageBufferBytes(), imageBytes * 5);
}

TEST_F(SubstanceSystemTest, ModeOneEmptiesTheGenerationQueue)
{
    SubstanceSystem& system = System();
    system.RequestGeneration(*LinkedMaterial());
    system.RequestGeneration(*LinkedMaterial());
    EXPECT_EQ(system.GetGenerationQueueSize(), 2u);
    // Mode 0 leaves both requests for the worker. No worker step runs in this test, so a change in
    // the count comes from the frame alone.
    system.FrameUpdate(0);
    EXPECT_EQ(system.GetGenerationQueueSize(), 2u);
    system.FrameUpdate(1);
    EXPECT_EQ(system.GetGenerationQueueSize(), 0u);
}

// The queues hold materials, not outputs, so the loss of a single output has to take out the entry
// of the material that uses it. Otherwise the worker would later reach the destroyed output.
TEST_F(SubstanceSystemTest, DestroyingAnOutputForgetsItsWholeMaterial)
{
    SubstanceSystem& system = System();
    ProceduralTexture* output = NewOutput(7);
    // Has a second output that stays alive, which shows that one destroyed output is enough.
    ProceduralMaterial* waiting = NewMaterial(NewPackage(), "wood", {output, NewOutput(8)});
    system.RequestLinking(*waiting);
    ProceduralTexture* generatedOutput = nullptr;
    ProceduralMaterial* queued = LinkedMaterial(&generatedOutput);
    system.RequestGeneration(*queued);
    ASSERT_EQ(system.GetLoadQueueSize(), 1u);
    ASSERT_EQ(system.GetGenerationQueueSize(), 1u);
    // Covers the load queue. The output destroyed further down covers the generation queue.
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
    // Without outputs or without a package a material is broken from the start, and the three
    // requests made for it must leave no trace in any queue.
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
    // The pending change serves as a probe: a frame would drop a change of an idle material, so a
    // count that is still 1 after the wait shows that no frame ran.
    system.PostInputChange(*earlier, "tone", Value(1));
    ASSERT_EQ(system.GetPendingChangeCount(), 1u);
    // Nothing was requested since the batch began, and an empty batch counts as finished. The
    // earlier material was linked before it.
    EXPECT_TRUE(system.IsCurrentBatchFinished());
    CountingProgress progress;
    system.WaitForCurrentBatch(&progress);
    EXPECT_EQ(system.GetPendingChangeCount(), 1u) << "no FrameUpdate ran";
    // With nothing to wait for, the progress is not told to expect any steps.
    EXPECT_EQ(progress.expected.load(), 0);
}

TEST_F(SubstanceSystemTest, ReloadingReuploadsBakedImagesOfBehaviourThree)
{
    System();
    ProceduralTexture* output = NewOutput(7);
    // Behaviour 3 is allowed to have no package. Its images come from the baked data, so there is
    // nothing to generate on a reload.
    ProceduralMaterial* material = NewMaterial(nullptr, "wood", {output}, WoodInputs(), 0, 3);
    ASSERT_FALSE(material->IsBroken());
    output->GetBakedParameters() = TextureParameters{2, 2, 1, kTexFormatRGBA32};
    // 2 x 2 pixels of 4 bytes make the 16 bytes that the parameters above describe.
    output->GetBakedData().assign(16, 0x42);
    Device().uploads.clear();
    // The log is cleared as well as the uploads, so the one DeleteTexture counted below comes from
    // the reload.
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
    // Made directly and bound by hand, without the registration that the fixture's materials get,
    // so a search for loaded materials does not find it.
    auto* unloaded = NewObject<ProceduralMaterial>(kMemSubstance);
    unloaded->GetOutputReferences().push_back(PPtr<ProceduralTexture>::FromInstanceId(NewOutput(7)->GetInstanceId()));
    unloaded->SetPackageReference(PPtr<SubstanceArchive>::FromInstanceId(NewPackage()->GetInstanceId()));
    unloaded->BindReferences(false);
    // The request stays in the load queue because no worker step follows, and that holds the batch
    // open.
    system.RequestLinking(*unloaded);
    ASSERT_FALSE(system.IsCurrentBatchFinished());
    InstallTextureRuntime();
    // Changes the texture limit before the reload, with the texture runtime installed around both
    // calls.
    Texture::SetMasterTextureLimit(1, true);
    Texture::ReloadAll(true, true, false);
    RemoveTextureRuntime();
    // The batch is still open and the request still queued: the reload came back without waiting
    // for them or removing them.
    EXPECT_FALSE(system.IsCurrentBatchFinished());
    EXPECT_EQ(system.GetLoadQueueSize(), 1u);
    {
        // The object was not registered, so it is taken down by hand: its destructor runs under
        // the registry lock, and the memory is given back afterwards with the same label it was
        // allocated with.
        MutexLock registry(GetObjectRegistryMutex());
        unloaded->~ProceduralMaterial();
    }
    FreeObjectMemory(unloaded, kMemSubstance);
    // Destroying the material took its request out of the load queue, and with that the batch has
    // nothing left to wait for.
    EXPECT_TRUE(system.IsCurrentBatchFinished());
}

namespace
{
// Passes every call on to the hooks the player installed and writes down
// the procedural ones, from either thread.
class ProceduralCallRecorder : public PreloadHooks
{
public:
    // Keeps a reference, so the player's hooks have to stay alive as long as the recorder is in
    // use.
    explicit ProceduralCallRecorder(PreloadHooks& player) : m_Player(player) {}
    void UploadQueuedTextures() override { m_Player.UploadQueuedTextures(); }
    bool HasProceduralMaterials() override
    {
        // Asks first and notes afterwards, because the answer is part of the entry. The other
        // procedural calls are noted before they are passed on.
        const bool has = m_Player.HasProceduralMaterials();
        Note(has ? "HasProceduralMaterials: yes" : "HasProceduralMaterials: no");
        return has;
    }
    void BeginProceduralLoadBatch() override
    {
        Note("BeginProceduralLoadBatch");
        m_Player.BeginProceduralLoadBatch();
    }
    void LoadQueuedProceduralMaterials() override
    {
        Note("LoadQueuedProceduralMaterials");
        m_Player.LoadQueuedProceduralMaterials();
    }
    bool AreQueuedProceduralGenerationsDone() override
    {
        Note("AreQueuedProceduralGenerationsDone");
        return m_Player.AreQueuedProceduralGenerationsDone();
    }
    void UpdateProceduralMaterials(bool force) override
    {
        Note("UpdateProceduralMaterials");
        m_Player.UpdateProceduralMaterials(force);
    }
    // Returns a copy made under the lock, so a test can go through it while the loading thread may
    // still be adding entries.
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Calls;
    }

private:
    void Note(const char* call)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Calls.push_back(call);
    }
    PreloadHooks& m_Player;
    std::mutex m_Lock;
    std::vector<std::string> m_Calls;
};

// Kept in static storage, so the observer lambda can reach the list without capturing anything
// from the test.
std::vector<PlayerLoopStep>& ObservedSteps()
{
    static std::vector<PlayerLoopStep> s_Steps;
    return s_Steps;
}
}  // namespace

TEST_F(SubstanceSystemTest, OffInThePlayerAFrameAndALevelLoadMakeNoProceduralCall)
{
    // What the player has: the texture runtime's hooks, no system, and no
    // procedural class among its classes.
    GetPlayerLoopHooks() = {};
    InstallTextureRuntime();
    ASSERT_EQ(GetSubstanceSystem(), nullptr);
    EXPECT_EQ(GetPlayerLoopHooks().updateProceduralMaterials, nullptr);
    // Identifiers 184 to 186 must be absent from both the engine's class list and the texture
    // bindings.
    for (const EngineClassEntry& entry : GetEngineClassList())
        EXPECT_TRUE(entry.classId < 184 || entry.classId > 186) << entry.name;
    for (const ClassBinding& binding : GetTexturesClassBindings())
        EXPECT_TRUE(binding.classId < 184 || binding.classId > 186) << binding.name;

    // Has to be made after the texture runtime is installed, since it wraps the hooks that are
    // current at this moment.
    ProceduralCallRecorder recorder(GetPreloadHooks());
    SetPreloadHooks(&recorder);
    ObservedSteps().clear();
    GetPlayerLoopHooks().observeStep = [](PlayerLoopStep step) { ObservedSteps().push_back(step); };

    // A frame: its procedural step runs and calls nothing; its preloading
    // step only asks.
    Device().uploads.clear();
    PlayerLoop();
    // Stops observing before the level load, which is checked through the recorded calls and not
    // through the steps.
    GetPlayerLoopHooks().observeStep = nullptr;
    const std::vector<PlayerLoopStep>& steps = ObservedSteps();
    EXPECT_NE(std::find(steps.begin(), steps.end(), PlayerLoopStep::ProceduralMaterials), steps.end());
    // Compares the whole list, so a second question or any other procedural call in the frame
    // would fail here.
    EXPECT_EQ(recorder.Calls(), std::vector<std::string>{"HasProceduralMaterials: no"});

    // A level load of a file of two textures: the loading thread and the
    // integration only ask as well.
    Texture2D* first = NewFilledTexture(4, 4, kTexFormatRGBA32);
    Texture2D* second = NewFilledTexture(2, 2, kTexFormatRGBA32);
    WriteFile("level0", {first, second});
    PreloadLevelOperation* load = CreateLevelLoadOperation("level0", "", 0, kLoadLevelAdditive, false);
    // Blocks until the load is integrated, so the calls of the loading thread are all in the list
    // when it is read.
    GetPreloadManager().WaitForAllOperations();
    EXPECT_TRUE(load->IsDone());
    load->Release();
    const std::vector<std::string> calls = recorder.Calls();
    // A lower bound, as the number of times the question is asked may vary. What matters is the
    // next check, that every entry is the question answered with no.
    EXPECT_GE(calls.size(), 3u) << "the frame's, the loading thread's and the integration's";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "HasProceduralMaterials: no"), std::ptrdiff_t(calls.size()))
        << "nothing but the question";

    // A texture reload with no system and no material goes straight on.
    Texture::ReloadAll(true, true, false);
    const std::vector<std::string> afterReload = recorder.Calls();
    EXPECT_EQ(afterReload, calls);

    // The recorder is a local that forwards to the player's hooks, so it is taken out before the
    // texture runtime is removed and before it goes out of scope.
    SetPreloadHooks(nullptr);
    RemoveTextureRuntime();
    GetPlayerLoopHooks() = {};
}

namespace
{
class SubstanceSystemStress : public SubstanceTest
{
};
}  // namespace

// Runs the real worker against the main thread in two phases: a batch of 12 materials that is
// waited for, then 20 rounds of changes, requests and frames during which some materials are
// destroyed.
TEST_F(SubstanceSystemStress, TheWorkerLinksAndGeneratesWhileTheMainThreadPostsAndForgets)
{
    SubstanceSystem& system = System(true);
    // Opened before the requests, so that all 12 count towards the batch waited for below.
    system.BeginLoadBatch();
    SubstanceArchive* shared = NewPackage();
    std::vector<ProceduralMaterial*> materials;
    std::vector<ProceduralTexture*> outputs;
    for (int i = 0; i < 12; ++i)
    {
        ProceduralTexture* a = NewOutput(7);
        ProceduralTexture* b = NewOutput(8, 0);
        outputs.push_back(a);
        // Odd materials share one package and even ones get their own, so the worker links against
        // both a reused package and fresh ones.
        materials.push_back(NewMaterial(i % 2 ? shared : NewPackage(), "wood", {a, b}));
        system.RequestLinking(*materials.back());
    }
    CountingProgress progress;
    system.WaitForCurrentBatch(&progress);
    // One expected step and one finished step for each material.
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
            // The change is followed by a request before the frame runs, so it travels with a
            // generation. Without that request the frame would drop it as a change of an idle
            // material.
            materials[i]->PostInputValue("tone", value);
            materials[i]->RequestRegeneration();
            system.FrameUpdate(0);
            // Destroys materials 0, 3, 6 and 9 just after they were asked to regenerate. The
            // cleared entries are skipped in later rounds, and the other eight go on.
            if (round == 10 && i % 3 == 0)
            {
                DestroySingleObject(materials[i]);
                materials[i] = nullptr;
            }
        }
    // Frames have to continue while waiting, because finished results leave the system through
    // FrameUpdate. The short sleep gives the worker time to run.
    while (!system.HasNoWork())
    {
        system.FrameUpdate(0);
        SleepSeconds(0.001);
    }
    // The last round posted 19 / 8 = 2.375, which a float holds exactly, so an equal comparison is
    // sound. An older value here would mean that a late result or a lost change had won over the
    // last post.
    for (size_t i = 0; i < materials.size(); ++i)
        if (materials[i])
            EXPECT_EQ(materials[i]->FindInput("tone")->value.scalar[0], 19.0f / 8.0f) << i;
}
