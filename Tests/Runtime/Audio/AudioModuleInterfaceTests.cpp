// The audio module's later slots: clips from downloads, the format
// question, the class list, the order among the built-in modules and the
// video-texture slots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Startup/StartupRegistry.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Tests/Runtime/Audio/AudioClipTestSupport.h"
#include "Tests/Runtime/Audio/VideoTextureTestSupport.h"
#include "Tests/Runtime/Serialize/WWW/FakeWWW.h"

namespace
{
using AudioModuleSlots = AudioClipTest;

// The question takes a bare extension in either case: "wav" and "WAV" pass, while the file name
// "x.mp3" fails although "mp3" alone passes. Empty and null both answer false.
TEST_F(AudioModuleSlots, TheFormatQuestionAnswersPlayableExtensionsOnly)
{
    AudioModule module;
    const struct
    {
        const char* extension;
        bool supported;
    } cases[] = {{"mp3", true}, {"WAV", true}, {"wav", true}, {"ogg", false}, {"OGG", false},
                 {"x.mp3", false}, {"", false}, {"aiff", false}};
    for (const auto& c : cases)
        EXPECT_EQ(module.IsAudioFormatSupported(c.extension), c.supported) << c.extension;
    EXPECT_FALSE(module.IsAudioFormatSupported(nullptr));
}

// Compares the ids of the existing clips before and after the refused call, so a clip left behind
// by the failure would show as an extra id. The wav request then takes the same slot through its
// success path.
TEST_F(AudioModuleSlots, AClipFromAStreamThatCannotPlayIsDestroyedAgain)
{
    AudioModule module;
    FakeWWW* request = new FakeWWW("http://example.invalid/music/song.ogg");
    // The lambda ends the life of the temporary-memory array before the module runs; only the copy
    // in the vector is kept for the comparison.
    const std::vector<int32_t> before = [] {
        dynamic_array<int32_t> ids(kMemTempAlloc);
        FindInstanceIdsOfType(AudioClip::kClassId, &ids, true);
        return std::vector<int32_t>(ids.begin(), ids.end());
    }();
    EXPECT_EQ(module.CreateAudioClipFromStream(request, true, true, 0), nullptr);
    dynamic_array<int32_t> after(kMemTempAlloc);
    FindInstanceIdsOfType(AudioClip::kClassId, &after, true);
    EXPECT_EQ(std::vector<int32_t>(after.begin(), after.end()), before) << "the clip it made no longer exists";
    // The one reference left is the test's own, given back by the Release below.
    EXPECT_EQ(request->GetReferenceCountForTesting(), 1) << "the request is not kept";
    request->Release();

    // A playable one becomes a run-time clip of the request.
    FakeWWW* wav = new FakeWWW("http://example.invalid/voice.wav");
    AudioClip* clip = module.CreateAudioClipFromStream(wav, false, false, 0);
    ASSERT_NE(clip, nullptr);
    EXPECT_FALSE(clip->m_3D);
    EXPECT_EQ(clip->GetWebRequest(), wav);
    // The clip goes first, while the request it points to still exists.
    DestroySingleObject(clip);
    wav->Release();
}

// The request carries 64 bytes of value 7, which the kit cannot open as sound, so creation returns
// null and the number of clips has to be what it was. A null request is answered with null too.
TEST_F(AudioModuleSlots, AClipFromAUrlOfBytesTheKitCannotOpenIsDestroyedAgain)
{
    AudioModule module;
    FakeWWW* request = new FakeWWW("http://example.invalid/a/b/tune.ogg?x=1");
    const std::vector<uint8_t> bytes(64, 7);
    request->Receive(bytes.data(), bytes.size(), true);
    dynamic_array<int32_t> before(kMemTempAlloc);
    FindInstanceIdsOfType(AudioClip::kClassId, &before, true);
    EXPECT_EQ(module.CreateAudioClipFromURL(request), nullptr);
    dynamic_array<int32_t> after(kMemTempAlloc);
    FindInstanceIdsOfType(AudioClip::kClassId, &after, true);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(module.CreateAudioClipFromURL(nullptr), nullptr);
    request->Release();
}

// Both textures write to one event list, which shows who is reached and in what order. Update
// reaches only the one that plays, while pause and stop reach both; stop finishes its three events
// for "p" before it turns to "q".
TEST_F(AudioModuleSlots, TheVideoSlotsReachEveryVideoTexture)
{
    AudioModule module;
    std::vector<std::string> events;
    TestVideoTexture* playing = NewObject<TestVideoTexture>(kMemTexture);
    TestVideoTexture* paused = NewObject<TestVideoTexture>(kMemTexture);
    for (TestVideoTexture* texture : {playing, paused})
    {
        AllocateInstanceIdAndInsert(*texture);
        texture->events = &events;
    }
    playing->SetName("p");
    paused->SetName("q");
    // Play adds no event of its own: the expected list starts with the update.
    playing->Play();
    module.UpdateVideoTextures();
    module.PauseVideoTextures();
    module.StopVideoTextures();
    EXPECT_EQ(events, (std::vector<std::string>{"update p", "pause p", "pause q", "stop p", "release p 0",
                                                "restore p", "stop q", "release q 0", "restore q"}));
    DestroySingleObject(playing);
    DestroySingleObject(paused);
}

// The slots must take a null unit, filter or callback source without a crash and answer with an
// error code or null.
TEST_F(AudioModuleSlots, BypassAndReinitForwardToTheKitAndTheManager)
{
    AudioModule module;
    EXPECT_NE(module.SetDSPBypass(nullptr, true), 0) << "no unit is a kit error, not a success";
    EXPECT_EQ(module.GetCustomFilterDSP(nullptr), nullptr);
    EXPECT_EQ(module.PeekCustomFilterDSP(nullptr), nullptr);
    EXPECT_EQ(module.CreateCustomFilter(nullptr), nullptr);
    // A system must be there beforehand, or finding one after the reinit would say nothing about
    // it having stayed.
    ASSERT_NE(m_Manager, nullptr);
    ASSERT_NE(m_Manager->GetSystem(), nullptr);
    module.ReinitAudioManager(0);
    EXPECT_NE(m_Manager->GetSystem(), nullptr) << "the running kit stays";
}

// The order is compared exactly, so a class added to the module needs its place in this list as
// well. The ids do not simply ascend: 180 stands before 164, and 181 before 158, because position
// follows the base class rather than the number.
TEST_F(AudioModuleSlots, TheClassListRegistersEachClassAfterItsBase)
{
    const std::vector<int> expected = {11, 81, 82, 83, 180, 164, 165, 166, 167, 168, 169, 170, 181, 158};
    std::vector<int> listed;
    for (const AudioModuleClass& row : GetAudioModuleClassList())
        listed.push_back(row.classId);
    EXPECT_EQ(listed, expected);

    // The player's registry leaves the module's own classes out.
    EXPECT_FALSE(IsClassRegistered(158));
    EXPECT_FALSE(IsClassRegistered(181));
    EXPECT_EQ(CreateObjectFromCode(158, 0, kMemBaseObject, kCreateObjectDefault), nullptr)
        << "158 cannot be made by id";
    // The checks above have to come before this call, since it makes 158 and 181 known to the
    // registry. The loop then compares the base that each row states with the one the registry
    // holds.
    RegisterAudioModuleClasses();
    for (const AudioModuleClass& row : GetAudioModuleClassList())
    {
        ASSERT_TRUE(IsClassRegistered(row.classId)) << row.classId;
        EXPECT_EQ(GetBaseClassId(row.classId), row.baseClassId) << row.classId;
    }
    EXPECT_STREQ(ClassIdToName(158), "WebCamTexture");
}

// The registrations are plain function pointers without any state of their own, so they note the
// order of their calls in this one shared list, which is made on first use.
std::vector<std::string>& ModuleOrder()
{
    static std::vector<std::string> order;
    return order;
}

// The built-in list outlives the test: its entries act only while it runs.
bool s_ModulesRecording = false;

template <int kOrder>
void FakeModule()
{
    static const char* const kNames[] = {"navigation", "animation", "physics", "terrain", "2d physics"};
    if (s_ModulesRecording)
        ModuleOrder().push_back(kNames[kOrder]);
}

// Notes its turn and then registers the real module, so the test can check both the order and that
// GetAudioModule() returns something. Without the guard, a later run of the built-in list would
// install the audio module in a test that did not ask for it.
void RecordedAudioModule()
{
    if (!s_ModulesRecording)
        return;
    ModuleOrder().push_back("audio");
    RegisterAudioModule();
}

// Going by insertion would give the exact reverse of the expected list, audio first and navigation
// last, so the result can only come from the kBuiltinModule values passed along.
TEST_F(AudioModuleSlots, AudioRegistersAfterTheModulesItFollows)
{
    ModuleOrder().clear();
    s_ModulesRecording = true;
    // Added in the worst order: audio first.
    AddBuiltinModuleRegistration(&RecordedAudioModule, kBuiltinModuleAudio);
    AddBuiltinModuleRegistration(&FakeModule<4>, kBuiltinModulePhysics2D);
    AddBuiltinModuleRegistration(&FakeModule<3>, kBuiltinModuleTerrain);
    AddBuiltinModuleRegistration(&FakeModule<2>, kBuiltinModulePhysics);
    AddBuiltinModuleRegistration(&FakeModule<1>, kBuiltinModuleAnimation);
    AddBuiltinModuleRegistration(&FakeModule<0>, kBuiltinModuleNavigation);
    RegisterBuiltinModules();
    s_ModulesRecording = false;
    EXPECT_EQ(ModuleOrder(),
              (std::vector<std::string>{"navigation", "animation", "physics", "terrain", "2d physics", "audio"}));
    EXPECT_NE(GetAudioModule(), nullptr);
    // The module pointer and the startup registries are global, so both are cleared for the tests
    // that follow.
    SetAudioModule(nullptr);
    ResetStartupRegistriesForTesting();
}
}  // namespace
