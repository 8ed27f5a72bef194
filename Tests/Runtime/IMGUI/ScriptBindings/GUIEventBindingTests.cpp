// The members of Event that ask the GUI state, called from C#: the type as
// the GUI sees an event, and the current event, over a stand-in for the GUI
// state that records what it is asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <mono/metadata/object.h>

#include "Runtime/Bindings/InputEventRecord.h"
#include "Runtime/IMGUI/ScriptBindings/ScriptGUIEvents.h"
#include "Tests/Runtime/Bindings/BindingTestSupport.h"
#include "Tests/Runtime/Bindings/InputCallSupport.h"

using namespace binding_test;

namespace
{
/// The GUI's filter as a stand-in: it answers a type of its own for each
/// event so that a test sees whose answer reached the script, and records the
/// current event it is given.
class RecordingGUIEvents : public ScriptGUIEvents
{
public:
    int FilterEventType(const InputEventRecord& event) override
    {
        filtered.push_back(&event);
        return 100 + event.type;
    }
    int FilterEventTypeForControl(const InputEventRecord& event, int controlID) override
    {
        filtered.push_back(&event);
        return 1000 * controlID + event.type;
    }
    void SetCurrentEvent(InputEventRecord* event) override { current.push_back(event); }

    std::vector<const InputEventRecord*> filtered;
    std::vector<InputEventRecord*> current;
};

class GUIEventBindingTest : public BindingTest
{
protected:
    void TearDown() override
    {
        InstallScriptGUIEvents(nullptr);
        BindingTest::TearDown();
    }
};
}  // namespace

TEST_F(GUIEventBindingTest, TheEventsTypeIsTheGUIFiltersAnswerAndTheRawTypeIsTheStoredOne)
{
    MonoObject* event = InputCall("NewEvent");
    int mouseDown = 0;
    InputCall("SetType", {event, &mouseDown});
    // Without a GUI the event reads as stored.
    EXPECT_EQ(InputAnswer("Type", {event}), "0");
    int control = 7;
    EXPECT_EQ(InputAnswer("TypeForControl", {event, &control}), "0");

    RecordingGUIEvents gui;
    InstallScriptGUIEvents(&gui);
    EXPECT_EQ(InputAnswer("Type", {event}), "100");
    EXPECT_EQ(InputAnswer("TypeForControl", {event, &control}), "7000");
    EXPECT_EQ(InputAnswer("Describe", {event}), "0 ''");
    ASSERT_EQ(gui.filtered.size(), 2u);
    EXPECT_EQ(gui.filtered[0], NativeEventOf(event));
    EXPECT_EQ(gui.filtered[1], NativeEventOf(event));
}

TEST_F(GUIEventBindingTest, AViewOfANativeEventReadsAndWritesItAndTheGUIIsGivenRawEvents)
{
    InputEventRecord native;
    native.type = 4;
    native.SetCommandName("Find");
    void* address = &native;
    MonoObject* view = InputCall("View", {&address});
    EXPECT_EQ(InputAnswer("Describe", {view}), "4 'Find'");
    InputAnswer("Use", {view});
    EXPECT_EQ(native.type, kInputEventRecordUsed);

    RecordingGUIEvents gui;
    InstallScriptGUIEvents(&gui);
    InputCall("SetNativeEvent", {&address});
    ASSERT_EQ(gui.current.size(), 1u);
    EXPECT_EQ(gui.current[0], &native);
    // The view owns nothing: its finaliser leaves the native event alone.
    InstallScriptGUIEvents(nullptr);
    InputCall("SetNativeEvent", {&address});
}
