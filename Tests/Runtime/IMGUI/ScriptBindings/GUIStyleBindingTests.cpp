// The GUIStyle, GUIStyleState and RectOffset bindings over the GUI's style
// records, called from C#.
#include <gtest/gtest.h>

#include <string>

#include <mono/metadata/object.h>

#include "Runtime/Bindings/NativeRecordOwner.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/Math/Rect.h"
#include "Tests/Runtime/Bindings/BindingTestSupport.h"
#include "Tests/Runtime/Bindings/EngineCallSupport.h"

using namespace binding_test;

namespace
{
// Checks the script bindings for styles, style states and offsets from both sides of the language
// border. Each test calls a C# method of StyleCalls, then compares the text it returns, or the
// native record behind the managed object, with known values. The helpers below make the call,
// expect that nothing was raised and unwrap the answer. Tests of failing input call methods that
// report the exception as text instead.
class GUIStyleBindingTest : public BindingTest
{
};

std::string Text(const CallResult& result)
{
    EXPECT_EQ(result.raised, "");
    return ToUTF8(result.value);
}

MonoObject* Made(const char* method)
{
    CallResult made = CallFixture("StyleCalls", method);
    EXPECT_EQ(made.raised, "");
    EXPECT_NE(NativeRecordOf<void>(made.value), nullptr) << method;
    return made.value;
}

// The struct crosses by address, so the C# side reads this function's own copy; the answer comes
// back boxed and is unboxed before it is copied out.
Rectf RectCall(const char* method, Rectf rect)
{
    CallResult result = CallFixture("StyleCalls", method, {&rect});
    EXPECT_EQ(result.raised, "");
    return *static_cast<Rectf*>(mono_object_unbox(result.value));
}

void* Address(const char* method, MonoObject* style, int index)
{
    CallResult result = CallFixture("StyleCalls", method, {style, &index});
    EXPECT_EQ(result.raised, "");
    return *static_cast<void**>(mono_object_unbox(result.value));
}
}  // namespace

TEST_F(GUIStyleBindingTest, NewRecordsHaveTheirDefaults)
{
    EXPECT_EQ(Text(CallFixture("StyleCalls", "Defaults")), "|False|True|False|0|0|0|0|True");
    EXPECT_EQ(Text(CallFixture("StyleCalls", "StateDefaults")), "0,0,0,1|True");
    EXPECT_EQ(Text(CallFixture("StyleCalls", "OffsetDefaults")), "0,0,0,0,0,0");

    GUIStyle* style = NativeRecordOf<GUIStyle>(Made("NewStyle"));
    EXPECT_TRUE(style->m_RichText);
    EXPECT_EQ(style->m_States[4].textColor, ColorRGBAf(0, 0, 0, 1));
}

TEST_F(GUIStyleBindingTest, TheAccessorsReachTheStyleRecord)
{
    MonoObject* managed = Made("NewStyle");
    // The text is what C# reads back after setting. The checks on the record that follow catch a
    // setter and getter that agree with each other but miss the native fields.
    EXPECT_EQ(Text(CallFixture("StyleCalls", "SetAndGet", {managed})), "héllo|True|False|True|12.5|3,-4");
    const GUIStyle& style = *NativeRecordOf<GUIStyle>(managed);
    EXPECT_EQ(style.m_Name, "h\xc3\xa9llo");
    EXPECT_TRUE(style.m_WordWrap);
    EXPECT_EQ(style.m_Alignment, 8);
    EXPECT_EQ(style.m_FontStyle, 1);
    EXPECT_EQ(style.m_ContentOffset.y, -4.0f);
}

TEST_F(GUIStyleBindingTest, AddAndRemoveGrowAndShrinkARectangle)
{
    const Rectf rect(10, 10, 100, 50);
    const Rectf grown = RectCall("Add", rect);
    // The expected values fit an offset of left 1, right 2, top 3 and bottom 4: x is 10 - 1, y is
    // 10 - 3, the width 100 + 1 + 2 and the height 50 + 3 + 4. Remove applies the same numbers
    // with the signs turned.
    EXPECT_EQ(grown.x, 9);
    EXPECT_EQ(grown.y, 7);
    EXPECT_EQ(grown.width, 103);
    EXPECT_EQ(grown.height, 57);
    const Rectf shrunk = RectCall("Remove", rect);
    EXPECT_EQ(shrunk.x, 11);
    EXPECT_EQ(shrunk.y, 13);
    EXPECT_EQ(shrunk.width, 97);
    EXPECT_EQ(shrunk.height, 43);
}

TEST_F(GUIStyleBindingTest, StateAndOffsetAddressesLieInsideTheStyleAndIndicesAreChecked)
{
    MonoObject* managed = Made("NewStyle");
    GUIStyle& style = *NativeRecordOf<GUIStyle>(managed);
    EXPECT_EQ(Address("StatePtr", managed, 0), &style.m_States[0]);
    EXPECT_EQ(Address("StatePtr", managed, 7), &style.m_States[7]);
    EXPECT_EQ(Address("OffsetPtr", managed, 3), &style.m_Offsets[3]);

    MonoObject* source = Made("NewOffset");
    *NativeRecordOf<RectOffset>(source) = {1, 2, 3, 4};
    int index = 2;
    EXPECT_EQ(Text(CallFixture("StyleCalls", "AssignCaught", {managed, &index, source})), "ok");
    EXPECT_EQ(style.m_Offsets[2], (RectOffset{1, 2, 3, 4}));
    // The neighbouring slot must keep its default, so the assignment wrote one offset and no more.
    EXPECT_EQ(style.m_Offsets[1], RectOffset());

    const std::string outOfRange = "IndexOutOfRangeException:";
    // There are eight states and four offsets, so each loop tries the first index past either end.
    // Searching backwards from position 0 makes rfind a test for a prefix, which leaves the rest
    // of the message free.
    for (int bad : {-1, 8})
        EXPECT_EQ(Text(CallFixture("StyleCalls", "StatePtrCaught", {managed, &bad})).rfind(outOfRange, 0), 0u) << bad;
    for (int bad : {-1, 4})
    {
        EXPECT_EQ(Text(CallFixture("StyleCalls", "OffsetPtrCaught", {managed, &bad})).rfind(outOfRange, 0), 0u) << bad;
        EXPECT_EQ(Text(CallFixture("StyleCalls", "AssignCaught", {managed, &bad, source})).rfind(outOfRange, 0), 0u)
            << bad;
    }
}

TEST_F(GUIStyleBindingTest, CleanupFreesOnlyRecordsThatInitMade)
{
    MonoObject* managed = Made("NewStyle");
    GUIStyle& style = *NativeRecordOf<GUIStyle>(managed);
    style.m_Offsets[0].left = 6;
    int index = 5;
    // Under the address sanitizer a free inside the style would be reported here.
    EXPECT_EQ(Text(CallFixture("StyleCalls", "CleanupBorrowed", {managed, &index})), "1,6");
    // A fresh state has red 0, so the 1 was written during the call and must still be there after
    // the borrowed wrapper's cleanup.
    EXPECT_EQ(style.m_States[5].textColor.r, 1.0f);
    EXPECT_EQ(Text(CallFixture("StyleCalls", "CleanupTwice")), "ok");
}

TEST_F(GUIStyleBindingTest, WithoutARecordHandlersRaiseTheEmptyNullReferenceException)
{
    const std::string empty = "NullReferenceException:";
    // Init and Cleanup never raise; the last entry runs each class's Cleanup.
    EXPECT_EQ(Text(CallFixture("StyleCalls", "WithoutRecords")),
              empty + "|" + empty + "|" + empty + "|" + empty + "|" + empty + "|" + empty + "|ok");
}
