// UTF16String from UTF-8, copied and assigned; the managed-string half is in
// Tests/Runtime/Mono/UTF16StringScriptingTests.cpp, over the runtime.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/IMGUI/UTF16String.h"

namespace
{
struct TableRow
{
    const char* bytes;
    size_t byteCount;
    bool converted;
    const char16_t* units;
    size_t unitCount;
};

// Python's UTF-8 codec's answers (Tools/make_utf16_table.py).
const TableRow kTable[] = {
#include "Tests/Fixtures/Player/Utf16Cases.inc"
};

std::u16string Units(const UTF16String& s)
{
    return std::u16string(reinterpret_cast<const char16_t*>(s.text), size_t(s.length));
}

TEST(UTF16String, ConvertsUTF8AsPythonsCodecDoes)
{
    for (const TableRow& row : kTable)
    {
        const std::string bytes(row.bytes, row.byteCount);
        // The constructor reads a C string: a text with a zero byte inside
        // ends there.
        if (bytes.find('\0') != std::string::npos)
            continue;
        SCOPED_TRACE(testing::PrintToString(bytes));
        const UTF16String s(bytes.c_str());
        EXPECT_EQ(Units(s), std::u16string(row.units, row.unitCount));
        if (bytes.empty())
            continue;
        // Any non-empty input owns its buffer, even when nothing converts.
        EXPECT_TRUE(s.owns);
        EXPECT_NE(s.text, nullptr);
        if (!row.converted)
        {
            EXPECT_EQ(s.length, 0);
        }
    }
}

TEST(UTF16String, EmptyInvalidAndAstralInputs)
{
    const UTF16String empty("");
    EXPECT_EQ(empty.text, nullptr);
    EXPECT_EQ(empty.length, 0);
    EXPECT_FALSE(empty.owns);
    const UTF16String none(nullptr);
    EXPECT_EQ(none.text, nullptr);

    const UTF16String invalid("ab\xff");
    EXPECT_TRUE(invalid.owns);
    EXPECT_EQ(invalid.length, 0);

    const UTF16String face("\xf0\x9f\x98\x80");  // U+1F600
    ASSERT_EQ(face.length, 2);
    EXPECT_EQ(Units(face), u"\U0001F600");
}

TEST(UTF16String, CopiesOwnNewBuffersAndAssignmentReleasesTheOld)
{
    UTF16String a("first");
    const UTF16String copy(a);
    EXPECT_TRUE(copy.owns);
    EXPECT_NE(copy.text, a.text);
    EXPECT_EQ(Units(copy), u"first");

    UTF16String b("second text");
    b = a;
    EXPECT_EQ(Units(b), u"first");
    EXPECT_NE(b.text, a.text);
    b = b;  // self-assignment keeps the text
    EXPECT_EQ(Units(b), u"first");

    const UTF16String empty;
    b = empty;
    EXPECT_EQ(b.text, nullptr);
    EXPECT_EQ(b.length, 0);
    EXPECT_FALSE(b.owns);
    // Released buffers leave nothing behind under the leak checker.
}
}  // namespace
