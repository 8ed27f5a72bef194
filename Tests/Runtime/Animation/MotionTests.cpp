// Motion: registered from its row as abstract, linked both ways to its
// users, and silent when destroyed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Animation/Motion.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"

namespace
{
// A controller's stand-in: an asset with a user list, under the id of a
// listed class so that it receives messages.
class Controller : public EditorExtension
{
public:
    static constexpr int kClassId = 90;
    // The list is given this object as its owner, which is how a message sent along the links ends
    // at a receiver with an instance id.
    explicit Controller(int label) : EditorExtension(label), users(this) {}
    int GetClassIdVirtual() const override { return kClassId; }
    ObjectUserList users;
};

// Ids in order of delivery. The vector outlives each test, so SetUp empties it.
std::vector<int> s_Received;
void Receive(Object& receiver, int, MessageData&) { s_Received.push_back(receiver.GetInstanceId()); }

// Objects come back with an instance id already allocated, which Receive records and the delivery
// test compares.
template <class T>
T* Make()
{
    T* object = NewObject<T>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*object);
    return object;
}

class MotionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Joined once on the first SetUp and kept static, so later tests start the object model
        // from the same storage.
        static const std::vector<ClassBinding> bindings = [] {
            std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
            all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
            all.insert(all.end(), GetAnimationClassBindings().begin(), GetAnimationClassBindings().end());
            return all;
        }();
        StartTestObjectModel(bindings);
        // Starts from an empty handler. The registration must come before the dispatch table is
        // built, since the table is made from what is registered by then.
        ReleaseMessageHandler();
        InitializeMessageIdentifiers();
        RegisterMessageHandler(Controller::kClassId, kOnDidModifyMotion, Receive, 0);
        BuildMessageDispatchTable();
        s_Received.clear();
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the message handler goes first, then the object
        // model beneath it.
        ReleaseMessageHandler();
        StopTestObjectModel();
    }
};
}  // namespace

TEST_F(MotionTest, RegisteredAbstractFromItsRow)
{
    const ClassInfo* info = ClassIdToRtti(Motion::kClassId);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->isAbstract);
    EXPECT_STREQ(info->name, "Motion");
    ASSERT_NE(info->base, nullptr);
    EXPECT_EQ(info->base->classId, 130);
    EXPECT_EQ(info->instanceSize, int(sizeof(Motion)));
    // With no factory in the row, creation by class id has to give null, as the next check shows.
    EXPECT_EQ(info->factory, nullptr);
    EXPECT_EQ(CreateObjectFromCode(Motion::kClassId, 0, kMemBaseObject, 0), nullptr);
}

TEST_F(MotionTest, UsersAreLinkedBothWaysAndUnlinkedSilentlyOnDestruction)
{
    // Motion is abstract only in its registry row. The C++ type can be instantiated, so the test
    // makes it directly.
    Motion* motion = Make<Motion>();
    Controller* first = Make<Controller>();
    Controller* second = Make<Controller>();
    motion->AddObjectUser(first->users);
    motion->AddObjectUser(second->users);
    ASSERT_EQ(motion->GetUserList().GetEntryCount(), 2);
    ASSERT_EQ(first->users.GetEntryCount(), 1);
    // The way back: the user's single entry is the address of the motion's own list.
    EXPECT_EQ(first->users.GetEntryList(0), &motion->GetUserList());

    motion->SendMessageToUsers(kOnDidModifyMotion);
    // The order matters here: the user added last is reached first.
    EXPECT_EQ(s_Received, (std::vector<int>{second->GetInstanceId(), first->GetInstanceId()}));
    // Cleared so that the last check sees only what the destruction itself sends.
    s_Received.clear();

    DestroySingleObject(motion);
    EXPECT_EQ(first->users.GetEntryCount(), 0);
    EXPECT_EQ(second->users.GetEntryCount(), 0);
    EXPECT_TRUE(s_Received.empty());
}
