// UTF16String over managed strings: borrowing points at the managed
// characters, copies own theirs, and the way back makes managed strings.
#include <gtest/gtest.h>

#include <string>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include "Runtime/IMGUI/UTF16String.h"
#include "Runtime/Mono/ScriptingStrings.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"

namespace
{
// Moves text between managed strings and UTF16String and checks who owns the characters at each
// step. A borrowed string holds the managed characters' own address, so the managed object must
// stay put and alive as long as it is used. Assigning from it makes an owned copy that outlives
// the borrower, and GetScriptingString turns text back into a managed string.
MonoString* Managed(const std::u16string& text)
{
    return mono_string_new_utf16(mono_domain_get(), reinterpret_cast<const mono_unichar2*>(text.data()),
                                 int32_t(text.size()));
}

TEST(UTF16StringScripting, ABorrowedStringPointsAtTheManagedCharactersAndItsCopyOwnsItsOwn)
{
    MonoString* managed = Managed(u"Gr\u00fc\u00dfe \U0001F600");
    // The handle is pinned, so the collector can neither move nor free the string while raw
    // pointers into it are compared. It is released after both native strings are gone.
    const uint32_t handle = mono_gchandle_new(reinterpret_cast<MonoObject*>(managed), true);
    {
        UTF16String copy;
        {
            // Starts with text of its own, so borrowing has to replace an owned buffer.
            UTF16String borrowed("owned before");
            borrowed.BorrowScriptingString(managed);
            EXPECT_FALSE(borrowed.owns);
            EXPECT_EQ(borrowed.text, reinterpret_cast<uint16_t*>(mono_string_chars(managed)));
            // Six plain units and a surrogate pair for the last character: 6 + 2 = 8.
            EXPECT_EQ(borrowed.length, 8);
            copy = borrowed;
        }
        // The borrowed one is gone; the managed string is intact.
        EXPECT_EQ(ScriptingStringToUTF8(managed), "Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x98\x80");
        EXPECT_TRUE(copy.owns);
        EXPECT_NE(copy.text, reinterpret_cast<uint16_t*>(mono_string_chars(managed)));
        EXPECT_EQ(ScriptingStringToUTF8(copy.GetScriptingString()), ScriptingStringToUTF8(managed));
    }
    mono_gchandle_free(handle);
}

TEST(UTF16StringScripting, EmptyAndNullBecomeEmptyAndEmptyGivesNull)
{
    UTF16String s("text");
    s.BorrowScriptingString(nullptr);
    EXPECT_EQ(s.text, nullptr);
    EXPECT_FALSE(s.owns);
    // An empty managed string has characters to point at, yet borrowing it stores null with length
    // 0, the same as for no string.
    s.BorrowScriptingString(Managed(u""));
    EXPECT_EQ(s.text, nullptr);
    EXPECT_EQ(s.length, 0);
    EXPECT_EQ(UTF16String("").GetScriptingString(), nullptr);
    EXPECT_EQ(ScriptingStringToUTF8(UTF16String("a\xc3\xa9").GetScriptingString()), "a\xc3\xa9");
}
}  // namespace
