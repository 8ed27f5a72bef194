/*
 * Checks the two-way registration between a list and its users, where either side can let go and
 * both must then agree. Each test object carries a link and a list, so it can play the asset, the
 * user or both. Tests fill a list, change it directly or from inside a message handler, and
 * compare the order of the calls with a shared log. A consistency check then confirms that entries
 * and back indices still match.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Scene/ObjectUserList.h"
#include "Tests/Runtime/Core/Object/ObjectTestSupport.h"

namespace
{
// A user: an object with one link and one list of its own, under the id of
// a listed class so that it can receive messages.
class User : public EditorExtension
{
public:
    static constexpr int kClassId = 90;  // Avatar: some asset class
    // Link and list both get this object as owner; that is how a list entry is turned back into
    // the user and how a linked list's owner is reached by a message.
    explicit User(int label) : EditorExtension(label), link(this), list(this) {}
    int GetClassIdVirtual() const override { return kClassId; }

    std::string name;
    ObjectUserLink link;
    ObjectUserList list;
    // What to do when the message arrives.
    void (*onMessage)(User&) = nullptr;
};

std::vector<std::string> s_Received;

// Logs the name first, because the action may destroy objects. The action is cleared before it
// runs, so a user acts once even if the message is sent again.
void Receive(Object& receiver, int, MessageData&)
{
    User& user = static_cast<User&>(receiver);
    s_Received.push_back(user.name);
    if (auto action = std::exchange(user.onMessage, nullptr))
        action(user);
}

// Every entry and its counterpart agree (the invariants of the header).
void ExpectConsistent(const ObjectUserList& list)
{
    for (int i = 0; i < list.GetEntryCount(); ++i)
    {
        SCOPED_TRACE(i);
        if (ObjectUserLink* link = list.GetEntryLink(i))
        {
            EXPECT_EQ(link->GetTarget(), &list);
            EXPECT_EQ(link->GetIndex(), i);
        }
        else
        {
            ObjectUserList* other = list.GetEntryList(i);
            const int j = list.GetEntryIndex(i);
            // Stops before the reads below if the stored index lies outside the other list.
            ASSERT_LT(j, other->GetEntryCount());
            EXPECT_EQ(other->GetEntryList(j), &list);
            EXPECT_EQ(other->GetEntryIndex(j), i);
        }
    }
}

class ObjectUserListTest : public ObjectModelTest
{
protected:
    // Starts from an empty set of handlers, then follows the needed order: identifiers,
    // registration, dispatch table.
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        ReleaseMessageHandler();
        InitializeMessageIdentifiers();
        RegisterMessageHandler(User::kClassId, kOnDidModifyMotion, Receive, 0);
        BuildMessageDispatchTable();
        s_Received.clear();
        s_Users.clear();
    }
    void TearDown() override
    {
        s_Users.clear();
        ObjectModelTest::TearDown();
        ReleaseMessageHandler();
    }

    static User* MakeUser(const std::string& name)
    {
        User* user = NewObject<User>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*user);
        user->name = name;
        s_Users.push_back(user);
        return user;
    }
    // asset's list with users u0..u(n-1) registered in order.
    void Fill(User& asset, int n)
    {
        // Until something is removed, entry i belongs to the user named "u" plus i; the tests rely
        // on this when they pick users by position.
        for (int i = 0; i < n; ++i)
            asset.list.AddUser(MakeUser("u" + std::to_string(i))->link);
    }
    // Works by current position and only for link entries, since an entry for a linked list has no
    // link.
    static User* UserAt(const User& asset, int index)
    {
        return static_cast<User*>(asset.list.GetEntryLink(index)->GetOwner());
    }

    static inline std::vector<User*> s_Users;
};
}  // namespace

TEST_F(ObjectUserListTest, RemovalMovesTheLastEntryAndFixesItsBackIndex)
{
    User* asset = MakeUser("asset");
    Fill(*asset, 4);
    User* u1 = UserAt(*asset, 1);
    User* u3 = UserAt(*asset, 3);
    // The order u0, u1, u2, u3 becomes u0, u3, u2: the last entry fills the gap and its link must
    // learn its new index 1.
    u1->link.Clear();
    EXPECT_FALSE(u1->link.IsLinked());
    EXPECT_EQ(u1->link.GetIndex(), -1);
    EXPECT_EQ(asset->list.GetEntryCount(), 3);
    EXPECT_EQ(u3->link.GetIndex(), 1);
    ExpectConsistent(asset->list);

    // The last entry: only the count shrinks.
    u3 = UserAt(*asset, 2);
    User* first = UserAt(*asset, 0);
    // The variable u3 now holds the user named u2, which moved to the end when the first gap was
    // filled.
    u3->link.Clear();
    EXPECT_EQ(asset->list.GetEntryCount(), 2);
    EXPECT_EQ(first->link.GetIndex(), 0);
    ExpectConsistent(asset->list);
}

TEST_F(ObjectUserListTest, AddingARegisteredLinkMovesIt)
{
    User* a = MakeUser("a");
    User* b = MakeUser("b");
    Fill(*a, 3);
    User* moved = UserAt(*a, 0);
    // The link leaves its old list before it joins the new one. In a, the gap at 0 is filled by
    // u2, which gives u2, u1.
    b->list.AddUser(moved->link);
    EXPECT_EQ(moved->link.GetTarget(), &b->list);
    EXPECT_EQ(moved->link.GetIndex(), 0);
    EXPECT_EQ(a->list.GetEntryCount(), 2);
    ExpectConsistent(a->list);
    ExpectConsistent(b->list);
}

TEST_F(ObjectUserListTest, LinkedListsPointAtEachOtherAndClearCutsBothSides)
{
    User* a = MakeUser("a");
    User* b = MakeUser("b");
    User* c = MakeUser("c");
    Fill(*a, 2);
    ObjectUserList::LinkLists(a->list, b->list);
    // Here a is the second argument, so linking is checked from both sides. List a now has four
    // entries: two links and two lists.
    ObjectUserList::LinkLists(c->list, a->list);
    ExpectConsistent(a->list);
    ExpectConsistent(b->list);
    ExpectConsistent(c->list);

    // Fetched before the clear, as the list cannot lead to it afterwards.
    User* u0 = UserAt(*a, 0);
    a->list.Clear();
    EXPECT_EQ(a->list.GetEntryCount(), 0);
    EXPECT_FALSE(u0->link.IsLinked());
    EXPECT_EQ(b->list.GetEntryCount(), 0);
    EXPECT_EQ(c->list.GetEntryCount(), 0);

    // The message reaches the owner of a linked list too.
    ObjectUserList::LinkLists(a->list, b->list);
    a->list.SendMessageToUsers(kOnDidModifyMotion);
    b->list.SendMessageToUsers(kOnDidModifyMotion);
    EXPECT_EQ(s_Received, (std::vector<std::string>{"b", "a"}));
}

TEST_F(ObjectUserListTest, DestroyingEitherSideUnregisters)
{
    User* asset = MakeUser("asset");
    Fill(*asset, 3);
    // Destroying u0 takes its link out of the list, leaving u2 and u1.
    DestroySingleObject(UserAt(*asset, 0));
    EXPECT_EQ(asset->list.GetEntryCount(), 2);
    ExpectConsistent(asset->list);
    // Collected while the asset exists; its list is gone after the next line, but the users live
    // on and must be unlinked.
    std::vector<User*> remaining = {UserAt(*asset, 0), UserAt(*asset, 1)};
    DestroySingleObject(asset);
    for (User* user : remaining)
        EXPECT_FALSE(user->link.IsLinked());
}

TEST_F(ObjectUserListTest, SendRunsFromTheLastEntryDown)
{
    User* asset = MakeUser("asset");
    Fill(*asset, 4);
    // Walking down means that when a receiver removes itself, the entry moved into its slot has
    // already been heard.
    asset->list.SendMessageToUsers(kOnDidModifyMotion);
    EXPECT_EQ(s_Received, (std::vector<std::string>{"u3", "u2", "u1", "u0"}));
}

// Receivers that change the list: every user present from the start to its
// turn hears the message exactly once. (A removal below the walk's position
// reorders the entries the walk has still to visit.)
TEST_F(ObjectUserListTest, SendToleratesRemovalsByReceivers)
{
    // In the case "itself and a later one", u3 clears itself and u0. Filling slot 0 with the
    // list's last entry would put u4 there and have it heard twice. Instead u2, the next in turn,
    // takes that slot, so u1 is heard before u2.
    struct Case
    {
        const char* name;
        int actor;                  // the user that acts when it hears the message
        std::vector<int> removals;  // users whose link it clears
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"its own entry", 2, {2}, {"u4", "u3", "u2", "u1", "u0"}},
        {"an entry already visited", 2, {4}, {"u4", "u3", "u2", "u1", "u0"}},
        {"the last entry", 1, {4}, {"u4", "u3", "u2", "u1", "u0"}},
        {"an entry not visited yet", 3, {1}, {"u4", "u3", "u2", "u0"}},
        {"itself and a later one", 3, {3, 0}, {"u4", "u3", "u1", "u2"}},
        {"everything else", 4, {0, 1, 2, 3}, {"u4"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        User* asset = MakeUser("asset");
        Fill(*asset, 5);
        // Users are picked before the send because positions shift with each removal.
        std::vector<User*> users;
        for (int i = 0; i < 5; ++i)
            users.push_back(UserAt(*asset, i));
        // Static so that the captureless action can read it, and therefore emptied for each case.
        static std::vector<User*> s_Removals;
        s_Removals.clear();
        for (int r : c.removals)
            s_Removals.push_back(users[size_t(r)]);
        users[size_t(c.actor)]->onMessage = [](User&) {
            for (User* user : s_Removals)
                user->link.Clear();
        };
        s_Received.clear();
        asset->list.SendMessageToUsers(kOnDidModifyMotion);
        EXPECT_EQ(s_Received, c.expected);
        EXPECT_EQ(asset->list.GetEntryCount(), 5 - int(c.removals.size()));
        ExpectConsistent(asset->list);
    }
}

TEST_F(ObjectUserListTest, AUserAddedDuringASendWaitsForTheNext)
{
    User* asset = MakeUser("asset");
    Fill(*asset, 2);
    static User* s_Asset;
    static User* s_Newcomer;
    s_Asset = asset;
    s_Newcomer = MakeUser("new");
    // The newcomer lands behind the walk's position and is not reached this time. The action is
    // used up, so the second send does not add it again.
    UserAt(*asset, 1)->onMessage = [](User&) { s_Asset->list.AddUser(s_Newcomer->link); };
    asset->list.SendMessageToUsers(kOnDidModifyMotion);
    EXPECT_EQ(s_Received, (std::vector<std::string>{"u1", "u0"}));
    s_Received.clear();
    asset->list.SendMessageToUsers(kOnDidModifyMotion);
    EXPECT_EQ(s_Received, (std::vector<std::string>{"new", "u1", "u0"}));
}

TEST_F(ObjectUserListTest, AReceiverMayDestroyTheListsOwner)
{
    User* asset = MakeUser("asset");
    Fill(*asset, 3);
    static User* s_Asset;
    s_Asset = asset;
    UserAt(*asset, 1)->onMessage = [](User&) { DestroySingleObject(s_Asset); };
    // Gathered beforehand, since the action destroys the asset and its list during the send.
    std::vector<User*> users = {UserAt(*asset, 0), UserAt(*asset, 1), UserAt(*asset, 2)};
    asset->list.SendMessageToUsers(kOnDidModifyMotion);
    // u0 is still alive but is not called: the send ends with the list, and must not touch it
    // after u1's action returns.
    EXPECT_EQ(s_Received, (std::vector<std::string>{"u2", "u1"}));
    for (User* user : users)
        EXPECT_FALSE(user->link.IsLinked());
}
