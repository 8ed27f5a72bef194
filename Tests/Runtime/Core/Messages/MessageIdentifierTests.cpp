/*
 * Checks how message descriptors get their ids and how MessageData stores a parameter.
 * Constructing a MessageIdentifier links it into a shared set and destroying it unlinks it, but
 * ids change only when InitializeMessageIdentifiers runs and numbers the names in sorted order.
 * Tests therefore create a descriptor, initialize, and then look at ids, counts and log entries.
 * The fixture initializes before and after each test, so extra descriptors do not shift the ids
 * seen by the next one.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Tests/Support/LogCapture.h"

namespace
{
struct BuiltinRow
{
    const char* name;
    // Position of the name in strcmp order, counted from 0: OnCollisionEnter is 9 and the longer
    // OnCollisionEnter2D follows as 10. -1 stands for a message that gets no id.
    int id;
    // Flag bits; 1 is kMessageIsScriptMessage, so 5 is a script message with one more flag set.
    int options;
    int parameter;
    // Null where the message has no script parameter type.
    const char* scriptType;
};

// The built-in set as the engine documents it, in definition order, with the
// ids the name order must give.
// clang-format off
constexpr BuiltinRow kBuiltins[] = {
    {"OnTriggerEnter", 43, 1, 56, nullptr}, {"OnTriggerExit", 45, 1, 56, nullptr},
    {"OnTriggerStay", 47, 1, 56, nullptr}, {"OnCollisionEnter", 9, 1, 100004, nullptr},
    {"OnCollisionExit", 11, 1, 100004, nullptr}, {"OnCollisionStay", 13, 1, 100004, nullptr},
    {"OnCollisionEnter2D", 10, 1, 100007, nullptr}, {"OnCollisionExit2D", 12, 1, 100007, nullptr},
    {"OnCollisionStay2D", 14, 1, 100007, nullptr}, {"OnTriggerEnter2D", 44, 1, 53, nullptr},
    {"OnTriggerExit2D", 46, 1, 53, nullptr}, {"OnTriggerStay2D", 48, 1, 53, nullptr},
    {"OnJointBreak", 30, 1, 100002, nullptr}, {"OnTransformChanged", 42, 0, 100000, nullptr},
    {"OnParticleCollision", 34, 1, 1, nullptr}, {"OnDidModifyMeshValidity", 23, 0, 0, nullptr},
    {"OnDidModifyMeshDelete", 22, 0, 43, nullptr}, {"OnDidModifyMeshBounds", 21, 0, 0, nullptr},
    {"OnDidModifyMesh", 20, 0, 0, nullptr}, {"OnLayersChanged", 31, 0, 0, nullptr},
    {"OnDestroyedComponent", -1, 2, 0, nullptr}, {"OnDidAddComponent", 17, 0, 2, nullptr},
    {"OnBecameVisible", 8, 1, 0, nullptr}, {"OnBecameInvisible", 7, 1, 0, nullptr},
    {"OnWillRenderObject", 49, 5, 0, nullptr}, {"OnPreCull", 38, 5, 0, nullptr},
    {"OnPostRender", 37, 5, 0, nullptr}, {"OnPreRender", 39, 5, 0, nullptr},
    {"OnControllerColliderHit", 16, 1, 100003, nullptr}, {"OnAnimatorMove", 2, 5, 0, nullptr},
    {"OnAnimatorMoveBuiltin", 3, 0, 100006, nullptr}, {"OnAnimatorIK", 1, 5, 100000, nullptr},
    {"ForceRecreateCollider", 0, 0, 0, nullptr}, {"RecreateRigidBodyDependencies2D", 50, 0, 50, nullptr},
    {"OnServerInitialized", 40, 1, 100000, "NetworkPlayer"}, {"OnPlayerConnected", 35, 1, 100000, "NetworkPlayer"},
    {"OnConnectedToServer", 15, 1, 0, nullptr}, {"OnPlayerDisconnected", 36, 1, 100000, "NetworkPlayer"},
    {"OnDisconnectedFromServer", 27, 1, 100000, "NetworkDisconnection"},
    {"OnFailedToConnect", 28, 1, 100000, "NetworkConnectionError"},
    {"OnFailedToConnectToMasterServer", 29, 1, 100000, "NetworkConnectionError"},
    {"OnDisconnectedFromMasterServer", 26, 1, 100000, "NetworkDisconnection"},
    {"OnMasterServerEvent", 33, 1, 100000, "MasterServerEvent"}, {"OnLevelWasLoaded", 32, 1, 100000, nullptr},
    {"OnApplicationPause", 5, 1, 100001, nullptr}, {"OnApplicationFocus", 4, 1, 100001, nullptr},
    {"OnApplicationQuit", 6, 1, 0, nullptr}, {"OnTerrainChanged", 41, 1, 100000, "TerrainChangedFlags"},
    {"SetLightmapIndex", 51, 1, 100000, nullptr}, {"ShiftLightmapIndex", 52, 1, 100000, nullptr},
    {"OnDidModifyAnimatorController", 18, 0, 0, nullptr}, {"OnDidModifyMotion", 24, 0, 0, nullptr},
    {"OnDidVelocityChange", 25, 4, 100005, nullptr}, {"OnDidModifyAvatar", 19, 0, 0, nullptr},
};
// clang-format on
static_assert(std::size(kBuiltins) == kBuiltinMessageCount);

bool SameText(const char* a, const char* b)
{
    // strcmp must not see a null pointer. With a null on either side the pointers are compared
    // instead, so null matches null and nothing else.
    return (!a || !b) ? a == b : strcmp(a, b) == 0;
}

class MessageIdentifierTest : public testing::Test
{
protected:
    void SetUp() override { InitializeMessageIdentifiers(); }
    // Descriptors made by a test are gone by now; the next test starts from
    // the built-in set again.
    void TearDown() override { InitializeMessageIdentifiers(); }
};
}  // namespace

TEST_F(MessageIdentifierTest, BuiltinsGetTheDocumentedIdsFieldsAndOrder)
{
    // One less than the table, because OnDestroyedComponent has no id. The other 53 messages use
    // the ids 0 to 52.
    EXPECT_EQ(GetMessageCount(), kBuiltinMessageCount - 1);
    for (const BuiltinRow& row : kBuiltins)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FindMessageId(row.name), row.id);
        if (row.id < 0)
            continue;
        const MessageIdentifier message = GetMessageIdentifier(row.id);
        EXPECT_STREQ(message.name, row.name);
        EXPECT_EQ(message.messageId, row.id);
        EXPECT_EQ(message.options, row.options);
        EXPECT_EQ(message.parameterType, row.parameter);
        EXPECT_TRUE(SameText(message.scriptParameterTypeName, row.scriptType));
    }
    // The static descriptors carry their ids too.
    EXPECT_EQ(kForceRecreateCollider.messageId, 0);
    EXPECT_EQ(kShiftLightmapIndex.messageId, 52);
    EXPECT_EQ(kOnTransformChanged.messageId, 42);
    EXPECT_EQ(kOnDestroyedComponent.messageId, -1);
    // 53 is the first id past the end. Lookups outside the range return a descriptor whose id is
    // -1.
    EXPECT_EQ(GetMessageIdentifier(53).messageId, -1);
    EXPECT_EQ(GetMessageIdentifier(-1).messageId, -1);
}

TEST_F(MessageIdentifierTest, ANewNameTakesItsPlaceInTheNameOrder)
{
    {
        // Sorts before all built-in names, so it takes id 0, moves ForceRecreateCollider from 0 to
        // 1 and raises the count from 53 to 54. The braces end its lifetime before the second half
        // of the test.
        MessageIdentifier early("AAAFirst", kMessageIsScriptMessage);
        InitializeMessageIdentifiers();
        EXPECT_EQ(early.messageId, 0);
        EXPECT_EQ(kForceRecreateCollider.messageId, 1);
        EXPECT_EQ(GetMessageCount(), kBuiltinMessageCount);
    }
    // The descriptor has unlinked itself.
    InitializeMessageIdentifiers();
    // The name is gone only after the ids were assigned again, and the built-in ids are back at
    // their old values.
    EXPECT_EQ(FindMessageId("AAAFirst"), -1);
    EXPECT_EQ(kForceRecreateCollider.messageId, 0);
}

TEST_F(MessageIdentifierTest, ConflictingDefinitionsAreLoggedAndTheFirstWins)
{
    struct Case
    {
        int options;
        int parameter;
        const char* scriptType;
        const char* expected;
    };
    // These strings must outlive the cases, which keep the c_str() pointers.
    const std::string definitions = FormatLogText(kConflictingMessageDefinitions, "OnJointBreak");
    const std::string options = FormatLogText(kConflictingMessageOptions, "OnJointBreak");
    const Case cases[] = {
        {1, 100000, nullptr, definitions.c_str()},       // other parameter type
        {1, 100002, "NetworkPlayer", definitions.c_str()},  // other script type
        {5, 100002, nullptr, options.c_str()},           // other options
        {1, 100002, nullptr, nullptr},                   // the same definition again: fine
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.options * 1000000 + c.parameter);
        // Lives for one pass of the loop, so each case is the sole duplicate of OnJointBreak and
        // logs at most one entry. It is made before the capture starts, and the conflict is
        // reported by the initialization.
        MessageIdentifier again("OnJointBreak", c.options, c.parameter, c.scriptType);
        LogCapture log;
        InitializeMessageIdentifiers();
        const auto entries = log.Entries();
        if (c.expected)
        {
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].message, c.expected);
        }
        else
            EXPECT_TRUE(entries.empty());
        // A duplicate gets the id of its name even when its definition conflicts. The lookup by id
        // keeps returning the float parameter and the options of the built-in definition.
        EXPECT_EQ(again.messageId, 30);
        EXPECT_EQ(GetMessageIdentifier(30).parameterType, kMessageParameterFloat);
        EXPECT_EQ(GetMessageIdentifier(30).options, kMessageIsScriptMessage);
    }
}

TEST(MessageData, HoldsPointersAtFullWidth)
{
    static_assert(sizeof(MessageData::value) == sizeof(void*));
    // The address needs more than 32 bits, so a narrower field would cut it to 0x12345670. It is
    // compared but not dereferenced, so nothing has to exist there.
    const auto* high = reinterpret_cast<const int*>(uintptr_t(0x7ffd12345670));
    const MessageData data = MessageData::Pointer(high, kMessageParameterVelocity);
    EXPECT_EQ(data.GetPointer<const int>(), high);

    EXPECT_EQ(MessageData::Int(-7).GetInt(), -7);
    EXPECT_FLOAT_EQ(MessageData::Float(2.5f).GetFloat(), 2.5f);
    // The float is stored as its bit pattern, not converted to an integer: 1.0f is 0x3f800000 in
    // IEEE 754 single precision. The comparison covers the whole field, so the bits above the
    // float must be zero.
    EXPECT_EQ(MessageData::Float(1.0f).value, 0x3f800000u);
    EXPECT_TRUE(MessageData::Bool(true).GetBool());
    EXPECT_EQ(MessageData::Bool(true).parameterType, kMessageParameterBool);
}
