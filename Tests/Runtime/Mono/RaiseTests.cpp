// Managed exceptions raised from native handlers through the registrar's
// thunk: the class each raise function makes, the message's bound and its
// UTF-8, and that nothing after a raise runs and nothing it owned leaks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"

namespace
{
// Calls the raise functions from managed code and compares what a managed catch reported. Raising
// registers the two bodies below as internal calls; Catch then goes through the bridge's Natives
// class and the binding thunk into RaiseBody, and the outcome comes back as "class|message" text.
// RaiseBody sets this flag only when control gets past its switch, so a test clears it before the
// call and expects it still false afterwards. The last test calls MakeValidUTF8 directly.
bool s_RanAfterRaise = false;

enum RaiseKind
{
    kVornaFormatted,
    kVornaText,
    kNullReferenceEmpty,
    kCheckNotNull,
    kCheckNotNullZero,
    kCheckNotNullPasses,
    kNullReference,
    kIndexOutOfRange,
    kArgument,
    kSecurity,
    kSystem,
    kUnknownEngineClass,
    kNotUTF8,
};

// Depending on the kind, length is a text size, an index, a state number or the checked value. A
// case without a break relies on its raise not returning. The two null checks have one, so a check
// that let null through would reach the flag at the end.
void RaiseBody(int kind, int length)
{
    // Owned by the handler's frame: the thunk raises only after it is gone.
    const std::string text(size_t(length), 'x');
    switch (RaiseKind(kind))
    {
    case kVornaFormatted:
        RaiseVornaException("%s", text.c_str());
    case kVornaText:
        RaiseVornaException(text);
    case kNullReferenceEmpty:
        RaiseNullReferenceExceptionEmpty();
    case kCheckNotNull:
        CheckNotNullOrRaise(static_cast<Object*>(nullptr));
        break;
    case kCheckNotNullZero:
        CheckNotNullOrRaise(0);
        break;
    case kCheckNotNullPasses:
        // With 4 passed in, the check must hand back 4; the early return then leaves the flag
        // alone and Catch answers "no exception".
        if (CheckNotNullOrRaise(length) != length)
            RaiseVornaException("CheckNotNullOrRaise changed its value");
        return;
    case kNullReference:
        RaiseNullReferenceException("no %s here", "rudder");
    case kIndexOutOfRange:
        RaiseIndexOutOfRangeException("index %d is out of range", length);
    case kArgument:
        RaiseArgumentException("bad %s", "argument");
    case kSecurity:
        RaiseSecurityException("not %s", "allowed");
    case kSystem:
        RaiseSystemException("InvalidOperationException", "state %d", length);
    case kUnknownEngineClass:
        // The class is one the lookup is not expected to find: the result is a plain
        // System.Exception that keeps the formatted message.
        RaiseManagedException("VornaEngine", "NoSuchException", "raised as %s", "System.Exception");
    case kNotUTF8:
        // The space after each escape run matters, because a hex escape takes in every hex digit
        // that follows it.
        RaiseVornaException("caf\xc3\xa9 \xff \xed\xa0\x80 end");
    }
    s_RanAfterRaise = true;
}

void RaiseAfterOwningBody(int length)
{
    std::vector<std::string> owned(16, std::string(200, 'o'));
    owned.push_back(std::string(size_t(length), 'm'));
    // The message refers to a string the vector owns, so its text has to be taken before the frame
    // is left and the vector destroyed.
    RaiseVornaException(owned.back());
}

class Raising : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The static's initialiser runs once per process, so running the suite again does not
        // register the calls twice.
        static const bool registered = [] {
            mono_add_internal_call("Bridge.Natives::Raise",
                                   reinterpret_cast<const void*>(&BindingThunk<&RaiseBody>::Call));
            mono_add_internal_call("Bridge.Natives::RaiseAfterOwning",
                                   reinterpret_cast<const void*>(&BindingThunk<&RaiseAfterOwningBody>::Call));
            return true;
        }();
        (void)registered;
    }

    static std::string Catch(int kind, int length)
    {
        // The runtime takes value-type arguments by address.
        void* arguments[] = {&kind, &length};
        return mono_test::ToUTF8(mono_test::CallBridge("Natives", "Catch", arguments));
    }
};
}  // namespace

TEST_F(Raising, EachRaiseMakesItsExceptionAndNothingAfterItRuns)
{
    const struct
    {
        RaiseKind kind;
        std::string caught;
    } cases[] = {
        {kVornaFormatted, "VornaEngine.VornaException|xxxx"},
        {kVornaText, "VornaEngine.VornaException|xxxx"},
        {kNullReferenceEmpty, "System.NullReferenceException|"},
        {kCheckNotNull, "System.NullReferenceException|(null)"},
        {kCheckNotNullZero, "System.NullReferenceException|(null)"},
        {kNullReference, "System.NullReferenceException|no rudder here"},
        {kIndexOutOfRange, "System.IndexOutOfRangeException|index 4 is out of range"},
        {kArgument, "System.ArgumentException|bad argument"},
        {kSecurity, "System.Security.SecurityException|not allowed"},
        {kSystem, "System.InvalidOperationException|state 4"},
        {kUnknownEngineClass, "System.Exception|raised as System.Exception"},
        // Bytes that start no UTF-8 sequence (a surrogate's encoding
        // included) become '?'; the runtime would refuse the message.
        {kNotUTF8, "VornaEngine.VornaException|caf\xc3\xa9 ? ??? end"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.caught);
        s_RanAfterRaise = false;
        EXPECT_EQ(Catch(c.kind, 4), c.caught);
        EXPECT_FALSE(s_RanAfterRaise);
    }
    EXPECT_EQ(Catch(kCheckNotNullPasses, 4), "no exception");
}

TEST_F(Raising, AVornaExceptionComesFromTheEngineAssembly)
{
    MonoClass* vornaException = mono_test::EngineClass("VornaException");
    ASSERT_NE(vornaException, nullptr);
    int kind = kVornaFormatted, length = 1;
    void* arguments[] = {&kind, &length};
    MonoObject* exception = nullptr;
    // Invoked without the managed catch, so the exception object itself arrives in the last
    // argument and its class can be compared by identity, not by name.
    mono_runtime_invoke(mono_test::BridgeMethod("Natives", "Raise"), nullptr, arguments, &exception);
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(mono_object_get_class(exception), vornaException);
}

TEST_F(Raising, ALongMessageKeepsItsFirst5119Bytes)
{
    // One less than the constant is 5119: 6000 bytes are cut to that, 5119 just fit and 5118 pass
    // uncut.
    const std::string expected = "VornaEngine.VornaException|" + std::string(kScriptingExceptionMessageBytes - 1, 'x');
    for (RaiseKind kind : {kVornaFormatted, kVornaText})
    {
        SCOPED_TRACE(kind);
        EXPECT_EQ(Catch(kind, 6000), expected);
        EXPECT_EQ(Catch(kind, 5119), expected);
        EXPECT_EQ(Catch(kind, 5118), "VornaEngine.VornaException|" + std::string(5118, 'x'));
    }
}

TEST_F(Raising, WhatTheHandlerOwnedIsReleasedBeforeTheRaise)
{
    // The address sanitizer reports the handler's strings and vector as
    // leaks at exit if the raise skipped their destructors.
    for (int length : {10, 6000})
    {
        int argument = length;
        void* arguments[] = {&argument};
        // This managed method reports the message's length, not its text: 10 gives "10" and 6000
        // gives "5119".
        EXPECT_EQ(mono_test::ToUTF8(mono_test::CallBridge("Natives", "CatchAfterOwning", arguments)),
                  "VornaEngine.VornaException|" + std::to_string(length < 5119 ? length : 5119));
    }
}

TEST(ExceptionMessages, TextIsCutToValidUTF8)
{
    const struct
    {
        const char* what;
        std::string text;
        size_t maxBytes;
        std::string result;
    } cases[] = {
        {"ASCII under the bound", "deck", 10, "deck"},
        {"ASCII over the bound", "bridge", 3, "bri"},
        {"a two-byte sequence the cut would split", "ab\xc3\xa9", 3, "ab"},
        {"a three-byte sequence the cut would split", "a\xe6\x9d\xb1", 3, "a"},
        {"a four-byte sequence the cut would split", "\xf0\x9f\x9a\xa2!", 4, "\xf0\x9f\x9a\xa2"},
        {"a whole four-byte sequence", "\xf0\x9f\x9a\xa2", 4, "\xf0\x9f\x9a\xa2"},
        {"a stray continuation byte", "a\x80z", 10, "a?z"},
        {"an overlong encoding", "\xc0\xaf", 10, "??"},
        {"a surrogate's encoding", "\xed\xa0\x80", 10, "???"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", 10, "????"},
        {"a truncated sequence at the end", "ok\xe2\x82", 10, "ok??"},
        {"a byte that never starts a sequence", "\xff\xfe", 10, "??"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string text = c.text;
        // The text is rewritten in place and never grows, since a bad byte becomes a single '?';
        // the resize drops what lies past the returned length.
        text.resize(MakeValidUTF8(text.data(), text.size(), c.maxBytes));
        EXPECT_EQ(text, c.result);
    }
}
