// Coroutine handles that the runtime's finaliser lets go of: the record is
// released on the main thread at the next delayed-call pass, never on the
// finaliser thread while the main thread may be running it. And the
// console writer the engine assembly's start-up installs.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/mono-gc.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Scene/ScriptingBridge.h"
#include "Tests/Runtime/Mono/BehaviourTestSupport.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"

using behaviour_test::AddScript;
using behaviour_test::BehaviourWorld;
using behaviour_test::MakeGameObject;
using behaviour_test::MakeScript;

namespace
{
/// A full collection, then the finaliser thread's run over what it found.
void CollectAndFinalise()
{
    mono_gc_collect(mono_gc_max_generation());
    MonoClass* gc = mono_class_from_name(mono_get_corlib(), "System", "GC");
    MonoMethod* wait = mono_class_get_method_from_name(gc, "WaitForPendingFinalizers", 0);
    MonoObject* exception = nullptr;
    mono_runtime_invoke(wait, nullptr, nullptr, &exception);
    ASSERT_EQ(exception, nullptr);
}

/// Starts count coroutines and drops their handles at once.
[[gnu::noinline]] void StartAndDrop(MonoBehaviour& host, const char* method, int count)
{
    for (int i = 0; i < count; ++i)
        host.StartCoroutineManaged(method, nullptr);
}

class CoroutineRelease : public testing::Test
{
protected:
    void SetUp() override
    {
        SetPlayModeActive(true);
        gameObject = MakeGameObject("Host");
        host = AddScript(*gameObject, MakeScript("CoroutineHost"));
        world.RunFrames(1);
        behaviour_test::ClearReports();
    }

    BehaviourWorld world;
    Vorna::GameObject* gameObject = nullptr;
    MonoBehaviour* host = nullptr;
};

class CoroutineReleaseStress : public CoroutineRelease
{
};
}  // namespace

TEST_F(CoroutineRelease, AHandleFinalisedOffTheMainThreadIsReleasedAtTheNextDelayedCallPass)
{
    const int liveBefore = Coroutine::GetLiveCount();
    // Two frames and they are done; their records wait for their handles.
    StartAndDrop(*host, "YieldNull", 20);
    world.RunFrames(3);
    EXPECT_EQ(Coroutine::GetLiveCount(), liveBefore + 20);
    CollectAndFinalise();
    const size_t handedOver = Coroutine::GetHandedOverCount();
    // The collector may keep a handle a stale stack slot points to.
    EXPECT_GT(handedOver, 0u);
    EXPECT_EQ(Coroutine::GetLiveCount(), liveBefore + 20);
    world.RunFrames(1);
    EXPECT_EQ(Coroutine::GetHandedOverCount(), 0u);
    EXPECT_EQ(Coroutine::GetLiveCount(), liveBefore + 20 - int(handedOver));
}

TEST_F(CoroutineRelease, ARunningCoroutineWhoseHandleWentRunsOnAndEnds)
{
    const int liveBefore = Coroutine::GetLiveCount();
    StartAndDrop(*host, "YieldNull", 5);
    CollectAndFinalise();
    world.RunFrames(4);
    EXPECT_EQ(Coroutine::GetHandedOverCount(), 0u);
    // Every step ran: "YieldNull 2" is the last.
    int ends = 0;
    for (const std::string& what : behaviour_test::ReportsOf(host->GetInstanceId()))
        ends += what == "YieldNull 2";
    EXPECT_EQ(ends, 5);
    CollectAndFinalise();
    world.RunFrames(1);
    EXPECT_LE(Coroutine::GetLiveCount(), liveBefore + 5);
}

// 10,000 coroutines started and dropped while frames run, with forced
// collections whose finalisers run during the next frames: under
// ThreadSanitizer the finaliser thread and the main thread never touch a
// record together.
TEST_F(CoroutineReleaseStress, DroppedHandlesWhileFramesRun)
{
    const int liveBefore = Coroutine::GetLiveCount();
    for (int round = 0; round < 100; ++round)
    {
        StartAndDrop(*host, round % 2 ? "YieldNull" : "Short", 100);
        // The finaliser thread then runs while the frames do.
        if (round % 5 == 0)
            mono_gc_collect(mono_gc_max_generation());
        world.RunFrames(1);
    }
    world.RunFrames(4);
    for (int i = 0; i < 3; ++i)
    {
        CollectAndFinalise();
        world.RunFrames(1);
    }
    EXPECT_EQ(Coroutine::GetHandedOverCount(), 0u);
    // A few handles may stay reachable from stale stack slots.
    EXPECT_LT(Coroutine::GetLiveCount() - liveBefore, 100);
}

// --- The console writer ---

namespace
{
std::vector<std::string> s_ConsoleWrites;

int RecordConsoleWrite(int, const char* format, va_list args)
{
    char buffer[256];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(buffer, sizeof(buffer), format, copy);
    va_end(copy);
    s_ConsoleWrites.push_back(buffer);
    return 1;
}

void ConsoleWrite(const char* method, const char* text)
{
    MonoClass* console = mono_class_from_name(mono_get_corlib(), "System", "Console");
    MonoClass* string = mono_get_string_class();
    MonoMethod* found = nullptr;
    void* iterator = nullptr;
    while (MonoMethod* candidate = mono_class_get_methods(console, &iterator))
    {
        MonoMethodSignature* signature = mono_method_signature(candidate);
        if (std::string(mono_method_get_name(candidate)) != method || mono_signature_get_param_count(signature) != 1)
            continue;
        void* parameters = nullptr;
        if (mono_class_from_mono_type(mono_signature_get_params(signature, &parameters)) == string)
            found = candidate;
    }
    ASSERT_NE(found, nullptr);
    void* arguments[] = {mono_string_new(mono_domain_get(), text)};
    MonoObject* exception = nullptr;
    mono_runtime_invoke(found, nullptr, arguments, &exception);
    ASSERT_EQ(exception, nullptr);
}
}  // namespace

TEST(ManagedStartup, TheRuntimesConsoleReachesTheEngineConsoleOneWriteAtATime)
{
    mono_test::Manager();
    SetConsolePrintHook(&RecordConsoleWrite);
    s_ConsoleWrites.clear();
    ConsoleWrite("Write", "abc");
    const std::vector<std::string> written = s_ConsoleWrites;
    s_ConsoleWrites.clear();
    ConsoleWrite("WriteLine", "de");
    const std::vector<std::string> line = s_ConsoleWrites;
    SetConsolePrintHook(nullptr);
    EXPECT_EQ(written, (std::vector<std::string>{"abc"}));
    EXPECT_EQ(line, (std::vector<std::string>{"de", "\n"}));
}

// Before the engine assembly's start-up ran, the runtime's console is the
// process's standard output, and the engine's console hears nothing.
TEST(ManagedStartupChild, BeforeTheStartUpTheConsoleIsStandardOutput)
{
    if (!mono_test::IsChildRun())
        GTEST_SKIP() << "runs in a child process";
    ASSERT_TRUE(StartManagedRuntime({}, ""));
    SetConsolePrintHook(&RecordConsoleWrite);
    ConsoleWrite("Write", "straight to standard output");
    MonoClass* console = mono_class_from_name(mono_get_corlib(), "System", "Console");
    MonoMethod* flush = nullptr;
    MonoObject* exception = nullptr;
    MonoObject* out = mono_runtime_invoke(mono_class_get_method_from_name(console, "get_Out", 0), nullptr, nullptr, &exception);
    if (out)
        flush = mono_class_get_method_from_name(mono_object_get_class(out), "Flush", 0);
    if (flush)
        mono_runtime_invoke(flush, out, nullptr, &exception);
    SetConsolePrintHook(nullptr);
    std::printf("\nengine console writes %zu\n", s_ConsoleWrites.size());
    std::fflush(stdout);
    ShutdownManagedRuntime();
}

TEST(ManagedStartup, BeforeTheStartUpTheConsoleIsStandardOutput)
{
    const std::string output = mono_test::RunChild("ManagedStartupChild.BeforeTheStartUpTheConsoleIsStandardOutput");
    EXPECT_NE(output.find("straight to standard output\nengine console writes 0\n"), std::string::npos) << output;
}
