/*
 * Checks functions that work on path text, mostly through tables of inputs and expected results.
 * Splitting, joining and extension handling depend on slashes and dots in the text, and the paths
 * named need not exist. JoinPathInside is the strict variant: it validates a relative name before
 * joining and reports refusal through its return value.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "Runtime/Core/Files/PathNameUtility.h"

namespace
{
using PathFunction = std::string (*)(std::string_view);

struct UnaryCase
{
    // Used only in the trace, to name the function under test when a case fails.
    const char* function;
    PathFunction apply;
    const char* input;
    const char* expected;
};

struct BinaryCase
{
    const char* path;
    const char* name;
    const char* expected;
};

TEST(PathNameUtility, SingleArgumentFunctionsFollowTheirRules)
{
    // An extension starts after the last dot of the last component. The dot in "dir.d/file"
    // belongs to the folder and does not count, while ".hidden" is all extension and becomes empty
    // when that is removed. A trailing slash means an empty last component, so "a/b/" has no file
    // name.
    const UnaryCase cases[] = {
        {"GetPathNameExtension", GetPathNameExtension, "a.tar.gz", "gz"},
        {"GetPathNameExtension", GetPathNameExtension, "dir.d/file", ""},
        {"GetPathNameExtension", GetPathNameExtension, "file.", ""},
        {"GetPathNameExtension", GetPathNameExtension, ".hidden", "hidden"},
        {"GetPathNameExtension", GetPathNameExtension, "", ""},
        {"DeletePathNameExtension", DeletePathNameExtension, "dir.d/file", "dir.d/file"},
        {"DeletePathNameExtension", DeletePathNameExtension, ".hidden", ""},
        {"DeletePathNameExtension", DeletePathNameExtension, "a/b.c", "a/b"},
        {"DeletePathNameExtension", DeletePathNameExtension, "a/b.c.d", "a/b.c"},
        {"DeletePathNameExtension", DeletePathNameExtension, "plain", "plain"},
        {"GetFileName", GetFileName, "a/b/", ""},
        {"GetFileName", GetFileName, "b", "b"},
        {"GetFileName", GetFileName, "/a/b.txt", "b.txt"},
        {"DeleteLastPathNameComponent", DeleteLastPathNameComponent, "/a", ""},
        {"DeleteLastPathNameComponent", DeleteLastPathNameComponent, "a/b/c", "a/b"},
        {"DeleteLastPathNameComponent", DeleteLastPathNameComponent, "a", ""},
        {"DeleteLastPathNameComponent", DeleteLastPathNameComponent, "a/b/", "a/b"},
    };
    for (const UnaryCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.function) + "(" + c.input + ")");
        EXPECT_EQ(c.apply(c.input), c.expected);
    }
}

TEST(PathNameUtility, AppendPathNameLeavesExactlyOneSlashAtTheSeam)
{
    // A slash is inserted when neither side has one and dropped when both do. If either side is
    // empty the other is returned alone, with no slash added.
    const BinaryCase cases[] = {
        {"a/", "/b", "a/b"}, {"a", "b", "a/b"},   {"", "b", "b"},     {"a", "", "a"},
        {"a/", "b", "a/b"},  {"a", "/b", "a/b"},  {"/", "/x", "/x"},  {"", "", ""},
        {"a//", "/b", "a//b"},  // only one slash of the seam is dropped
    };
    for (const BinaryCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.path) + " + " + c.name);
        EXPECT_EQ(AppendPathName(c.path, c.name), c.expected);
    }
}

TEST(PathNameUtility, AppendPathNameExtensionSkipsAnEmptyExtension)
{
    EXPECT_EQ(AppendPathNameExtension("a/b", "txt"), "a/b.txt");
    // With no extension to add, no dot is added either.
    EXPECT_EQ(AppendPathNameExtension("a/b", ""), "a/b");
}

TEST(PathNameUtility, FindSeparatedPathComponentsDropsEmptyPieces)
{
    // Cutting at each slash gives "", "", "a", "", "b", ""; only the two pieces with text are
    // kept.
    const std::string text = "//a//b/";
    EXPECT_EQ(FindSeparatedPathComponents(text.data(), text.size(), '/'), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(FindSeparatedPathComponents("", 0, '/').empty());
    EXPECT_TRUE(FindSeparatedPathComponents("///", 3, '/').empty());
    // Only length bytes count: the piece after them is not read.
    EXPECT_EQ(FindSeparatedPathComponents("x;y;z", 3, ';'), (std::vector<std::string>{"x", "y"}));
}

TEST(JoinPathInside, RefusesNamesThatLeaveTheFolder)
{
    struct Case
    {
        // A view carries its own length, so the names with a zero byte reach the function whole.
        std::string_view name;
        const char* expected;  // null when refused
    };
    using namespace std::string_view_literals;
    // A ".." component is refused wherever it stands, even in "a/../b", which would stay inside
    // the folder. Empty and "." components are dropped, and a name with nothing left is refused.
    // Only an exact ".." counts, so "...", "..a" and "a.." are ordinary names.
    const Case cases[] = {
        {"../x", nullptr},
        {"a/../../x", nullptr},
        {"a/../b", nullptr},
        {"/etc/passwd", nullptr},
        {"a/..", nullptr},
        {"..", nullptr},
        {"../", nullptr},
        {"a\0b"sv, nullptr},
        {"a/\0"sv, nullptr},
        {"", nullptr},
        {".", nullptr},
        {"./", nullptr},
        {"//", nullptr},
        {"./a//b", "/root/a/b"},
        {"a/./b/", "/root/a/b"},
        {"...", "/root/..."},
        {"..a", "/root/..a"},
        {"a..", "/root/a.."},
        {".hidden", "/root/.hidden"},
        {"a\\..\\b", "/root/a\\..\\b"},  // a backslash is an ordinary byte here
        {"x.txt", "/root/x.txt"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name));
        std::string out = "untouched";
        const bool accepted = JoinPathInside("/root", c.name, out);
        if (c.expected)
        {
            EXPECT_TRUE(accepted);
            EXPECT_EQ(out, c.expected);
        }
        else
        {
            EXPECT_FALSE(accepted);
            // Refusal must leave the output alone, so a caller never receives a partly built path.
            EXPECT_EQ(out, "untouched");
        }
    }
}

TEST(JoinPathInside, JoinsWithOneSlashWhateverTheFolderEndsWith)
{
    std::string out;
    ASSERT_TRUE(JoinPathInside("/root/", "a", out));
    EXPECT_EQ(out, "/root/a");
    // An empty folder adds no slash, so the result stays relative instead of becoming "/a".
    ASSERT_TRUE(JoinPathInside("", "./a", out));
    EXPECT_EQ(out, "a");
}
}  // namespace
