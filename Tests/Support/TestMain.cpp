#include <gtest/gtest.h>

#include "Runtime/Core/Memory/ThreadTempAllocator.h"
#include "Runtime/Core/Threads/ThreadUtility.h"

// Undefined behaviour stops a test with its stack, whatever the environment
// says (the sanitizer reads these before main).
extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}

// Tests run on the engine's main thread, as the player's start-up records it.
int main(int argc, char** argv)
{
    SetCurrentThreadAsMainThread();
    ThreadInitializeTempAllocator(0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
