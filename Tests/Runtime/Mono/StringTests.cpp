// Managed strings and UTF-8 text: the two conversion paths and where each
// begins, text the runtime refuses, null, and shader property ids.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include "Runtime/Mono/ScriptingStrings.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"

namespace
{
// Converts text between managed strings and UTF-8 and compares each result with the runtime's own
// conversion, while an observer notes whether the stack buffer or the runtime did the work. The
// observer is a plain function with no context argument, so the paths it sees gather in this
// shared list, which PathRecorder empties and hooks up for its lifetime. Table rows sit on both
// sides of each limit, so a shifted limit shows up as a wrong path even when the text is still
// right. The property id tests add an interner that counts names and must be installed before use
// and removed before it dies.
std::vector<ScriptingStringPath> s_Paths;

void RecordPath(ScriptingStringPath path)
{
    s_Paths.push_back(path);
}

/// Records the path of every conversion while it lives.
class PathRecorder
{
public:
    // Recorders must not be nested: an inner one would empty the outer one's list and, when
    // destroyed, leave no observer installed for it.
    PathRecorder()
    {
        s_Paths.clear();
        SetScriptingStringPathObserverForTesting(&RecordPath);
    }
    ~PathRecorder() { SetScriptingStringPathObserverForTesting(nullptr); }
    std::vector<ScriptingStringPath> Paths() const { return s_Paths; }
};

// The unit count is passed explicitly, so embedded NULs and lone surrogates reach the managed
// string unchanged.
MonoString* FromUTF16(const std::u16string& text)
{
    return mono_string_new_utf16(mono_domain_get(), reinterpret_cast<const mono_unichar2*>(text.data()),
                                 int32_t(text.size()));
}

/// The runtime's own reading of a managed string, the oracle.
std::string RuntimeUTF8(MonoString* text)
{
    char* utf8 = mono_string_to_utf8(text);
    // A null from the runtime means that it could not convert the text. The marker keeps that
    // apart from an empty string, and the buffer belongs to the runtime's allocator, hence
    // mono_free.
    std::string result = utf8 ? utf8 : "<refused>";
    mono_free(utf8);
    return result;
}

/// Hands out ids in order of first sight, as the shaders library does.
class CountingNames : public IScriptingPropertyNames
{
public:
    int InternPropertyName(const char* name) override
    {
        seen.push_back(name);
        // The candidate id is the map's size before insertion, so the first name gets 0 and the
        // next new one 1. try_emplace leaves a known name's id alone.
        auto it = ids.try_emplace(name, int(ids.size())).first;
        return it->second;
    }
    std::map<std::string, int> ids;
    // Logs each request, repeats included, so a test can tell how often and with what text the
    // interner was asked.
    std::vector<std::string> seen;
};
}  // namespace

TEST(ScriptingStrings, ShortASCIIUsesTheStackAndEverythingElseTheRuntime)
{
    using Path = ScriptingStringPath;
    const struct
    {
        const char* what;
        std::u16string text;
        Path path;
    } cases[] = {
        {"empty", u"", Path::StackBuffer},
        {"a name", u"Main Camera", Path::StackBuffer},
        {"256 ASCII units", std::u16string(256, u'a'), Path::StackBuffer},
        {"257 ASCII units", std::u16string(257, u'b'), Path::Runtime},
        {"a unit of 128", u"caf\u0080", Path::Runtime},
        {"non-ASCII", u"Z\u00fcrich \u6771\u4eac", Path::Runtime},
        {"a pair of surrogates", u"ship \U0001F6A2", Path::Runtime},
        {"255 ASCII units and one more that is not", std::u16string(255, u'c') + u"\u00e9", Path::Runtime},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        MonoString* text = FromUTF16(c.text);
        const std::string expected = RuntimeUTF8(text);
        PathRecorder recorder;
        EXPECT_EQ(ScriptingStringToUTF8(text), expected);
        EXPECT_EQ(ScriptingStringToStdString(text), expected);
        // Two conversions ran under this recorder, one per function, so the path is expected
        // twice.
        EXPECT_EQ(recorder.Paths(), (std::vector<Path>{c.path, c.path}));
        // Length counts UTF-16 units, not characters: "ship " and a surrogate pair make 5 + 2 = 7.
        EXPECT_EQ(ScriptingStringLength(text), int(c.text.size()));
    }
}

TEST(ScriptingStrings, AStackTextIsTheRuntimesUTF8WheneverItFitsTheBuffer)
{
    using Path = ScriptingStringPath;
    const std::u16string euro = u"\u20ac";  // three bytes of UTF-8
    std::u16string euros85;
    // 85 units of three bytes make 255 bytes, which fit in 256; one more makes 258, which do not.
    for (int i = 0; i < 85; ++i)
        euros85 += euro;
    const std::u16string euros86 = euros85 + euro;
    const struct
    {
        const char* what;
        std::u16string text;
        // Here the limit is on UTF-8 bytes, not on units, and non-ASCII text may stay on the
        // stack. 253 ASCII units and a surrogate pair are only 255 units but 253 + 4 = 257 bytes,
        // so they go to the runtime. So does a lone surrogate, however short the text.
        Path path;
    } cases[] = {
        {"empty", u"", Path::StackBuffer},
        {"a 16-unit key", u"bench.prefs.key1", Path::StackBuffer},
        {"two- and three-byte units", u"Z\u00fcrich \u6771\u4eac", Path::StackBuffer},
        {"a pair of surrogates", u"ship \U0001F6A2", Path::StackBuffer},
        {"256 ASCII units fill the buffer", std::u16string(256, u'a'), Path::StackBuffer},
        {"257 ASCII units", std::u16string(257, u'b'), Path::Runtime},
        {"255 bytes of three-byte units", euros85, Path::StackBuffer},
        {"a three-byte unit past the buffer's end", euros86, Path::Runtime},
        {"a pair past the buffer's end", std::u16string(253, u'c') + u"\U0001F6A2", Path::Runtime},
        {"an embedded NUL ends the text", std::u16string(u"tag\0rest", 8), Path::StackBuffer},
        {"a NUL after eight units", std::u16string(u"abcdefghi\0jk", 12), Path::StackBuffer},
        {"a two-byte unit after twelve", u"abcdefghijkl\u00e9mnop", Path::StackBuffer},
        {"a three-byte unit between runs of ASCII", u"abcdefghij\u20acklmnopqrstuvwxyz", Path::StackBuffer},
        {"a lone high surrogate at the end", std::u16string(u"x") + char16_t(0xD83D), Path::Runtime},
        {"a lone low surrogate", std::u16string(u"x") + char16_t(0xDE80) + u"y", Path::Runtime},
        {"a high surrogate before a plain unit", std::u16string(1, char16_t(0xD83D)) + u"y", Path::Runtime},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        MonoString* text = FromUTF16(c.text);
        std::string expected = RuntimeUTF8(text);
        // Text that the runtime refuses must read as empty, and the recorder must still show that
        // the runtime was tried.
        if (expected == "<refused>")
            expected.clear();
        PathRecorder recorder;
        const ScriptingUTF8Text converted(text);
        EXPECT_EQ(converted.View(), expected);
        EXPECT_EQ(recorder.Paths(), std::vector<Path>{c.path});
    }

    PathRecorder recorder;
    // Null is answered without converting anything, so no path is recorded.
    EXPECT_EQ(ScriptingUTF8Text(nullptr).View(), "");
    EXPECT_TRUE(recorder.Paths().empty());
}

TEST(ScriptingStrings, TextEndsAtTheFirstNulWhicheverWayItConverts)
{
    // Both texts are 8 units long with the NUL inside. The first is pure ASCII and the second
    // holds a two-byte letter, which sends them down different conversion paths.
    EXPECT_EQ(ScriptingStringToUTF8(FromUTF16(std::u16string(u"tag\0rest", 8))), "tag");
    EXPECT_EQ(ScriptingStringToUTF8(FromUTF16(std::u16string(u"t\u00e4g\0rest", 8))), "t\xc3\xa4g");
}

TEST(ScriptingStrings, NullReadsAsEmptyAndNoStringIsEverNull)
{
    PathRecorder recorder;
    EXPECT_EQ(ScriptingStringToUTF8(nullptr), "");
    EXPECT_EQ(ScriptingStringToStdString(nullptr), "");
    EXPECT_TRUE(recorder.Paths().empty());

    const struct
    {
        const char* what;
        // Each row's string is made while the table is built. Bytes that are not valid UTF-8 and
        // null input both give an empty managed string, not null. With a count, only that many
        // bytes are used: 6 of "bridge-and-more" give "bridge".
        MonoString* made;
        std::string text;
    } cases[] = {
        {"UTF-8", CreateScriptingString("Z\xc3\xbcrich"), "Z\xc3\xbcrich"},
        {"a stray continuation byte", CreateScriptingString("bad \x80 byte"), ""},
        {"a truncated sequence", CreateScriptingString("cut \xe6\x9d"), ""},
        {"a null text", CreateScriptingString(static_cast<const char*>(nullptr)), ""},
        {"an engine string", CreateScriptingString(std::string("deck")), "deck"},
        {"counted bytes", CreateScriptingStringWithLength("bridge-and-more", 6), "bridge"},
        {"counted bytes that are not UTF-8", CreateScriptingStringWithLength("\xff\xfe", 2), ""},
        {"no bytes", CreateScriptingStringWithLength("x", 0), ""},
        {"UTF-16", CreateScriptingStringFromUTF16(reinterpret_cast<const uint16_t*>(u"h\u00e9lm")), "h\xc3\xa9lm"},
        {"null UTF-16", CreateScriptingStringFromUTF16(nullptr), ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Asserted first because the oracle below reads the string.
        ASSERT_NE(c.made, nullptr);
        EXPECT_EQ(RuntimeUTF8(c.made), c.text);
    }
}

TEST(ScriptingStrings, ASCIITestsAndCopies)
{
    const std::u16string ascii = u"rudder";
    const std::u16string mixed = u"rud\u00f0er";
    EXPECT_TRUE(IsUTF16TextASCII(reinterpret_cast<const uint16_t*>(ascii.data()), int(ascii.size())));
    EXPECT_FALSE(IsUTF16TextASCII(reinterpret_cast<const uint16_t*>(mixed.data()), int(mixed.size())));
    EXPECT_TRUE(IsUTF16TextASCII(nullptr, 0));

    // The filler shows which bytes were written. Only the six copied characters are compared, so
    // nothing is claimed about a terminator.
    char copy[8] = "#######";
    EXPECT_TRUE(CopyUTF16ToASCII(copy, reinterpret_cast<const uint16_t*>(ascii.data()), int(ascii.size())));
    EXPECT_EQ(std::string(copy, 6), "rudder");
    char partial[8] = "#######";
    EXPECT_FALSE(CopyUTF16ToASCII(partial, reinterpret_cast<const uint16_t*>(mixed.data()), int(mixed.size())));
    // The copy stops at the first unit that is not ASCII. "rud" is already written by then and the
    // rest of the buffer keeps its filler, so after a false result the target holds a partial
    // text.
    EXPECT_EQ(std::string(partial, 7), "rud####");
}

TEST(PropertyIds, NamesAreInternedThroughTheInstalledInterner)
{
    MonoString* name = FromUTF16(u"_MainTex");
    EXPECT_EQ(ScriptingStringToPropertyID(name), -1) << "no interner is installed";

    CountingNames names;
    // The installed interner is a pointer to this local object, so it has to be taken out again
    // before the test returns.
    SetScriptingPropertyNames(&names);
    // A null name gives -1 without asking the interner, just as a missing interner does.
    EXPECT_EQ(ScriptingStringToPropertyID(nullptr), -1);
    EXPECT_TRUE(names.seen.empty());

    using Path = ScriptingStringPath;
    const struct
    {
        const char* what;
        std::u16string text;
        Path path;
    } cases[] = {
        {"a name", u"_MainTex", Path::StackBuffer},
        {"the same name again", u"_MainTex", Path::StackBuffer},
        {"255 units", std::u16string(255, u'p'), Path::StackBuffer},
        // One unit fewer than the text conversion: the terminator needs room.
        {"256 units", std::u16string(256, u'q'), Path::Runtime},
        {"non-ASCII", u"_Farbe\u00e4", Path::Runtime},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        MonoString* text = FromUTF16(c.text);
        const std::string utf8 = RuntimeUTF8(text);
        PathRecorder recorder;
        // Only the request log is emptied for each row. The ids stay, so the second "_MainTex"
        // must get the first one's id back.
        names.seen.clear();
        const int id = ScriptingStringToPropertyID(text);
        EXPECT_EQ(id, names.ids.at(utf8));
        // One conversion makes exactly one request, and the name arrives whole, even at 255 units
        // where the terminator takes the buffer's last place.
        EXPECT_EQ(names.seen, std::vector<std::string>{utf8});
        EXPECT_EQ(recorder.Paths(), std::vector<Path>{c.path});
    }
    // Five rows hold four different names, because the repeated one adds no id.
    EXPECT_EQ(names.ids.size(), 4u);
    SetScriptingPropertyNames(nullptr);
}
