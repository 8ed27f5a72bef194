/*
 * Checks the translation between key codes and key names in both directions. The expected names
 * are built a second time here from simple rules, so a mistake in the engine's table cannot hide
 * in the test's data. One test compares each code from 0 to 569 with that list, another tries
 * single names and codes that must fail, and the last follows the tables from class initialisation
 * to cleanup.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Player/InputManager.h"
#include "Runtime/Player/KeyNames.h"
#include "Runtime/Player/PlayerClassBindings.h"
#include "Tests/Runtime/Player/InputTestSupport.h"

namespace
{
// The second number may go unused: printf functions ignore surplus arguments. The longest result,
// "joystick 11 button 19", has 21 characters and fits the buffer.
std::string Format(const char* format, int a, int b = 0)
{
    char text[64];
    std::snprintf(text, sizeof(text), format, a, b);
    return text;
}

// The key names written out again from their description, one rule or row
// at a time, independently of the engine's table.
std::map<int, std::string> DocumentedKeyNames()
{
    std::map<int, std::string> names = {{8, "backspace"}, {9, "tab"},   {12, "clear"}, {13, "return"},
                                        {19, "pause"},    {27, "escape"}, {32, "space"}, {127, "delete"}};
    // These codes are named by their own character, with 37 ('%') left out.
    for (int code = 33; code <= 64; ++code)
        if (code != 37)
            names[code] = std::string(1, char(code));
    for (int code = 91; code <= 122; ++code)
        names[code] = std::string(1, char(code));
    for (int n = 0; n <= 95; ++n)
        names[160 + n] = Format("world %d", n);
    for (int n = 0; n <= 9; ++n)
        names[256 + n] = Format("[%d]", n);
    const char* const kFrom266[] = {"[.]",    "[/]",  "[*]",  "[-]",   "[+]",  "enter",  "equals",  "up",
                                    "down",   "right", "left", "insert", "home", "end",  "page up", "page down"};
    for (int i = 0; i < 16; ++i)
        names[266 + i] = kFrom266[i];
    // Starts at 1, so "f1" is 282, directly after "page down" at 281, and "f15" is 296.
    for (int n = 1; n <= 15; ++n)
        names[281 + n] = Format("f%d", n);
    const char* const kFrom300[] = {"numlock",   "caps lock",  "scroll lock", "right shift", "left shift",
                                    "right ctrl", "left ctrl", "right alt",   "left alt",    "right cmd",
                                    "left cmd",  "left super", "right super", "alt gr",      "compose",
                                    "help",      "print screen", "sys req",   "break",       "menu",
                                    "power",     "euro",       "undo"};
    for (int i = 0; i < 23; ++i)
        names[300 + i] = kFrom300[i];
    for (int n = 0; n <= 6; ++n)
        names[323 + n] = Format("mouse %d", n);
    // Twenty codes per joystick. Row 0 has no joystick number in its names: 333 is "joystick
    // button 3". The last code is 330 + 20 * 11 + 19 = 569.
    for (int j = 0; j < 12; ++j)
        for (int b = 0; b < 20; ++b)
            names[330 + 20 * j + b] = j == 0 ? Format("joystick button %d", b) : Format("joystick %d button %d", j, b);
    return names;
}

// Lists the gaps on their own instead of deriving them from the names, so a code missing from both
// lists, or present in both, is noticed. Both ends of a range belong to it.
bool IsDocumentedUnnamed(int code)
{
    const std::pair<int, int> kRanges[] = {{0, 7},   {10, 11},   {14, 18},   {20, 26},   {28, 31},
                                           {37, 37}, {65, 90},   {123, 126}, {128, 159}, {297, 299}};
    for (const auto& [first, last] : kRanges)
        if (code >= first && code <= last)
            return true;
    return false;
}

class KeyNames : public InputTest
{
};

TEST_F(KeyNames, EveryCodeHasItsDocumentedNameAndBack)
{
    const std::map<int, std::string> documented = DocumentedKeyNames();
    // Equal sizes rule out extra rows in the engine's table, which the loop over codes would not
    // show.
    ASSERT_EQ(documented.size(), size_t(kKeyNameCount));
    ASSERT_EQ(GetKeyNameRows().size(), size_t(kKeyNameCount));
    for (int code = 0; code < kKeyCodeCount; ++code)
    {
        SCOPED_TRACE(code);
        auto found = documented.find(code);
        const std::string expected = found == documented.end() ? "" : found->second;
        EXPECT_EQ(KeyCodeToString(code), expected);
        EXPECT_EQ(found == documented.end(), IsDocumentedUnnamed(code)) << "named and unnamed codes cover 0 to 569";
        // Unnamed codes are skipped because "" leads to 0, not back to the code.
        if (!expected.empty())
        {
            EXPECT_EQ(StringToKeyCode(expected), code);
        }
    }
}

TEST_F(KeyNames, LookupsOfSingleNamesAndCodes)
{
    const struct
    {
        std::string name;
        int code;
    } kNames[] = {
        {"%", 0},
        {"A", 0},  // upper-case letters have no codes
        {"", 0},
        {"Space", 0},  // case-sensitive
        {"space ", 0},
        {"space", 32},
        {"joystick button 3", 333},
        {Format("joystick %d button %d", 2, 0), 370},
        {"joystick 0 button 3", 0},  // row 0 has only the first format
        {"joystick 11 button 19", 569},
        {"mouse 6", 329},
        {"\"", 34},
        {"\\", 92},
        {"`", 96},
    };
    for (const auto& c : kNames)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StringToKeyCode(c.name), c.code);
    }
    // Codes outside the table, such as -1 and 570, must give "" just as the gaps inside it do.
    for (int code : {37, 0, -1, 570, 65, 297, 100000})
    {
        SCOPED_TRACE(code);
        EXPECT_EQ(KeyCodeToString(code), "");
    }
}

// Uses no fixture, since InputTest would have built the tables before the first check could see
// them missing.
TEST(KeyNameTables, ComeAndGoWithTheInputManagerClass)
{
    ReleaseKeyNameTables();
    EXPECT_EQ(StringToKeyCode("space"), 0) << "no tables before class initialisation";
    EXPECT_EQ(KeyCodeToString(32), "");

    std::vector<ClassBinding> bindings(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
    bindings.insert(bindings.end(), GetPlayerClassBindings().begin(), GetPlayerClassBindings().end());
    StartTestObjectModel(bindings);  // initialises the registered classes
    ASSERT_NE(ClassIdToRtti(InputManager::kClassId), nullptr);
    EXPECT_STREQ(ClassIdToName(InputManager::kClassId), "InputManager");
    EXPECT_EQ(StringToKeyCode("space"), 32);
    EXPECT_EQ(KeyCodeToString(273), "up");
    BuildKeyNameTables();  // a second build keeps the tables
    EXPECT_EQ(StringToKeyCode("space"), 32);

    // Checked before the object model stops, so the loss of the tables is tied to the class
    // cleanup itself.
    CallClassCleanups();
    EXPECT_EQ(StringToKeyCode("space"), 0);
    EXPECT_EQ(KeyCodeToString(32), "");
    StopTestObjectModel();
}
}  // namespace
