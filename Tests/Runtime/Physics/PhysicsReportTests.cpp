#include <gtest/gtest.h>

#include "Tests/Runtime/Physics/PhysicsTestSupport.h"

namespace
{
class PhysicsReportTest : public PhysicsWorldTest
{
};

TEST_F(PhysicsReportTest, ContactsReachBothPartiesThroughTheirGroups)
{
    Vorna::GameObject* ground = MakeObject("ground", Vector3f(0, -0.5f, 0));
    AddBox(*ground, Vector3f(10, 1, 10));
    MessageRecorder* groundScript = AddRecorder(*ground, kSupportsCollisionEnterExit);
    Vorna::GameObject* crate = MakeObject("crate", Vector3f(0, 0.6f, 0));
    AddBody(*crate);
    AddBox(*crate);
    MessageRecorder* crateScript = AddRecorder(*crate, kSupportsCollisionStay);
    for (int i = 0; i < 20; ++i)
        FixedSteps(1);
    ASSERT_FALSE(crateScript->received.empty());
    EXPECT_EQ(crateScript->received.front(), "OnCollisionEnter ground");
    EXPECT_EQ(groundScript->received.front(), "OnCollisionEnter crate");
    // The crate's group asks for continued touch; both parties hear it.
    EXPECT_NE(std::find(crateScript->received.begin(), crateScript->received.end(), "OnCollisionStay ground"),
              crateScript->received.end());
    EXPECT_NE(std::find(groundScript->received.begin(), groundScript->received.end(), "OnCollisionStay crate"),
              groundScript->received.end());
    EXPECT_TRUE(Manager().GetContactQueue().empty());
}

TEST_F(PhysicsReportTest, TriggersTellTheTriggerTheOtherAndTheBodysObject)
{
    // The body sits on the parent; its collider on the child enters a trigger.
    Vorna::GameObject* zone = MakeObject("zone");
    AddBox(*zone, Vector3f(4, 4, 4), Vector3f(0, 0, 0), true);
    MessageRecorder* zoneScript = AddRecorder(*zone, 0);
    Vorna::GameObject* cart = MakeObject("cart", Vector3f(0, 0, 0));
    AddBody(*cart, 1.0f, false);
    MessageRecorder* cartScript = AddRecorder(*cart, 0);
    Vorna::GameObject* wheel = MakeObject("wheel", Vector3f(0, 0.5f, 0), Quaternionf::Identity(), cart);
    AddBox(*wheel);
    MessageRecorder* wheelScript = AddRecorder(*wheel, 0);
    FixedSteps(1);
    EXPECT_EQ(zoneScript->received, std::vector<std::string>{"OnTriggerEnter wheel"});
    // The other party's body hears it with the trigger; the wheel's own
    // object does not (it is not a trigger itself).
    EXPECT_EQ(cartScript->received, std::vector<std::string>{"OnTriggerEnter zone"});
    EXPECT_TRUE(wheelScript->received.empty());
    FixedSteps(1);
    EXPECT_EQ(zoneScript->received.back(), "OnTriggerStay wheel");
}
}  // namespace
