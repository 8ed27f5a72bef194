/*
 * Writes small Info.json texts into scratch bundles and checks how the settings loader turns them
 * into host values, which inputs it refuses and what it logs. The earlier tests call
 * LoadBundleInfo with a folder path and look at the returned value. The last two go through the
 * main-bundle getters, which keep the settings once read until they are reset. A ScratchBundle
 * makes its folder the main bundle, and its WriteInfo also does that reset, so every case sees its
 * own text.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

#include "Classes/VornaAppController/BundleInfo.h"
#include "Kits/Host/HostValue.h"
#include "Tests/Classes/VornaAppController/LaunchViewTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// In Nested, z stands before a, so keeping file order and sorting the keys give different results.
// Big is 2^64 - 1, too large for a signed 64-bit integer, and is expected back as a real.
constexpr const char kEveryKind[] = R"({
  "UISupportedInterfaceOrientations": ["UIInterfaceOrientationLandscapeRight", "UIInterfaceOrientationLandscapeLeft"],
  "UIStatusBarHidden": false,
  "Vorna_LoadingActivityIndicatorStyle": 2,
  "Ratio": 0.5,
  "Big": 18446744073709551615,
  "Nothing": null,
  "Nested": {"z": -3, "a": [true, "x", {}]}
})";

TEST(BundleInfo, JsonValuesBecomeHostValuesInFileOrder)
{
    ScratchBundle bundle;
    bundle.WriteInfo(kEveryKind);
    LogCapture log;
    const HostValue info = LoadBundleInfo(bundle.Path());

    HostValue nested = HostValue::Dictionary();
    nested.Set("z", HostValue::Integer(-3));
    nested.Set("a", HostValue::Array({HostValue::Bool(true), HostValue::String("x"), HostValue::Dictionary()}));
    HostValue expected = HostValue::Dictionary();
    expected.Set("UISupportedInterfaceOrientations",
                 HostValue::Array({HostValue::String("UIInterfaceOrientationLandscapeRight"),
                                   HostValue::String("UIInterfaceOrientationLandscapeLeft")}));
    expected.Set("UIStatusBarHidden", HostValue::Bool(false));
    expected.Set("Vorna_LoadingActivityIndicatorStyle", HostValue::Integer(2));
    expected.Set("Ratio", HostValue::Real(0.5));
    expected.Set("Big", HostValue::Real(18446744073709551615.0));
    expected.Set("Nothing", HostValue());
    expected.Set("Nested", nested);
    EXPECT_EQ(info, expected);
    // Asserted rather than expected, because the next check indexes entry 6 and needs all seven
    // entries to exist.
    ASSERT_EQ(info.GetEntries().size(), 7u);
    EXPECT_EQ(info.GetEntries()[6].value.GetEntries()[0].key, "z");  // file order, not sorted
    EXPECT_TRUE(log.Entries().empty());
}

// A missing file and a missing folder both count as a bundle without settings: the result is an
// empty dictionary, and nothing is logged.
TEST(BundleInfo, ABundleWithoutSettingsSetsNothingQuietly)
{
    ScratchBundle bundle;
    LogCapture log;
    EXPECT_EQ(LoadBundleInfo(bundle.Path()), HostValue::Dictionary());
    EXPECT_EQ(LoadBundleInfo(bundle.Path() + "/missing-folder"), HostValue::Dictionary());
    EXPECT_TRUE(log.Entries().empty());
}

TEST(BundleInfo, BrokenFilesLogOneErrorAndSetNothing)
{
    // One object per level around a single number. With a depth of 2 the text would be
    // {"a":{"a":1}}.
    std::string deep;
    for (int i = 0; i < kMaxBundleInfoDepth; ++i)
        deep += "{\"a\":";
    deep += "1";
    for (int i = 0; i < kMaxBundleInfoDepth; ++i)
        deep += "}";
    // Starting at 5 drops the first {"a": and the length of size - 6 also drops the last brace, so
    // the text stays balanced.
    std::string justDeepEnough = deep.substr(5, deep.size() - 6);  // one level less

    struct Case
    {
        const char* name;
        std::string text;
        const char* reason;  // a fragment of the error; null: loads fine
    };
    // The last text is valid JSON, but its kMaxBundleInfoBytes spaces plus the 11 bytes around
    // them put it just over the size limit. In "{} {}" the first object is complete, yet the text
    // after it spoils the whole file.
    const Case cases[] = {
        {"empty", "", "parse error"},
        {"not json", "UIStatusBarHidden = YES", "parse error"},
        {"an array", "[1, 2]", "expected an object, found array"},
        {"a string", "\"UIStatusBarHidden\"", "expected an object, found string"},
        {"trailing text", "{} {}", "parse error"},
        {"too deep", deep, "nested deeper than 64 levels"},
        {"as deep as allowed", justDeepEnough, nullptr},
        {"too large", "{\"pad\": \"" + std::string(kMaxBundleInfoBytes, ' ') + "\"}", "more than the 1048576"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchBundle bundle;
        bundle.WriteInfo(c.text);
        LogCapture log;
        const HostValue info = LoadBundleInfo(bundle.Path());
        // The accepted text has a single outermost key, hence one entry.
        if (!c.reason)
        {
            EXPECT_TRUE(log.Entries().empty());
            EXPECT_EQ(info.GetEntries().size(), 1u);
            continue;
        }
        EXPECT_EQ(info, HostValue::Dictionary());
        ASSERT_EQ(log.Entries().size(), 1u);
        const std::string message = log.Entries()[0].message;
        // With position 0, rfind can match only at the start, so this is a starts-with test. The
        // reason may stand anywhere in the message.
        EXPECT_EQ(message.rfind("Bundle settings '" + bundle.Path() + "/Info.json' are malformed: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
}

TEST(BundleInfo, EveryTruncationOfAGoodFileIsRefused)
{
    const std::string good = R"({"UIStatusBarStyle": "UIStatusBarStyleBlackOpaque", "List": [1, 2.5, "x"]})";
    // Runs from the empty text to all but the last character. Each of these lacks the closing
    // brace, so none is valid JSON, and entries read before the cut must not show up in the
    // result.
    for (size_t length = 0; length < good.size(); ++length)
    {
        SCOPED_TRACE(length);
        ScratchBundle bundle;
        bundle.WriteInfo(good.substr(0, length));
        LogCapture log;
        EXPECT_EQ(LoadBundleInfo(bundle.Path()), HostValue::Dictionary());
        EXPECT_EQ(log.Count("are malformed"), 1);
    }
}

// The path exists, so this is not the quiet missing-file case, and there is no text to parse, so
// the error is worded differently from a malformed file.
TEST(BundleInfo, AFolderInPlaceOfTheFileIsUnreadable)
{
    ScratchBundle bundle;
    std::filesystem::create_directory(bundle.Path() + "/Info.json");
    LogCapture log;
    EXPECT_EQ(LoadBundleInfo(bundle.Path()), HostValue::Dictionary());
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message.rfind("Bundle settings '" + bundle.Path() + "/Info.json' could not be read: ", 0),
              0u)
        << log.Entries()[0].message;
}

TEST(BundleInfo, TheMainBundleIsReadOnceUntilReset)
{
    ScratchBundle bundle;
    bundle.WriteInfo(R"({"Vorna_LoadingActivityIndicatorStyle": 1})");
    EXPECT_EQ(GetMainBundleInteger("Vorna_LoadingActivityIndicatorStyle", -1), 1);
    // WriteFile is used because WriteInfo would also drop the kept settings, and the next check
    // needs the old 1 to survive the change on disk.
    bundle.WriteFile("Info.json", R"({"Vorna_LoadingActivityIndicatorStyle": 2})");
    EXPECT_EQ(GetMainBundleInteger("Vorna_LoadingActivityIndicatorStyle", -1), 1);  // kept
    ResetMainBundleInfo();
    EXPECT_EQ(GetMainBundleInteger("Vorna_LoadingActivityIndicatorStyle", -1), 2);
    // Settings given directly take the place of the file: the 2 is still on disk, but the getter
    // now finds no key and returns the fallback.
    SetMainBundleInfo(HostValue::Dictionary());
    EXPECT_EQ(GetMainBundleInteger("Vorna_LoadingActivityIndicatorStyle", -1), -1);
    EXPECT_EQ(GetMainBundleValue(nullptr), nullptr);
}

TEST(BundleInfo, IntegersAndTruthValuesReadAsThePlatformReadsThem)
{
    struct Case
    {
        const char* json;  // the value under "k"
        int integer;       // with fallback -1
        bool truth;        // with fallback true
    };
    // Reals are cut toward zero, and numbers beyond int are clamped to its limits. A string gives
    // the number it starts with, after spaces and a sign, or 0. Truth is not simply a nonzero
    // integer: 0.25 and "YES" both read as 0 yet are true. Null, arrays and objects give the
    // fallback in both columns.
    const Case cases[] = {
        {"2", 2, true},
        {"0", 0, false},
        {"-1", -1, true},
        {"2.9", 2, true},
        {"-2.9", -2, true},
        {"0.25", 0, true},
        {"1e30", INT_MAX, true},
        {"-1e30", INT_MIN, true},
        {"9223372036854775807", INT_MAX, true},
        {"true", 1, true},
        {"false", 0, false},
        {"\"3\"", 3, true},
        {"\"  -7 apples\"", -7, true},
        {"\"apples\"", 0, false},
        {"\"YES\"", 0, true},
        {"\"no\"", 0, false},
        {"\"true\"", 0, true},
        {"\"  +007\"", 7, true},
        {"\"000\"", 0, false},
        {"\"\"", 0, false},
        {"99999999999", INT_MAX, true},
        {"null", -1, true},
        {"[1]", -1, true},
        {"{}", -1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.json);
        ScratchBundle bundle;
        bundle.WriteInfo(std::string("{\"k\": ") + c.json + "}");
        EXPECT_EQ(GetMainBundleInteger("k", -1), c.integer);
        EXPECT_EQ(GetMainBundleBool("k", true), c.truth);
    }
    // A missing key gives the caller's fallback. These fallbacks differ from the ones in the loop,
    // so a fixed default would not pass.
    ScratchBundle bundle;
    bundle.WriteInfo("{}");
    EXPECT_EQ(GetMainBundleInteger("k", 5), 5);
    EXPECT_FALSE(GetMainBundleBool("k", false));
}
}  // namespace
