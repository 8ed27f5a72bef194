// The leak checker excuses the managed runtime's own allocations and nothing
// else: memory that a handler called from managed code loses is reported,
// and the run that lost it fails.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <mono/metadata/loader.h>

#include "Tests/Runtime/Mono/MonoTestSupport.h"

namespace
{
// Set for the child run that loses memory on purpose; the child starts the
// runtime and its fixtures as every run does.
constexpr char kCanaryVariable[] = "VORNA_LEAK_CANARY";
// A size nothing else allocates, to find the leak in the report.
constexpr int kCanaryBytes = 4243;

void* volatile s_LastAllocation = nullptr;

// Not inlined, so that its frame names it in the report.
[[gnu::noinline]] void LeakCanaryHandler(int bytes)
{
    char* lost = new char[size_t(bytes)];
    std::memset(lost, 0x5a, size_t(bytes));
    // Through a volatile slot, so that the allocation is not optimised away;
    // cleared, so that nothing points at it any more.
    s_LastAllocation = lost;
    s_LastAllocation = nullptr;
}
}  // namespace

TEST(LeakCanaryChild, AHandlerCalledFromManagedCodeLosesMemory)
{
    if (!std::getenv(kCanaryVariable))
        GTEST_SKIP() << "runs in a child process";
    mono_add_internal_call("Bridge.LeakCanary::Leak", reinterpret_cast<const void*>(&LeakCanaryHandler));
    int bytes = kCanaryBytes;
    void* arguments[] = {&bytes};
    mono_test::CallBridge("LeakCanary", "LeakThrough", arguments);
}

TEST(LeakCheck, MemoryAHandlerCalledFromManagedCodeLosesIsReportedAndFailsTheRun)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs the leak checker";
#else
    const std::string command = std::string(kCanaryVariable) + "=1 ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=1\" /proc/" +
                                std::to_string(getpid()) +
                                "/exe --gtest_filter=LeakCanaryChild.AHandlerCalledFromManagedCodeLosesMemory 2>&1";
    std::string output;
    int status = -1;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[4096];
        while (size_t count = fread(buffer, 1, sizeof(buffer), pipe))
            output.append(buffer, count);
        status = pclose(pipe);
    }
    // The child's own test passed: only the leak checker fails it.
    EXPECT_NE(output.find("[       OK ] LeakCanaryChild.AHandlerCalledFromManagedCodeLosesMemory"), std::string::npos)
        << output;
    EXPECT_NE(output.find("ERROR: LeakSanitizer: detected memory leaks"), std::string::npos) << output;
    EXPECT_NE(output.find("Direct leak of " + std::to_string(kCanaryBytes) + " byte(s) in 1 object(s)"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("LeakCanaryHandler"), std::string::npos) << output;
    EXPECT_NE(status, 0) << output;
#endif
}
