/*
 * Feeds text scripts to the input script parser and checks the events or the complaint that comes
 * back. A line holds a tick, an event name and its arguments, and becomes one typed action in a
 * variant. Parsing is all or nothing: one bad line leaves the script empty and yields an error
 * with the file name and line number. Accepted events are ordered by tick. Loading from disk adds
 * a read step in front of the same parser. Values such as payloads have a grammar of their own,
 * which is also tested directly.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "Kits/Host/HostInputScript.h"
#include "Kits/Host/HostMessages.h"
#include "Tests/Support/ForkedRun.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
// Wraps a complaint the way the parser reports it, using the shared format constant. The default
// name is the one most tests here pass as the script's name.
std::string LineError(int line, const std::string& complaint, const char* name = "s")
{
    char text[1024];
    std::snprintf(text, sizeof text, kHostInputScriptLineError, name, line, complaint.c_str());
    return text;
}

// Fills in a complaint format. The arguments go straight to snprintf, so a std::string has to be
// passed as its c_str(), and the result is cut off after 511 characters.
template <class... Args>
std::string Complaint(const char* format, Args... args)
{
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// Parses a script of one line and returns its action. On failure it records the error and returns
// an acceleration action, so that there is something to return; a caller's std::get for another
// type then throws and does not read a wrong value.
HostInputAction ParseOne(const std::string& line)
{
    HostInputScript script;
    std::string error;
    EXPECT_TRUE(ParseHostInputScript(line, "s", script, error)) << error;
    if (script.events.size() != 1)
    {
        ADD_FAILURE() << "expected one event from: " << line;
        return HostAccelerationLine{};
    }
    return script.events[0].action;
}
}  // namespace

TEST(HostInputScript, GoodLinesParseToTheirEvents)
{
    {
        const auto touch = std::get<HostTouchLine>(ParseOne("12 touch 3 moved 10.5 -2 4"));
        EXPECT_EQ(touch.finger, 3);
        EXPECT_EQ(touch.phase, HostTouchPhase::Moved);
        EXPECT_EQ(touch.x, 10.5f);
        EXPECT_EQ(touch.y, -2.0f);
        EXPECT_EQ(touch.tapCount, 4);
        // The tap count is the one optional argument of a touch, and leaving it out means a single
        // tap.
        EXPECT_EQ(std::get<HostTouchLine>(ParseOne("0 touch 0 cancelled 1 1")).tapCount, 1) << "default tap count";
        EXPECT_EQ(std::get<HostTouchLine>(ParseOne("0 touch 31 stationary 1 1")).phase, HostTouchPhase::Stationary);
    }
    {
        const auto a = std::get<HostAccelerationLine>(ParseOne("0 accelerometer 1e-1 -0.5 -1  # tilted"));
        // 0.1 has no exact binary form, so the comparison allows rounding. Values such as -0.5 are
        // exact and are compared with plain equality.
        EXPECT_FLOAT_EQ(a.x, 0.1f);
        EXPECT_EQ(a.y, -0.5f);
    }
    {
        const auto c = std::get<HostControllerConnectionLine>(ParseOne("0 controller 15 connect extended"));
        EXPECT_TRUE(c.connected);
        EXPECT_EQ(c.controller, 15);
        EXPECT_FALSE(std::get<HostControllerConnectionLine>(ParseOne("0 controller 0 disconnect")).connected);
        const auto b = std::get<HostControllerButtonLine>(ParseOne("0 button 2 right-trigger 0.75"));
        EXPECT_EQ(b.button, HostControllerButton::RightTrigger);
        EXPECT_EQ(b.value, 0.75f);
        EXPECT_EQ(std::get<HostControllerButtonLine>(ParseOne("0 button 0 pause 1")).button, HostControllerButton::Pause);
        const auto x = std::get<HostControllerAxisLine>(ParseOne("0 axis 0 dpad-y -1"));
        EXPECT_EQ(x.axis, HostControllerAxis::DpadY);
        EXPECT_EQ(x.value, -1.0f);
    }
    {
        const auto k = std::get<HostKeyboardEvent>(ParseOne(R"(0 keyboard done "say \"hi\"\n\u00e9\ud83d\ude00")"));
        EXPECT_EQ(k.action, HostKeyboardAction::Done);
        EXPECT_EQ(k.text, std::optional<std::string>("say \"hi\"\n\xc3\xa9\xf0\x9f\x98\x80"));
        // An empty text is still a text, so the optional must hold an empty string and not be
        // unset.
        EXPECT_EQ(std::get<HostKeyboardEvent>(ParseOne(R"(0 keyboard text "")")).text, std::optional<std::string>(""));
    }
    {
        // Runs over the enum up to its Count and takes the names from the library, so an event
        // added later is covered without a change here.
        for (int e = 0; e < int(HostLifeCycleEvent::Count); ++e)
        {
            const std::string name = HostLifeCycleEventScriptName(HostLifeCycleEvent(e));
            EXPECT_EQ(std::get<HostLifeCycleLine>(ParseOne("0 lifecycle " + name)).event, HostLifeCycleEvent(e)) << name;
        }
        // The launch event accepts a dictionary after its name. Other events need not:
        // resign-active with one is refused further down.
        const auto launch = std::get<HostLifeCycleLine>(ParseOne(R"(0 lifecycle launch {"url": "x://y"})"));
        EXPECT_EQ(launch.launchOptions.Find("url")->GetString(), "x://y");
    }
    {
        const auto s = std::get<HostScreenConnectLine>(ParseOne("0 screen connect 1920 1080 1.5"));
        EXPECT_EQ(s.width, 1920.0f);
        EXPECT_EQ(s.scale, 1.5f);
        EXPECT_EQ(std::get<HostScreenDisconnectLine>(ParseOne("0 screen disconnect 2")).id, 2);
    }
    {
        const auto u = std::get<HostOpenURLLine>(ParseOne(R"(0 open-url "a://b")"));
        EXPECT_EQ(u.url, "a://b");
        EXPECT_FALSE(u.sourceApplication.has_value());
        // An annotation that was left out reads as None, which differs from a value that was given
        // and happens to be empty.
        EXPECT_TRUE(u.annotation.IsNone());
        const auto full = std::get<HostOpenURLLine>(ParseOne(R"(0 open-url "a://b" source "app" annotation [1, "x"])"));
        EXPECT_EQ(full.sourceApplication, std::optional<std::string>("app"));
        EXPECT_EQ(full.annotation.GetArray().size(), 2u);
        // The source and the annotation are independent, so the second may follow the URL
        // directly.
        EXPECT_TRUE(std::get<HostOpenURLLine>(ParseOne(R"(0 open-url "a" annotation 5)")).annotation.IsNumber());
    }
    {
        const auto n = std::get<HostNotificationLine>(ParseOne(R"(0 local-notification {"alertBody": "x"})"));
        EXPECT_FALSE(n.remote);
        EXPECT_TRUE(std::get<HostNotificationLine>(ParseOne("0 remote-notification {}")).remote);
        // Two digits make a byte, and upper and lower case may be mixed, so 00fFa0 gives three
        // bytes.
        EXPECT_EQ(std::get<HostDeviceTokenLine>(ParseOne("0 device-token 00fFa0")).token,
                  (std::vector<uint8_t>{0x00, 0xff, 0xa0}));
        EXPECT_EQ(std::get<HostRegistrationErrorLine>(ParseOne(R"(0 registration-error "no network")")).description,
                  std::optional<std::string>("no network"));
        const auto p = std::get<HostPostLine>(ParseOne(R"(0 post "Name")"));
        EXPECT_EQ(p.name, "Name");
        EXPECT_TRUE(p.userInfo.IsNone());
    }
    {
        const auto w = std::get<HostKeyLine>(ParseOne("3 key 119 down  # W"));
        EXPECT_EQ(w.code, 119);
        EXPECT_TRUE(w.down);
        EXPECT_FALSE(std::get<HostKeyLine>(ParseOne("4 key 119 up")).down);
        EXPECT_EQ(std::get<HostKeyLine>(ParseOne("0 key 0 down")).code, 0);
        // 569 is the highest code accepted. Tying it to the constant makes the test fail if the
        // range changes while the complaint texts still say 0 to 569.
        EXPECT_EQ(std::get<HostKeyLine>(ParseOne("0 key 569 up")).code, kHostKeyCodeCount - 1);
    }
}

TEST(HostInputScript, ValuesKeepTheirKindsAndTypeCodes)
{
    HostValue value;
    std::string error;
    // A number without a suffix becomes type q if it is an integer and d if it has a fraction. A
    // suffix after a colon overrides that, so 3:f is a real although it is written as an integer.
    // The line breaks inside the text also show that white space between entries is skipped.
    ASSERT_TRUE(ParseHostValueText(R"({"q": 7, "i": -7:i, "c": 1:c, "C": 255:C, "d": 2.5, "f": 2.5:f, "fi": 3:f,
                                       "t": true, "no": false, "s": "x", "data": <0a 0B>, "empty": <>,
                                       "list": [[], {}], "big": 9223372036854775807})",
                                   value, error))
        << error;
    struct Case
    {
        const char* key;
        HostValue expected;
    };
    const Case kCases[] = {
        {"q", HostValue::Integer(7, 'q')},
        {"i", HostValue::Integer(-7, 'i')},
        {"c", HostValue::Integer(1, 'c')},
        {"C", HostValue::Integer(255, 'C')},
        {"d", HostValue::Real(2.5, 'd')},
        {"f", HostValue::Real(2.5, 'f')},
        {"fi", HostValue::Real(3, 'f')},
        {"t", HostValue::Bool(true)},
        {"no", HostValue::Bool(false)},
        {"s", HostValue::String("x")},
        {"data", HostValue::Data({0x0a, 0x0b})},
        {"empty", HostValue::Data({})},
        {"list", HostValue::Array({HostValue::Array(), HostValue::Dictionary()})},
        {"big", HostValue::Integer(9223372036854775807LL, 'q')},
    };
    // Must stop the test on a mismatch, because the loop indexes the entries by the position of
    // the expected cases.
    ASSERT_EQ(value.GetEntries().size(), std::size(kCases));
    for (size_t i = 0; i < std::size(kCases); ++i)
    {
        SCOPED_TRACE(kCases[i].key);
        EXPECT_EQ(value.GetEntries()[i].key, kCases[i].key) << "insertion order kept";
        // A missing key would give a null pointer, which the next line dereferences, so this has
        // to be an ASSERT.
        ASSERT_NE(value.Find(kCases[i].key), nullptr);
        EXPECT_EQ(*value.Find(kCases[i].key), kCases[i].expected);
    }
}

TEST(HostInputScript, ADictionaryOfManyKeysParsesWithoutSearchingTheKeysPerKey)
{
    // 60,000 keys in 800 KB of text: a linear search per key makes 1.8e9
    // key comparisons. The processor-time cap only stops a parse that would
    // not end; a sound one takes a fraction of it.
    constexpr int kKeys = 60000;
    std::string text = "{";
    for (int i = 0; i < kKeys; ++i)
        text += (i ? ", \"k" : "\"k") + std::to_string(100000 + i) + "\": " + std::to_string(i);
    text += "}";
    // Runs in a child process, so that a parse that hits the cap ends the child and not the test
    // program. The lambda's return value becomes the exit code: 2 for a refused text, 3 for a
    // wrong result, 0 for success. The last key is 100000 + 59999, hence k159999.
    const ForkedRun run = RunForked(
        [&] {
            HostValue value;
            std::string error;
            if (!ParseHostValueText(text, value, error))
                return 2;
            const HostValue::Entries& entries = value.GetEntries();
            return entries.size() == size_t(kKeys) && entries.back().key == "k159999" &&
                           entries.back().value.GetInteger() == kKeys - 1
                       ? 0
                       : 3;
        },
        10);
    EXPECT_EQ(run.exitCode, 0);
    // SIGXCPU is what the system sends when the processor-time limit is reached, so this tells a
    // slow parse apart from a wrong one.
    EXPECT_NE(run.termSignal, SIGXCPU) << "the parse did not end within the cap";
}

TEST(HostInputScript, BadLinesAreRefusedWithTheirComplaint)
{
    struct Case
    {
        const char* line;
        // Owns its text, because Complaint returns a temporary string that would be gone by the
        // time the loop reads it.
        std::string complaint;
    };
    // Seventy levels exceed the limit of 64 while the brackets still balance, so the depth alone
    // is the reason for refusal. The table keeps a pointer into this string, which therefore has
    // to outlive the loop.
    const std::string deep = "0 post \"x\" " + std::string(70, '[') + std::string(70, ']');
    // The complaint depends on how far a word gets. An absent word is missing, a word of the wrong
    // form is "expected", and a well-formed number outside its limits is out of range: finger
    // "one" is expected, finger 32 is out of range. The same text can fare differently by place.
    // -1 is no tick at all but a key code out of range, and 1e999 is out of range as an
    // acceleration but not a number inside a value.
    const Case kCases[] = {
        {"x touch 0 began 1 1", Complaint(kHostInputExpectedTick, "x")},
        {"-1 touch 0 began 1 1", Complaint(kHostInputExpectedTick, "-1")},
        {"99999999999999999999 accelerometer 0 0 0", Complaint(kHostInputTickTooLarge, "99999999999999999999")},
        {"5", kHostInputMissingEvent},
        {"5   # nothing", kHostInputMissingEvent},
        {"5 jump", Complaint(kHostInputUnknownEvent, "jump")},
        {"0 touch", Complaint(kHostInputMissing, "a finger 0 to 31")},
        {"0 touch 32 began 1 1", Complaint(kHostInputOutOfRange, "a finger 0 to 31", "32")},
        {"0 touch one began 1 1", Complaint(kHostInputExpected, "a finger 0 to 31", "one")},
        {"0 touch 0 lifted 1 1", Complaint(kHostInputExpected, "a touch phase", "lifted")},
        {"0 touch 0 began 1", Complaint(kHostInputMissing, "y")},
        {"0 touch 0 began nan 1", Complaint(kHostInputExpected, "x", "nan")},
        {"0 touch 0 began 0x10 1", Complaint(kHostInputExpected, "x", "0x10")},
        {"0 touch 0 began 1 1 2 3", Complaint(kHostInputTrailing, "3")},
        {"0 touch 0 began 1 1 -1", Complaint(kHostInputOutOfRange, "a tap count", "-1")},
        {"0 accelerometer 1 2", Complaint(kHostInputMissing, "z")},
        {"0 accelerometer 1 2 1e999", Complaint(kHostInputOutOfRange, "z", "1e999")},
        {"0 controller 16 connect standard", Complaint(kHostInputOutOfRange, "a controller 0 to 15", "16")},
        {"0 controller 0 connect", Complaint(kHostInputMissing, "extended or standard")},
        {"0 controller 0 plug", Complaint(kHostInputExpected, "connect or disconnect", "plug")},
        {"0 button 0 start 1", Complaint(kHostInputExpected, "a button name", "start")},
        {"0 button 0 a 1.5", Complaint(kHostInputOutOfRange, "a value", "1.5")},
        {"0 axis 0 left-x -2", Complaint(kHostInputOutOfRange, "a value", "-2")},
        {"0 axis 0 left-z 0", Complaint(kHostInputExpected, "an axis name", "left-z")},
        {"0 keyboard text", Complaint(kHostInputMissing, "a quoted text")},
        {"0 keyboard done hello", Complaint(kHostInputExpected, "a quoted text", "hello")},
        {"0 keyboard type \"x\"", Complaint(kHostInputExpected, "text, done or cancel", "type")},
        {"0 keyboard text \"open", Complaint(kHostInputBadValue, "a text without its closing quote")},
        {R"(0 keyboard text "\q")", Complaint(kHostInputBadValue, "unknown escape '\\q'")},
        {R"(0 keyboard text "\u12")", Complaint(kHostInputBadValue, "\\u needs four hex digits")},
        {R"(0 keyboard text "\ud800")", Complaint(kHostInputBadValue, "a high surrogate without its low half")},
        {R"(0 keyboard text "\udc00")", Complaint(kHostInputBadValue, "a low surrogate without its high half")},
        {"0 lifecycle sleep", Complaint(kHostInputExpected, "a life-cycle event", "sleep")},
        {"0 lifecycle resign-active {}", Complaint(kHostInputTrailing, "{}")},
        {"0 screen connect 100 100", Complaint(kHostInputMissing, "a scale")},
        {"0 screen connect 0 100 1", Complaint(kHostInputOutOfRange, "a width", "0")},
        {"0 screen disconnect 0", Complaint(kHostInputOutOfRange, "a screen id", "0")},
        {"0 open-url x://y", Complaint(kHostInputExpected, "a quoted URL", "x://y")},
        {"0 open-url \"x\" source app", Complaint(kHostInputExpected, "a quoted application", "app")},
        {"0 open-url \"x\" annotation", Complaint(kHostInputMissing, "a value")},
        {"0 local-notification [1]", Complaint(kHostInputBadValue, "a notification payload must be a dictionary")},
        {"0 remote-notification", Complaint(kHostInputMissing, "a value")},
        {"0 remote-notification {\"a\": 1", Complaint(kHostInputBadValue, "expected ',' or '}' in a dictionary")},
        {"0 remote-notification {\"a\" 1}", Complaint(kHostInputBadValue, "expected ':' after a dictionary key")},
        {"0 remote-notification {a: 1}", Complaint(kHostInputBadValue, "a dictionary key must be a quoted text")},
        {"0 remote-notification {\"a\": 1, \"a\": 2}", Complaint(kHostInputBadValue, "the key \"a\" appears twice")},
        {"0 post \"x\" [1 2]", Complaint(kHostInputBadValue, "expected ',' or ']' in an array")},
        {"0 post \"x\" 300:c", Complaint(kHostInputBadValue, "300 is out of range for type code 'c'")},
        {"0 post \"x\" -1:Q", Complaint(kHostInputBadValue, "-1 is out of range for type code 'Q'")},
        {"0 post \"x\" 1.5:i", Complaint(kHostInputBadValue, "1.5 is not an integer for type code 'i'")},
        {"0 post \"x\" 1:z", Complaint(kHostInputBadValue, "unknown type code after '1:'")},
        {"0 post \"x\" 9223372036854775808", Complaint(kHostInputBadValue, "9223372036854775808 is out of range for type code 'q'")},
        {"0 post \"x\" 1e999", Complaint(kHostInputBadValue, "'1e999' is not a number")},
        {"0 post \"x\" 1-2", Complaint(kHostInputBadValue, "'1-2' is not a number")},
        {"0 post \"x\" <abc>", Complaint(kHostInputBadValue, "raw data with an odd number of hex digits")},
        {"0 post \"x\" <zz>", Complaint(kHostInputBadValue, "'z' in raw data")},
        {"0 post \"x\" <00", Complaint(kHostInputBadValue, "raw data without its closing '>'")},
        {"0 post \"x\" [1,", Complaint(kHostInputBadValue, "the line ends inside a value")},
        {"0 post \"x\" truth", Complaint(kHostInputBadValue, "unexpected 't'")},
        {"0 post \"x\" 1 2", Complaint(kHostInputTrailing, "2")},
        {deep.c_str(), Complaint(kHostInputBadValue, "nested more than 64 deep")},
        {"0 device-token abc", Complaint(kHostInputExpected, "whole bytes of hex digits", "abc")},
        {"0 device-token", Complaint(kHostInputMissing, "hex digits")},
        {"0 registration-error oops", Complaint(kHostInputExpected, "a quoted description", "oops")},
        // Key lines: a code of the engine's range, then down or up, nothing else.
        {"0 key 570 down", Complaint(kHostInputOutOfRange, "a key code 0 to 569", "570")},
        {"0 key -1 down", Complaint(kHostInputOutOfRange, "a key code 0 to 569", "-1")},
        {"0 key 99999999999999999999 down", Complaint(kHostInputOutOfRange, "a key code 0 to 569", "99999999999999999999")},
        {"0 key w down", Complaint(kHostInputExpected, "a key code 0 to 569", "w")},
        {"0 key 1.5 down", Complaint(kHostInputExpected, "a key code 0 to 569", "1.5")},
        {"0 key 119 pressed", Complaint(kHostInputExpected, "down or up", "pressed")},
        {"0 key 119 Down", Complaint(kHostInputExpected, "down or up", "Down")},
        {"0 key 119", Complaint(kHostInputMissing, "down or up")},
        {"0 key", Complaint(kHostInputMissing, "a key code 0 to 569")},
        {"0 key down", Complaint(kHostInputExpected, "a key code 0 to 569", "down")},
        {"0 key 119 down up", Complaint(kHostInputTrailing, "up")},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.line);
        HostInputScript script;
        std::string error;
        EXPECT_FALSE(ParseHostInputScript(c.line, "s", script, error));
        // Compares the full message, so the wording, the quoted word and the line number are all
        // fixed by the table.
        EXPECT_EQ(error, LineError(1, c.complaint));
        // A refused script must hold no events, so a caller that ignores the result has nothing to
        // play.
        EXPECT_TRUE(script.events.empty());
    }
}

TEST(HostInputScript, OneBadLineRefusesTheWholeFileNamingItsLine)
{
    const char* text = "# a scripted run\r\n"
                       "\n"
                       "0 touch 0 began 1 1\r\n"
                       "   # indented comment\n"
                       "1 touch 0 ended 1 1\n"
                       "2 tuch 0 began 1 1\n"
                       "3 accelerometer 0 0 -1\n";
    HostInputScript script;
    script.events.push_back(HostInputEvent{9, 9, HostAccelerationLine{}});  // a previous script is dropped
    std::string error;
    EXPECT_FALSE(ParseHostInputScript(text, "run.txt", script, error));
    EXPECT_EQ(error, LineError(6, Complaint(kHostInputUnknownEvent, "tuch"), "run.txt"));
    // Neither the event put in beforehand nor the two good touches above the bad line may remain.
    EXPECT_TRUE(script.events.empty());
    HostInputScript other;
    // The length is given because a plain C string would end at the NUL. The first line takes 22
    // bytes with its line break and the second 22 without one, which makes 44.
    std::string withNul("0 accelerometer 0 0 0\n0 accelerometer 0 0\0 0\n", 44);
    EXPECT_FALSE(ParseHostInputScript(withNul, "n", other, error));
    EXPECT_EQ(error, LineError(2, "a NUL byte in the line", "n"));
}

TEST(HostInputScript, ABadKeyLineRefusesEverythingElseOfTheFile)
{
    HostInputScript script;
    std::string error;
    // The two lines before the bad one are valid and of different kinds, yet neither of their
    // events may survive.
    EXPECT_FALSE(ParseHostInputScript("0 key 119 down\n"
                                      "1 touch 0 began 1 1\n"
                                      "2 key 119 held\n",
                                      "keys.txt", script, error));
    EXPECT_EQ(error, LineError(3, Complaint(kHostInputExpected, "down or up", "held"), "keys.txt"));
    EXPECT_TRUE(script.events.empty());
}

TEST(HostInputScript, EventsAreSortedByTickKeepingFileOrderWithinATick)
{
    HostInputScript script;
    std::string error;
    ASSERT_TRUE(ParseHostInputScript("5 accelerometer 1 0 0\n"
                                     "2 accelerometer 2 0 0\n"
                                     "5 accelerometer 3 0 0\n"
                                     "0 accelerometer 4 0 0",  // no final line break
                                     "s", script, error))
        << error;
    ASSERT_EQ(script.events.size(), 4u);
    const int expectedLines[] = {4, 2, 1, 3};
    const float expectedX[] = {4, 2, 1, 3};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(script.events[i].line, expectedLines[i]);
        // In the script x equals the line number, so this shows that an action moved together with
        // its line.
        EXPECT_EQ(std::get<HostAccelerationLine>(script.events[i].action).x, expectedX[i]);
    }
}

TEST(HostInputScript, LoadsFilesAndReportsOnesItCannotRead)
{
    ScratchFolder folder;
    const std::string good = folder.WriteFile("good.txt", "0 lifecycle memory-warning\n");
    HostInputScript script;
    std::string error;
    EXPECT_TRUE(LoadHostInputScript(good, script, error)) << error;
    EXPECT_EQ(script.events.size(), 1u);

    const std::string bad = folder.WriteFile("bad.txt", "0 lifecycle nap\n");
    // The script still holds the event of the good file, so this also checks that a failed load
    // does not leave old events behind.
    EXPECT_FALSE(LoadHostInputScript(bad, script, error));
    // The message names the path exactly as it was passed in, not just the file's own name.
    EXPECT_EQ(error, LineError(1, Complaint(kHostInputExpected, "a life-cycle event", "nap"), bad.c_str()));
    EXPECT_TRUE(script.events.empty());

    const std::string missing = folder.Join("missing.txt");
    EXPECT_FALSE(LoadHostInputScript(missing, script, error));
    // A file that cannot be read has its own message with no line number, since no line was
    // reached.
    EXPECT_EQ(error, Complaint(kHostInputScriptUnreadable, missing.c_str()));
    // On Linux a folder can be opened for reading although its contents cannot be read as a file,
    // so a successful open alone does not prove that there is a script.
    EXPECT_FALSE(LoadHostInputScript(folder.Path(), script, error)) << "a folder is no script";
    EXPECT_EQ(error, Complaint(kHostInputScriptUnreadable, folder.Path().c_str())) << "not a size read off a folder";
}
