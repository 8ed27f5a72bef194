// The runtime's start, its folders, and what the one start of this process
// printed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>
#include <mono/metadata/threads.h>

#include "Runtime/Core/Log/Log.h"

#include "Runtime/Mono/MonoMessages.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"

TEST(MonoRuntime, StartPrintsTheFoldersAndRuns)
{
    const std::string managed = mono_test::DataFolder() + "/Managed";
    EXPECT_EQ(mono_test::StartConsole(),
              "Mono path[0] = '" + managed + "'\nMono config path = '" + managed + "'\n");
    EXPECT_TRUE(IsManagedRuntimeRunning());
    EXPECT_TRUE(IsThreadAttachedToScriptingRuntime());
}

TEST(MonoRuntime, ASecondStartReturnsFalseAndLeavesTheRuntimeRunning)
{
    {
        LogCapture capture;
        EXPECT_FALSE(StartManagedRuntime({"/data/Managed", "/other"}, "/data/Managed"));
        EXPECT_EQ(capture.ConsoleText(),
                  "Mono path[0] = '/data/Managed'\nMono path[1] = '/other'\nMono config path = '/data/Managed'\n");
        EXPECT_TRUE(IsManagedRuntimeRunning());
        EXPECT_EQ(GetManagedRuntimeFolders(), std::vector<std::string>{mono_test::DataFolder() + "/Managed"});
    }
}

// Child runs: each starts a runtime of its own.
TEST(MonoRuntimeChild, AFailedStartReturnsFalseAndALaterStartStillWorks)
{
    if (!mono_test::IsChildRun())
        GTEST_SKIP() << "runs in a child process";
    SetManagedRuntimeStartFailureForTesting(true);
    std::printf("first %d\n", int(StartManagedRuntime({}, "")));
    std::printf("running %d\n", int(IsManagedRuntimeRunning()));
    std::printf("second %d\n", int(StartManagedRuntime({}, "")));
    std::printf("running %d\n", int(IsManagedRuntimeRunning()));
    ShutdownManagedRuntime();
}

TEST(MonoRuntime, AFailedStartReturnsFalseAndALaterStartStillWorks)
{
    const std::string output = mono_test::RunChild("MonoRuntimeChild.AFailedStartReturnsFalseAndALaterStartStillWorks");
    // Without folders only the configuration line is printed.
    EXPECT_NE(output.find("Mono config path = ''\nfirst 0\nrunning 0\nMono config path = ''\nsecond 1\nrunning 1\n"),
              std::string::npos)
        << output;
}

TEST(MonoRuntime, IsPlatformAssemblyComparesTheFolderExactly)
{
    const std::string managed = mono_test::DataFolder() + "/Managed";
    std::string windows = managed + "/Game.dll";
    for (char& c : windows)
        if (c == '/')
            c = '\\';
    const struct
    {
        std::string path;
        bool platform;
    } cases[] = {
        {managed + "/Game.dll", true},
        {windows, true},
        {managed + "/Sub/Game.dll", false},
        {managed + "Game.dll", false},
        {"Game.dll", false},  // no "/": the empty folder
        {"", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        LogCapture capture;
        EXPECT_EQ(IsPlatformAssembly(c.path.c_str()), c.platform);
        EXPECT_EQ(capture.ConsoleText(), FormatLogText(c.platform ? kPlatformAssemblyFormat : kNonPlatformAssemblyFormat,
                                                       c.path.c_str()));
    }
}

TEST(MonoRuntime, ExceptionsEscapingAThreadOrAFinaliserAreLoggedAndTheProcessGoesOn)
{
    const struct
    {
        const char* method;
        const char* message;
    } cases[] = {
        {"ThrowOnThread", "InvalidOperationException: escaped a thread"},
        {"ThrowFromFinaliser", "InvalidOperationException: escaped a finaliser"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.method);
        LogCapture capture;
        mono_test::CallGame("Fixture", "Calls", c.method, nullptr);
        // Still here: the runtime did not end the process.
        int exceptions = 0;
        for (const LogCapture::Entry& entry : capture.Entries())
            if (entry.type == LogType_Exception && entry.message == c.message)
                ++exceptions;
        EXPECT_EQ(exceptions, 1);
    }
}

// The native entry point that the game assembly imports from "__Internal".
extern "C" __attribute__((visibility("default"))) int VornaFixtureNativeTwice(int value)
{
    return value * 2;
}

TEST(MonoRuntime, InternalImportsResolveAgainstTheProgram)
{
    int value = 21;
    void* arguments[] = {&value};
    MonoObject* result = mono_test::CallGame("Fixture", "Calls", "CallNative", arguments);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(*static_cast<int*>(mono_object_unbox(result)), 42);
}

namespace
{
// Array classes of every built-in element type and many ranks: each one made
// for the first time takes the runtime's loader lock.
int MakeArrayClasses(bool reversed)
{
    MonoClass* (*const elements[])() = {
        mono_get_byte_class,   mono_get_sbyte_class,  mono_get_int16_class,  mono_get_uint16_class,
        mono_get_int32_class,  mono_get_uint32_class, mono_get_int64_class,  mono_get_uint64_class,
        mono_get_single_class, mono_get_double_class, mono_get_char_class,   mono_get_boolean_class,
        mono_get_intptr_class, mono_get_uintptr_class, mono_get_object_class, mono_get_string_class,
        mono_get_exception_class, mono_get_enum_class, mono_get_array_class, mono_get_thread_class,
    };
    constexpr int kElements = int(sizeof elements / sizeof elements[0]);
    constexpr int kRanks = 32;
    int made = 0;
    for (int i = 0; i < kElements * kRanks; ++i)
    {
        const int index = reversed ? kElements * kRanks - 1 - i : i;
        MonoClass* arrayClass = mono_array_class_get(elements[index % kElements](), 1 + index / kElements);
        made += arrayClass && mono_class_get_rank(arrayClass) == 1 + index / kElements;
    }
    return made;
}
}  // namespace

// Native code calls runtime functions that take the runtime's locks without
// switching the thread's state themselves (array classes here). While
// another thread holds such a lock, the call waits for it; under the
// runtime's default suspension it aborted the process instead.
TEST(MonoRuntime, NativeCallsWaitForALockAnotherThreadHolds)
{
    int madeByWorker = 0;
    std::thread worker([&madeByWorker] {
        MonoThread* thread = mono_thread_attach(mono_get_root_domain());
        madeByWorker = MakeArrayClasses(false);
        mono_thread_detach(thread);
    });
    const int madeHere = MakeArrayClasses(true);
    worker.join();
    EXPECT_EQ(madeHere, 20 * 32);
    EXPECT_EQ(madeByWorker, 20 * 32);
}
