#include <gtest/gtest.h>

#include "Runtime/Core/Memory/ThreadTempAllocator.h"
#include "Runtime/Core/Threads/ThreadUtility.h"

// Tests run on the engine's main thread, as the player's start-up records it.
int main(int argc, char** argv)
{
    SetCurrentThreadAsMainThread();
    ThreadInitializeTempAllocator(0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
