/*
 * Supports the binding tests in three ways: it calls static managed methods and reads their boxed
 * results, copies log entries through the log rewrite hook, and builds a fixture with fresh
 * managers. The recorder keeps its entries in file-wide state behind a mutex, so one recorder may
 * live at a time. SetUp resets host, preference and level state before it makes the managers, and
 * TearDown clears the slots and resets that state again.
 */
#include "Tests/Runtime/Bindings/AppBindingTestSupport.h"

#include <fstream>
#include <mutex>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Kits/Host/HostConfiguration.h"
#include "Kits/Host/HostUserDefaults.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Platform/SystemInfo.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/InputManager.h"
#include "Runtime/Player/LevelLoading.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Player/TimeManager.h"

namespace app_test
{
MonoObject* AppCall(const char* method, std::initializer_list<void*> arguments)
{
    return binding_test::CallStatic("AppFixtures", "AppCalls", method, arguments);
}

std::string AppText(const char* method, std::initializer_list<void*> arguments)
{
    return binding_test::ToUTF8(AppCall(method, arguments));
}

float AsFloat(MonoObject* boxed)
{
    // A null box gives a number far from the 0 and 1 the tests compare with, so a missing result
    // fails the comparison instead of crashing.
    return boxed ? *static_cast<float*>(mono_object_unbox(boxed)) : -12345.0f;
}

// --- LogRecorder ---

namespace
{
std::mutex s_RecordMutex;
std::vector<LogRecorder::Entry>* s_Recorded = nullptr;

// The arguments come by reference, but nothing is written to them, so the entry goes on unchanged.
void Record(std::string& message, std::string&, std::string&, int&, std::string& file, int& line, int mode,
            int context)
{
    std::lock_guard<std::mutex> lock(s_RecordMutex);
    if (s_Recorded)
        s_Recorded->push_back({message, file, line, mode, context});
}
}  // namespace

LogRecorder::LogRecorder()
{
    std::lock_guard<std::mutex> lock(s_RecordMutex);
    s_Recorded = new std::vector<Entry>;
    SetLogRewriteHook(&Record);
}

LogRecorder::~LogRecorder()
{
    // The hook goes first, then the vector under the lock: a Record call already under way either
    // finishes its push or finds null.
    SetLogRewriteHook(nullptr);
    std::lock_guard<std::mutex> lock(s_RecordMutex);
    delete s_Recorded;
    s_Recorded = nullptr;
}

std::vector<LogRecorder::Entry> LogRecorder::Entries() const
{
    // Gives a copy, so the caller can walk it while other threads go on logging.
    std::lock_guard<std::mutex> lock(s_RecordMutex);
    return *s_Recorded;
}

int LogRecorder::Count(const std::string& message) const
{
    int count = 0;
    for (const Entry& entry : Entries())
        count += entry.message == message ? 1 : 0;
    return count;
}

// --- AppBindingTest ---

namespace
{
template <class T>
T* MakeManager(int slot)
{
    T* manager = NewObject<T>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*manager);
    manager->Reset();
    manager->FinishLoad(kFinishLoadCreatedFromCode);
    // The slot is filled last, so a lookup by index finds the manager already reset and loaded.
    SetManagerByIndex(slot, manager);
    return manager;
}
}  // namespace

void AppBindingTest::SetUp()
{
    BindingTest::SetUp();
    clock = std::make_unique<FakeClock>();
    ResetHostConfiguration();
    ResetSystemInfoCachesForTests();
    HostUserDefaults::Standard().Reset();
    ResetPlayerStartupStateForTests();
    ResetLevelState(0);
    m_PreviousFolders = SetApplicationFolderProvider(&folders);
    time = MakeManager<TimeManager>(kTimeManagerSlot);
    input = MakeManager<InputManager>(kInputManagerSlot);
    build = MakeManager<BuildSettings>(kBuildSettingsSlot);
    player = MakeManager<PlayerSettings>(kPlayerSettingsSlot);
}

void AppBindingTest::TearDown()
{
    // The callback goes before the managers, so that entries logged by the steps below do not run
    // it.
    SetLogCallback(nullptr, false);
    for (int slot : {kTimeManagerSlot, kInputManagerSlot, kBuildSettingsSlot, kPlayerSettingsSlot})
        SetManagerByIndex(slot, nullptr);
    SetApplicationFolderProvider(m_PreviousFolders);
    SetPlayerStartupHooks(nullptr);
    ResetPlayerStartupStateForTests();
    ResetLevelState(0);
    HostUserDefaults::Standard().Reset();
    ResetHostConfiguration();
    ResetSystemInfoCachesForTests();
    clock.reset();
    BindingTest::TearDown();
}

void AppBindingTest::SetLevels(const std::vector<std::string>& scenePaths)
{
    build->GetLevels() = scenePaths;
    build->FinishLoad(kFinishLoadCreatedFromCode);
    // The file names come from the settings themselves, so the list must be in place first.
    for (int i = 0; i < build->GetLevelCount(); ++i)
        std::ofstream(binding_test::DataFolder() + "/" + build->GetLevelFileName(i)) << "level";
}
}  // namespace app_test
