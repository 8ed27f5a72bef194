// The listener's static handlers need no managed object: they are called
// here directly, on a manager whose kit has not started.
#include <gtest/gtest.h>

#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/ScriptBindings/AudioHandlers.h"
#include "Tests/Runtime/Audio/AudioTestSupport.h"

namespace
{
using AudioListenerHandlers = AudioManagerTest;

TEST_F(AudioListenerHandlers, AVolumeSetBeforeTheKitStartsIsNotWhatTheGetterReturns)
{
    AudioManager* manager = MakeManager();
    ASSERT_EQ(manager->GetSystem(), nullptr);
    AudioListener_set_volume(0.25f);
    EXPECT_EQ(AudioListener_get_volume(), 1.0f);
    AudioListener_set_pause(1);
    EXPECT_TRUE(manager->IsPaused());
    AudioListener_set_pause(0);
    EXPECT_FALSE(manager->IsPaused());
}
}  // namespace
