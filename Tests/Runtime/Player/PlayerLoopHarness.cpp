/*
 * Sets up just enough of the player to run its loop in a test, frame by frame, on a fake clock.
 * The constructor builds the object model first, then the managers and the graphics device if the
 * options ask for them, and the destructor takes these down again. RunFrames moves the clock and
 * calls the loop until the count is reached or the input manager asks to quit. Managers live in
 * the global table, so the accessors look them up there.
 */
#include "Tests/Runtime/Player/PlayerLoopHarness.h"

#include <algorithm>
#include <vector>

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Platform/SystemInfo.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/InputManager.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Player/PlayerClassBindings.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerLoopHooks.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Player/PreloadManager.h"
#include "Runtime/Player/ScreenManager.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"

namespace
{
// As the manager table makes a manager that no settings file provides.
void MakeManager(int slot)
{
    Object* object = CreateObjectFromCode(GetManagerSlotClassId(slot), 0, kMemBaseObject, kCreateObjectDefault);
    if (!object)
        return;
    object->Reset();
    object->FinishLoad(kFinishLoadCreatedFromCode);
    // The slot is filled last, so nothing can fetch a manager that is not yet reset and loaded.
    SetManagerByIndex(slot, static_cast<GameManager*>(object));
}

void ResetLoopRecords()
{
    // Run at both ends of a harness's life, so callbacks set by one test do not fire in the next.
    GetPlayerLoopHooks() = {};
    GetPlayerLoopCallbacks() = {};
    SetAudioModule(nullptr);
}
}  // namespace

PlayerLoopHarness::PlayerLoopHarness() : PlayerLoopHarness(Options{})
{
}

PlayerLoopHarness::PlayerLoopHarness(Options options)
{
    // Platform time starts at the fake clock's now, so that frame times are
    // exact offsets from it.
    ResetSystemInfoCachesForTests();
    GetTimeSinceStartup();

    ResetLoopRecords();
    // Classes must be registered and the slots given their class ids before MakeManager can create
    // anything.
    StartTestObjectModel(GetEngineClassBindings(), options.registerMoreClasses);
    InitializeManagerTableClassIds();
    if (options.makeManagers)
    {
        for (int slot : {kTimeManagerSlot, kInputManagerSlot, kBuildSettingsSlot, kDelayedCallManagerSlot})
            MakeManager(slot);
        SetScreenManagerFactory(options.screenManagerFactory);
        InitScreenManager();
    }
    if (options.publishDevice)
    {
        std::unique_ptr<GfxDeviceNull> device =
            options.device ? std::move(options.device) : std::make_unique<GfxDeviceNull>();
        // A plain pointer, taken before the move empties the local. It is good until
        // DestroyGfxDevice.
        m_Device = device.get();
        SetGfxDevice(std::move(device));
    }
}

PlayerLoopHarness::~PlayerLoopHarness()
{
    ResetLoopRecords();
    DestroyPreloadManager();
    DestroyGfxDevice();
    ReleaseScreenManager();
    SetScreenManagerFactory(nullptr);
    // This only empties the slots; it destroys no manager.
    for (int slot = 0; slot < kManagerSlotCount; ++slot)
        SetManagerByIndex(slot, nullptr);
    CallClassCleanups();
    StopTestObjectModel();
    ResetSystemInfoCachesForTests();
}

int PlayerLoopHarness::RunFrames(int count, double secondsPerFrame)
{
    int frames = 0;
    while (frames < count)
    {
        // Time moves before the frame, so the first frame already sees one step. A quit in frame 2
        // of 5 returns 2, as the quitting frame is counted.
        m_Clock.Advance(secondsPerFrame);
        RunFrame();
        ++frames;
        if (ShouldQuit())
            break;
    }
    return frames;
}

bool PlayerLoopHarness::RunFrame()
{
    return PlayerLoop();
}

bool PlayerLoopHarness::ShouldQuit() const
{
    const InputManager* input = GetInputManager();
    // Without an input manager nothing can ask to quit, and RunFrames does its full count.
    return input && input->GetShouldQuit();
}

void PlayerLoopHarness::ReplaceManager(int slot, GameManager* manager)
{
    GameManager* old = GetManagerByIndex(slot);
    SetManagerByIndex(slot, manager);
    // The old manager goes only after the slot has changed. Passing the one already there leaves
    // it alive.
    if (old && old != manager)
        DestroySingleObject(old);
}

TimeManager* PlayerLoopHarness::Time() const
{
    return GetTimeManager();
}

InputManager* PlayerLoopHarness::Input() const
{
    return GetInputManager();
}

BuildSettings* PlayerLoopHarness::Build() const
{
    return GetBuildSettings();
}

DelayedCallManager* PlayerLoopHarness::DelayedCalls() const
{
    return GetDelayedCallManager();
}

ScreenManager* PlayerLoopHarness::Screen() const
{
    return GetScreenManager();
}
