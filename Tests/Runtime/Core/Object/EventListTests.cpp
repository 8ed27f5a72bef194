/*
 * Tests the callback list that hangs on an object and is run by InvokeEvent. Callbacks append to
 * trace strings, so each expected string shows who ran, in what order and with which code. Several
 * callbacks change the list while it is being sent, by removing themselves or others, adding a
 * node or sending again. Destroying an object also sends an event, so listeners are locals that
 * must outlive that call.
 */
#include <gtest/gtest.h>

#include <string>

#include "Tests/Runtime/Core/Object/ObjectTestSupport.h"

namespace
{
using EventListTest = ObjectModelTest;

// Passed as user data to Record, which writes to the string behind trace; both must be alive
// whenever the object sends.
struct Listener
{
    std::string* trace;
    std::string name;
    bool presentInMapAtDestroy = false;
};

// Used by the callbacks whose user data is not a Listener or is only passed on; kept apart from
// the listeners' own strings.
std::string s_Trace;

void Record(void* userData, Object* object, int code)
{
    Listener& listener = *static_cast<Listener*>(userData);
    *listener.trace += listener.name + ":" + std::to_string(code) + ";";
    // Looks the object up during the destroy event itself, since after the destruction the test
    // could no longer tell whether it had still been registered.
    if (code == kEventWillDestroy)
        listener.presentInMapAtDestroy = FindLoadedObject(object->GetInstanceId()) == object;
}

// Removal during a send: each of these removes a node of the list.
struct Remover
{
    Object* object;
    Listener* removeTarget;
    Listener* self;
};

void RemoveOther(void* userData, Object* object, int code)
{
    Remover& remover = *static_cast<Remover*>(userData);
    s_Trace += "remover;";
    // A node is identified by function and user data together, so this removes the Record node of
    // one listener and leaves the others.
    EventListRemoveCallback(*remover.object, Record, remover.removeTarget);
}

void RemoveSelf(void* userData, Object* object, int code)
{
    s_Trace += "self;";
    EventListRemoveCallback(*object, RemoveSelf, userData);
}

void AddDuringSend(void* userData, Object* object, int code)
{
    s_Trace += "adder;";
    // Hands its own user data on to Record, so whoever adds this callback must pass a Listener.
    EventListAddCallback(*object, Record, userData);
}

void Resend(void* userData, Object* object, int code)
{
    s_Trace += "resend:" + std::to_string(code) + ";";
    // Only code 0 sends again. The nested send uses code 1 and so ends the recursion, and the
    // callback removes itself once that send has returned.
    if (code == 0)
    {
        InvokeEvent(*object, 1);
        EventListRemoveCallback(*object, Resend, userData);
    }
}
}  // namespace

TEST_F(EventListTest, MostRecentlyAddedRunsFirst)
{
    EditorExtension* object = NewRegistered();
    std::string trace;
    Listener a{&trace, "a"};
    Listener b{&trace, "b"};
    Listener c{&trace, "c"};
    EventListAddCallback(*object, Record, &a);
    EventListAddCallback(*object, Record, &b);
    EventListAddCallback(*object, Record, &c);
    InvokeEvent(*object, kEventBecameVisible);
    EXPECT_EQ(trace, "c:0;b:0;a:0;");
    EXPECT_TRUE(EventListHasCallback(*object, Record, &b));
    // The function matches but the user data is not one of the listeners, so no node is found.
    EXPECT_FALSE(EventListHasCallback(*object, Record, object));
    DestroySingleObject(object);  // while the listeners live
}

TEST_F(EventListTest, DestructionSendsCodeTwoWhileTheObjectIsStillRegistered)
{
    EditorExtension* object = NewRegistered();
    std::string trace;
    Listener first{&trace, "first"};
    Listener last{&trace, "last"};
    EventListAddCallback(*object, Record, &first);
    EventListAddCallback(*object, Record, &last);
    DestroySingleObject(object);
    EXPECT_EQ(trace, "last:2;first:2;");
    EXPECT_TRUE(first.presentInMapAtDestroy);
    EXPECT_TRUE(last.presentInMapAtDestroy);
}

TEST_F(EventListTest, RemovingACallbackAddedTwiceRemovesOnlyTheMostRecentNode)
{
    EditorExtension* object = NewRegistered();
    std::string trace;
    Listener a{&trace, "a"};
    Listener b{&trace, "b"};
    EventListAddCallback(*object, Record, &a);
    EventListAddCallback(*object, Record, &b);
    EventListAddCallback(*object, Record, &a);
    // The list is a, b, a from the head. Removing takes the head node, and the send below runs b
    // and then the older a.
    EventListRemoveCallback(*object, Record, &a);
    InvokeEvent(*object, 3);
    EXPECT_EQ(trace, "b:3;a:3;");
    EventListRemoveCallback(*object, Record, &a);
    EventListRemoveCallback(*object, Record, &a);  // none left: nothing happens
    EXPECT_FALSE(EventListHasCallback(*object, Record, &a));
    EXPECT_TRUE(EventListHasCallback(*object, Record, &b));
    DestroySingleObject(object);  // while the listeners live
}

TEST_F(EventListTest, RemovalDuringASend)
{
    EditorExtension* object = NewRegistered();
    std::string trace;
    Listener early{&trace, "early"};
    Listener late{&trace, "late"};
    // List, head first: self, remover, late, early. The remover takes "late",
    // the node right after it, which the send has already read as its next.
    EventListAddCallback(*object, Record, &early);
    EventListAddCallback(*object, Record, &late);
    Remover remover{object, &late, nullptr};
    EventListAddCallback(*object, RemoveOther, &remover);
    EventListAddCallback(*object, RemoveSelf, nullptr);

    s_Trace.clear();
    // The first callback removes itself, the second removes "late", and the send must still get to
    // "early". A next pointer kept from before the removal would lead to the removed node.
    InvokeEvent(*object, 0);
    EXPECT_EQ(s_Trace, "self;remover;");
    EXPECT_EQ(trace, "early:0;");  // "late" was removed before the send reached it
    EXPECT_FALSE(EventListHasCallback(*object, RemoveSelf, nullptr));
    EXPECT_FALSE(EventListHasCallback(*object, Record, &late));

    s_Trace.clear();
    trace.clear();
    // A second send shows that both removals lasted and that the remaining two nodes are still
    // linked. The remover finds no "late" node this time, which does nothing.
    InvokeEvent(*object, 1);
    EXPECT_EQ(s_Trace, "remover;");
    EXPECT_EQ(trace, "early:1;");
    DestroySingleObject(object);  // while the listeners live
}

TEST_F(EventListTest, CallbacksAddedDuringASendWaitForTheNextOne)
{
    EditorExtension* object = NewRegistered();
    std::string trace;
    Listener added{&trace, "added"};
    EventListAddCallback(*object, AddDuringSend, &added);
    s_Trace.clear();
    InvokeEvent(*object, 0);
    EXPECT_EQ(s_Trace, "adder;");
    EXPECT_EQ(trace, "");
    // The node added by the first send now runs. The adder runs again as well and adds another
    // node for the same listener, which the destruction below will also reach.
    InvokeEvent(*object, 1);
    EXPECT_EQ(trace, "added:1;");
    DestroySingleObject(object);  // while the listeners live
}

TEST_F(EventListTest, NestedSendOnTheSameObject)
{
    EditorExtension* object = NewRegistered();
    std::string trace;
    Listener tail{&trace, "tail"};
    EventListAddCallback(*object, Record, &tail);
    EventListAddCallback(*object, Resend, nullptr);
    s_Trace.clear();
    // Resend is at the head: it logs code 0, then the inner send runs Resend and tail with code 1.
    // Back in the outer send, Resend has removed itself, but tail still gets its code 0.
    InvokeEvent(*object, 0);
    // The inner send runs the whole list; the outer one goes on after it.
    EXPECT_EQ(s_Trace, "resend:0;resend:1;");
    EXPECT_EQ(trace, "tail:1;tail:0;");
    EXPECT_FALSE(EventListHasCallback(*object, Resend, nullptr));
    trace.clear();
    InvokeEvent(*object, 3);
    EXPECT_EQ(trace, "tail:3;");
    DestroySingleObject(object);  // while the listeners live
}
