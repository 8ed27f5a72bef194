/*
 * Provides the fixed table of key codes and names and the lookups in both directions. The rows are
 * generated and checked during compilation, so a table of the wrong size or order does not build.
 * BuildKeyNameTables derives a code-indexed array and a name-sorted list from them at run time;
 * until it has run, and again after ReleaseKeyNameTables, StringToKeyCode answers 0 and
 * KeyCodeToString an empty view. The views point into the static rows, so they stay valid after
 * the release.
 */
#include "Runtime/Player/KeyNames.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace
{
// --- The table, made at compile time ---

struct RowBuilder
{
    std::array<KeyNameRow, kKeyNameCount> rows{};
    size_t count = 0;
    // Set when a row or a character does not fit; MakeKeyNameRows turns it into a compile error at
    // the end.
    bool overflow = false;

    // Joins prefix, number, middle and second number; a negative number is left out. "joystick ",
    // 3, " button ", 12 gives "joystick 3 button 12".
    constexpr void Add(int code, std::string_view prefix, int number = -1, std::string_view middle = {},
                       int second = -1)
    {
        if (count == rows.size())
        {
            overflow = true;
            return;
        }
        KeyNameRow& row = rows[count++];
        row.code = int16_t(code);
        size_t length = 0;
        auto put = [&](char c) {
            // Leaves one character free for the terminator written at the end.
            if (length + 1 < sizeof(row.name))
                row.name[length++] = c;
            else
                overflow = true;
        };
        auto putNumber = [&](int value) {
            char digits[8] = {};
            int n = 0;
            // Digits come out lowest first and are written back in reverse: 15 is stored as 5, 1.
            // The do loop makes 0 yield one digit.
            do
            {
                digits[n++] = char('0' + value % 10);
                value /= 10;
            } while (value > 0);
            while (n > 0)
                put(digits[--n]);
        };
        for (char c : prefix)
            put(c);
        if (number >= 0)
            putNumber(number);
        for (char c : middle)
            put(c);
        if (second >= 0)
            putNumber(second);
        row.name[length] = '\0';
    }
    constexpr void AddCharacter(int code)
    {
        const char name[2] = {char(code), '\0'};
        Add(code, std::string_view(name, 1));
    }
};

constexpr std::array<KeyNameRow, kKeyNameCount> MakeKeyNameRows()
{
    RowBuilder b;
    b.Add(8, "backspace");
    b.Add(9, "tab");
    b.Add(12, "clear");
    b.Add(13, "return");
    b.Add(19, "pause");
    b.Add(27, "escape");
    b.Add(32, "space");
    // Code 37 ("%") has no name.
    for (int code = 33; code <= 64; ++code)
        if (code != 37)
            b.AddCharacter(code);
    // These codes equal the character's ASCII value, so "a" is 97. Codes 65 to 90, the capital
    // letters, get no row.
    for (int code = 91; code <= 122; ++code)
        b.AddCharacter(code);
    b.Add(127, "delete");
    for (int n = 0; n <= 95; ++n)
        b.Add(160 + n, "world ", n);
    for (int n = 0; n <= 9; ++n)
        b.Add(256 + n, "[", n, "]");
    constexpr const char* kKeypad[] = {"[.]", "[/]", "[*]", "[-]", "[+]", "enter", "equals", "up", "down",
                                       "right", "left", "insert", "home", "end", "page up", "page down"};
    // Position decides the code: "[.]" is 266 and "page down" 281. Inserting a name in the middle
    // shifts those after it.
    for (int i = 0; i < int(std::size(kKeypad)); ++i)
        b.Add(266 + i, kKeypad[i]);
    // Counting starts at 1, so "f1" is 282 and "f15" is 296.
    for (int n = 1; n <= 15; ++n)
        b.Add(281 + n, "f", n);
    constexpr const char* kModifiers[] = {
        "numlock",    "caps lock", "scroll lock", "right shift", "left shift",   "right ctrl", "left ctrl",
        "right alt",  "left alt",  "right cmd",   "left cmd",    "left super",   "right super", "alt gr",
        "compose",    "help",      "print screen", "sys req",    "break",        "menu",       "power",
        "euro",       "undo"};
    for (int i = 0; i < int(std::size(kModifiers)); ++i)
        b.Add(300 + i, kModifiers[i]);
    for (int n = 0; n < kMouseButtonCount; ++n)
        b.Add(kFirstMouseButtonKey + n, "mouse ", n);
    for (int row = 0; row < kJoystickRowCount; ++row)
        for (int button = 0; button < kJoystickButtonsPerRow; ++button)
        {
            // Row 0 names carry no controller number, as in "joystick button 0".
            if (row == 0)
                b.Add(JoystickButtonKey(row, button), "joystick button ", button);
            else
                b.Add(JoystickButtonKey(row, button), "joystick ", row, " button ", button);
        }
    if (b.overflow || b.count != kKeyNameCount)
        throw "the key-name rows do not fill the table exactly";  // fails the constant evaluation
    // Strictly ascending codes also rule out duplicates.
    for (size_t i = 1; i < b.count; ++i)
        if (b.rows[i - 1].code >= b.rows[i].code)
            throw "key-name rows out of order";
    return b.rows;
}

constexpr std::array<KeyNameRow, kKeyNameCount> kKeyNameRows = MakeKeyNameRows();
// Together with the ascending order this keeps each row's code inside nameOfCode.
static_assert(kKeyNameRows.back().code == kKeyCodeCount - 1, "the last joystick button is the last key code");

// --- The lookup tables ---

struct KeyNameTables
{
    // Codes without a row, such as 37, keep an empty view.
    std::array<std::string_view, kKeyCodeCount> nameOfCode{};
    std::vector<std::pair<std::string_view, int>> codeOfName;  // ascending name
};

KeyNameTables* s_Tables = nullptr;
}  // namespace

std::span<const KeyNameRow> GetKeyNameRows()
{
    return kKeyNameRows;
}

void BuildKeyNameTables()
{
    if (s_Tables)
        return;
    s_Tables = new KeyNameTables();
    s_Tables->codeOfName.reserve(kKeyNameRows.size());
    // Iterates by reference because the views must point into kKeyNameRows; views into a copied
    // row would dangle.
    for (const KeyNameRow& row : kKeyNameRows)
    {
        s_Tables->nameOfCode[size_t(row.code)] = row.name;
        s_Tables->codeOfName.emplace_back(row.name, row.code);
    }
    // StringToKeyCode searches by bisection and depends on this order.
    std::sort(s_Tables->codeOfName.begin(), s_Tables->codeOfName.end());
}

void ReleaseKeyNameTables()
{
    delete s_Tables;
    // Nulling the pointer makes lookups answer empty again and lets BuildKeyNameTables run anew.
    s_Tables = nullptr;
}

int StringToKeyCode(std::string_view name)
{
    if (!s_Tables || name.empty())
        return 0;
    const auto& byName = s_Tables->codeOfName;
    auto found = std::lower_bound(byName.begin(), byName.end(), name,
                                  [](const std::pair<std::string_view, int>& entry, std::string_view key) {
                                      return entry.first < key;
                                  });
    // The search yields the first name not below the key, so equality must still be checked:
    // "mouse" stops at "mouse 0" and answers 0.
    return found != byName.end() && found->first == name ? found->second : 0;
}

std::string_view KeyCodeToString(int code)
{
    if (!s_Tables || code < 0 || code >= kKeyCodeCount)
        return {};
    return s_Tables->nameOfCode[size_t(code)];
}
