#include <gtest/gtest.h>

#include "Tests/Runtime/Core/GameObject/GameObjectTestSupport.h"

using Vorna::GameObject;

namespace
{
// The component list is: transform, then parts labelled a, b, c, d. Each
// part records the message; the part named in `destroyer` destroys the parts
// listed in `victims` when it receives it.
std::vector<std::string> s_Received;
std::string s_Destroyer;
std::vector<Object*> s_Victims;
GameObject* s_DestroyGameObject = nullptr;
bool s_AddOnce = false;

void Receive(Object& receiver, int, MessageData&)
{
    auto& part = static_cast<TestMeshFilter&>(receiver);
    s_Received.push_back(part.label);
    if (part.label != s_Destroyer)
        return;
    s_Destroyer.clear();
    for (Object* victim : s_Victims)
        DestroySingleObject(victim);
    if (s_DestroyGameObject)
        DestroySingleObject(std::exchange(s_DestroyGameObject, nullptr));
    if (std::exchange(s_AddOnce, false))
    {
        auto* added = NewObject<TestMeshFilter>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*added);
        added->label = "added";
        part.GetGameObject()->AttachComponent(*added);
    }
}

class SendMessageTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        RegisterMessageHandler(TestMeshFilter::kClassId, kOnLayersChanged, Receive, 0);
        BuildMessageDispatchTable();
        MakeSender();
        s_Received.clear();
        s_Destroyer.clear();
        s_Victims.clear();
        s_DestroyGameObject = nullptr;
        s_AddOnce = false;
    }

    // A fresh game object with the parts a, b, c, d.
    void MakeSender()
    {
        go = MakeGameObject("Sender");
        parts.clear();
        for (const char* label : {"a", "b", "c", "d"})
            parts.push_back(AddRecording<TestMeshFilter>(*go, label));
    }

    GameObject* go = nullptr;
    std::vector<TestMeshFilter*> parts;
};
}  // namespace

TEST_F(SendMessageTest, ReachesEveryHandlingComponentInListOrder)
{
    Vorna::SendMessageToGameObject(*go, kOnLayersChanged);
    EXPECT_EQ(s_Received, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(SendMessageTest, OnlyComponentsWhoseClassHandlesItAreCalled)
{
    // One box collider in front: it does not handle the message.
    GameObject* other = MakeGameObject("Mixed");
    AddRecording<TestBoxCollider>(*other, "box");
    AddRecording<TestMeshFilter>(*other, "only");
    s_Received.clear();
    Vorna::SendMessageToGameObject(*other, kOnLayersChanged);
    EXPECT_EQ(s_Received, (std::vector<std::string>{"only"}));
}

// A handler that destroys components mid-send: destroyed ones are never
// called afterwards, and no live one is skipped.
TEST_F(SendMessageTest, ToleratesComponentsDestroyedByAHandler)
{
    struct Case
    {
        const char* name;
        const char* destroyer;
        std::vector<int> victims;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"later sibling", "b", {2}, {"a", "b", "d"}},
        {"earlier sibling", "c", {0}, {"a", "b", "c", "d"}},
        {"itself", "b", {1}, {"a", "b", "c", "d"}},
        {"itself and an earlier one", "c", {2, 0}, {"a", "b", "c", "d"}},
        {"all the others", "b", {0, 2, 3}, {"a", "b"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeSender();
        s_Received.clear();
        s_Victims.clear();
        s_Destroyer = c.destroyer;
        for (int v : c.victims)
            s_Victims.push_back(parts[size_t(v)]);
        Vorna::SendMessageToGameObject(*go, kOnLayersChanged);
        EXPECT_EQ(s_Received, c.expected);
        EXPECT_EQ(go->GetComponentCount(), 5 - int(c.victims.size()));
    }
}

TEST_F(SendMessageTest, EndsWhenAHandlerDestroysTheGameObject)
{
    s_Destroyer = "b";
    s_DestroyGameObject = go;
    Vorna::SendMessageToGameObject(*go, kOnLayersChanged);
    // c and d live on, detached; nothing reads the freed game object.
    EXPECT_EQ(s_Received, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(parts[2]->GetGameObject(), nullptr);
}

TEST_F(SendMessageTest, AComponentAddedByAHandlerReceivesItOnce)
{
    s_Destroyer = "a";
    s_AddOnce = true;
    s_Victims.push_back(parts[1]);  // and the list shifts under the send
    Vorna::SendMessageToGameObject(*go, kOnLayersChanged);
    EXPECT_EQ(s_Received, (std::vector<std::string>{"a", "c", "d", "added"}));
}
