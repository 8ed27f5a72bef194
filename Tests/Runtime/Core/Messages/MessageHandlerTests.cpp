/*
 * Checks how messages reach the handlers registered for a class. Handlers are registered by class
 * id, BuildMessageDispatchTable turns the registrations into a table that takes inheritance into
 * account, and sending or querying then reads that table, so a test registers first, builds second
 * and sends last. The handlers append to the shared s_Calls, which the fixture clears before each
 * test, and the tests compare that record with the expected calls in order.
 */
#include <gtest/gtest.h>

#include "Runtime/Core/CoreMessages.h"
#include "Tests/Runtime/Core/GameObject/GameObjectTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Which handler ran, as "<handler>:<message id>".
std::vector<std::string> s_Calls;

// Each tag instantiates a separate function, so the record shows which registration was chosen.
// Handler<'C'> receiving message 42 adds "C:42".
template <char Tag>
void Handler(Object&, int messageId, MessageData&)
{
    s_Calls.push_back(std::string(1, Tag) + ":" + std::to_string(messageId));
}

bool s_GenericAnswer = true;
// Answers for the generic handler with whatever the test put in s_GenericAnswer. It also checks
// that a query arrives with empty data, as no message is being sent.
bool CanHandle(Object&, int, MessageData& data)
{
    EXPECT_EQ(data.parameterType, 0);
    EXPECT_EQ(data.value, 0u);
    return s_GenericAnswer;
}

class MessageHandlerTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        s_Calls.clear();
        s_GenericAnswer = true;
    }

    template <class T>
    static T* Make()
    {
        T* object = NewObject<T>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*object);
        return object;
    }
};
}  // namespace

TEST_F(MessageHandlerTest, HandlersAreInheritedAndOverridden)
{
    RegisterMessageHandler(56, kOnTransformChanged, Handler<'C'>, 0);  // Collider
    RegisterMessageHandler(135, kOnTransformChanged, Handler<'S'>, kMessageParameterInt);  // SphereCollider
    BuildMessageDispatchTable();

    // The box collider has no handler of its own and inherits 'C'. The sphere collider's 'S'
    // replaces the inherited one, so a single call is recorded for it. A parameter type of 0 is
    // accepted although the message carries an int.
    MessageData data = MessageData::Int(1);
    SendMessageToObject(*Make<TestBoxCollider>(), kOnTransformChanged, data);
    SendMessageToObject(*Make<TestSphereCollider>(), kOnTransformChanged, data);
    SendMessageToObject(*Make<TestRigidbody>(), kOnTransformChanged, data);  // not a collider
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"C:42", "S:42"}));
}

TEST_F(MessageHandlerTest, AnOwnHandlerBesideAnInheritedGenericOne)
{
    RegisterScriptMessageHandler(8, Handler<'G'>, CanHandle);  // Behaviour
    RegisterMessageHandler(95, kOnLayersChanged, Handler<'A'>, 0);  // Animator
    BuildMessageDispatchTable();

    TestAnimator* animator = Make<TestAnimator>();
    // The animator's own handler takes this message, which is not a script message. The two after
    // it are script messages and fall to the generic handler inherited from Behaviour.
    SendMessageToObject(*animator, kOnLayersChanged);
    SendMessageToObject(*animator, kOnCollisionEnter);
    SendMessageToObject(*animator, kOnPreRender);
    SendMessageToObject(*animator, kOnDidModifyMesh);  // neither a script message nor handled
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"A:31", "G:9", "G:39"}));
}

TEST_F(MessageHandlerTest, AHandlerWithTheWrongParameterTypeIsRefused)
{
    RegisterMessageHandler(54, kOnJointBreak, Handler<'R'>, kMessageParameterBool);
    RegisterMessageHandler(54, kOnTransformChanged, Handler<'T'>, kMessageParameterInt);
    // Starts after the registrations, so the one expected entry comes from building the table. The
    // bool handler is dropped there, while the matching int handler of the same class stays.
    LogCapture log;
    BuildMessageDispatchTable();

    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "The message: OnJointBreak in the class with classID: 54 uses a parameter type "
                                  "that is different from the message's parameter type: 100001 != 100002.");
    EXPECT_FALSE(ClassReceivesMessage(54, kOnJointBreak.messageId));
    EXPECT_TRUE(ClassReceivesMessage(54, kOnTransformChanged.messageId));
    MessageData data = MessageData::Float(1.0f);
    SendMessageToObject(*Make<TestRigidbody>(), kOnJointBreak, data);
    EXPECT_TRUE(s_Calls.empty());
}

TEST_F(MessageHandlerTest, TheMatrixAnswersWhetherAClassReceivesAMessage)
{
    RegisterScriptMessageHandler(114, Handler<'M'>, CanHandle);  // MonoBehaviour
    RegisterMessageHandler(56, kOnTriggerEnter, Handler<'C'>, 56);
    RegisterMessageHandler(2, kOnLayersChanged, Handler<'X'>, 0);  // every component
    BuildMessageDispatchTable();
    EXPECT_GT(GetMessageDispatchClassCount(), 207);

    struct Case
    {
        int classId;
        const MessageIdentifier& message;
        bool receives;
    };
    // Class 65 inherits the collider handler, and 4 and 114 inherit the one on class 2, while 1
    // and 21 are not components. OnDestroyedComponent has the id -1 and is not received. Class ids
    // outside the table, such as -1 and kClassCount, give false.
    const Case cases[] = {
        {114, kOnCollisionEnter, true},    {114, kOnApplicationQuit, true}, {114, kOnDidModifyMesh, false},
        {114, kOnDestroyedComponent, false}, {65, kOnTriggerEnter, true},   {65, kOnTriggerExit, false},
        {56, kOnTriggerEnter, true},       {54, kOnTriggerEnter, false},    {4, kOnLayersChanged, true},
        {114, kOnLayersChanged, true},     {1, kOnLayersChanged, false},    {21, kOnLayersChanged, false},
        {-1, kOnLayersChanged, false},     {kClassCount, kOnLayersChanged, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassReceivesMessage(c.classId, c.message.messageId), c.receives)
            << c.classId << " " << c.message.name;
}

TEST_F(MessageHandlerTest, NothingIsDeliveredBeforeTheTableExists)
{
    ReleaseMessageHandler();
    // Registered without a build afterwards, so both the send and the query below have to cope
    // with a missing table.
    RegisterMessageHandler(54, kOnLayersChanged, Handler<'R'>, 0);
    SendMessageToObject(*Make<TestRigidbody>(), kOnLayersChanged);
    EXPECT_TRUE(s_Calls.empty());
    EXPECT_FALSE(ClassReceivesMessage(54, kOnLayersChanged.messageId));
}

TEST_F(MessageHandlerTest, WillHandleMessageAsksTheGenericHandlerOnlyForScriptMessages)
{
    RegisterScriptMessageHandler(114, Handler<'M'>, CanHandle);
    RegisterMessageHandler(65, kOnLayersChanged, Handler<'B'>, 0);
    BuildMessageDispatchTable();
    Vorna::GameObject* go = MakeGameObject("Asker");
    AddRecording<TestScript>(*go, "script");

    EXPECT_TRUE(go->WillHandleMessage(kOnCollisionEnter));
    s_GenericAnswer = false;
    EXPECT_FALSE(go->WillHandleMessage(kOnCollisionEnter));
    EXPECT_FALSE(go->WillHandleMessage(kOnLayersChanged));
    AddRecording<TestBoxCollider>(*go, "box");
    // s_GenericAnswer is still false, so the yes comes from the box collider's own handler.
    EXPECT_TRUE(go->WillHandleMessage(kOnLayersChanged));
}
