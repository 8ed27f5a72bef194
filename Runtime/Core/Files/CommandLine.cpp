/*
 * Copies the process arguments and answers case-insensitive flag queries from that copy.
 * SetupCommandLine must run first: until then the list is empty, no flag is found and both modes
 * read false. FindFlag reports a missing flag as the list's size, which its callers rely on.
 */
#include "Runtime/Core/Files/CommandLine.h"

#include <utility>

namespace
{
std::vector<std::string> s_Arguments;
bool s_BatchMode = false;
bool s_Automated = false;

bool IsFlag(std::string_view argument, std::string_view name)
{
    // The length test comes first and also keeps front() from being called on an empty argument.
    if (argument.size() != name.size() + 1 || argument.front() != '-')
        return false;
    for (size_t i = 0; i < name.size(); ++i)
    {
        const unsigned char a = static_cast<unsigned char>(argument[i + 1]);
        const unsigned char b = static_cast<unsigned char>(name[i]);
        const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
        if (lower(a) != lower(b))
            return false;
    }
    return true;
}

size_t FindFlag(std::string_view name)
{
    // Starts at 1 because argument 0 is by convention the program's name.
    for (size_t i = 1; i < s_Arguments.size(); ++i)
        if (IsFlag(s_Arguments[i], name))
            return i;
    return s_Arguments.size();
}
}  // namespace

void SetupCommandLine(int argc, const char* const* argv)
{
    s_Arguments.clear();
    for (int i = 0; argv && i < argc; ++i)
        s_Arguments.emplace_back(argv[i] ? argv[i] : "");
    s_BatchMode = HasCommandLineArgument("batchmode");
    s_Automated = HasCommandLineArgument("automated");
}

bool HasCommandLineArgument(std::string_view name)
{
    return FindFlag(name) < s_Arguments.size();
}

std::vector<std::string> GetCommandLineArgumentValues(std::string_view name)
{
    std::vector<std::string> values;
    // A missing flag starts this loop past the end, so the result is empty. For "-data a b
    // -batchmode" the values are a and b; an argument that begins with a dash, even -5, ends the
    // list.
    for (size_t i = FindFlag(name) + 1; i < s_Arguments.size(); ++i)
    {
        if (!s_Arguments[i].empty() && s_Arguments[i].front() == '-')
            break;
        values.push_back(s_Arguments[i]);
    }
    return values;
}

std::string GetCommandLineArgumentValue(std::string_view name)
{
    std::vector<std::string> values = GetCommandLineArgumentValues(name);
    return values.empty() ? std::string() : std::move(values.front());
}

bool IsBatchMode()
{
    return s_BatchMode;
}

bool IsAutomated()
{
    return s_Automated;
}

bool IsInteractiveSession()
{
    return !s_BatchMode && !s_Automated;
}
