/*
 * Checks how flags and their values are looked up in the command line that SetupCommandLine
 * installs for the whole process. Most tests install theirs through CommandLineScope, whose
 * destructor puts back an empty one so that no arguments leak into the next test. The copy test
 * calls SetupCommandLine directly and therefore clears up by itself.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "Runtime/Core/Files/CommandLine.h"

namespace
{
/// Installs a command line for one scope, then an empty one.
class CommandLineScope
{
public:
    CommandLineScope(std::initializer_list<const char*> arguments) : m_Arguments(arguments)
    {
        SetupCommandLine(int(m_Arguments.size()), m_Arguments.data());
    }
    ~CommandLineScope() { SetupCommandLine(0, nullptr); }

private:
    // Holds pointers, not text; the tests pass string literals, which live as long as the program.
    std::vector<const char*> m_Arguments;
};

using Values = std::vector<std::string>;

TEST(CommandLine, FlagsMatchInAnyLetterCaseAndNeedTheDash)
{
    struct Case
    {
        // Aggregate initialisation keeps each list's backing array alive as long as the cases
        // array, so the loop can still walk it.
        std::initializer_list<const char*> arguments;
        bool batchMode;
        bool automated;
    };
    const Case cases[] = {
        {{"player"}, false, false},
        {{"player", "-batchmode"}, true, false},
        {{"player", "-BatchMode"}, true, false},
        {{"player", "batchmode"}, false, false},
        {{"player", "--batchmode"}, false, false},
        {{"player", "-batchmodex"}, false, false},
        {{"player", "-AUTOMATED"}, false, true},
        {{"player", "-x", "-automated", "-batchMODE"}, true, true},
        {{"-batchmode"}, false, false},  // the program's own name is not an argument
    };
    for (const Case& c : cases)
    {
        std::string trace;
        for (const char* argument : c.arguments)
            trace += std::string(argument) + " ";
        SCOPED_TRACE(trace);
        CommandLineScope scope(c.arguments);
        EXPECT_EQ(IsBatchMode(), c.batchMode);
        EXPECT_EQ(HasCommandLineArgument("batchmode"), c.batchMode);
        EXPECT_EQ(IsAutomated(), c.automated);
        EXPECT_EQ(IsInteractiveSession(), !c.batchMode && !c.automated);
    }
    // Each pass destroyed its scope, so an empty command line is installed here and neither flag
    // is set.
    EXPECT_TRUE(IsInteractiveSession());
}

TEST(CommandLine, ValuesRunUpToTheNextDashArgument)
{
    // Here "-log" collects "a" and "b" and stops at "-x". The later "-LOG" also matches the name,
    // but its value is not added.
    CommandLineScope scope({"player", "-log", "a", "b", "-x", "c", "-LOG", "later", "-empty"});
    EXPECT_EQ(GetCommandLineArgumentValues("log"), (Values{"a", "b"}));  // the first flag wins
    EXPECT_EQ(GetCommandLineArgumentValue("log"), "a");
    EXPECT_EQ(GetCommandLineArgumentValues("x"), (Values{"c"}));
    EXPECT_EQ(GetCommandLineArgumentValues("empty"), Values{});
    EXPECT_EQ(GetCommandLineArgumentValue("empty"), "");
    EXPECT_EQ(GetCommandLineArgumentValues("missing"), Values{});
    EXPECT_EQ(GetCommandLineArgumentValue("missing"), "");
}

TEST(CommandLine, DoubleDashFlagsAreFoundByADashedName)
{
    CommandLineScope scope({"player", "--data", "/srv/game", "--frames", "3"});
    EXPECT_TRUE(HasCommandLineArgument("-data"));
    // The name is compared with what follows the first dash: "--data" leaves "-data", which
    // differs from "data".
    EXPECT_FALSE(HasCommandLineArgument("data"));
    EXPECT_EQ(GetCommandLineArgumentValue("-data"), "/srv/game");
    EXPECT_EQ(GetCommandLineArgumentValue("-frames"), "3");
}

TEST(CommandLine, StoresACopyOfTheArguments)
{
    std::string flag = "-log";
    std::string value = "file.txt";
    const char* arguments[] = {"player", flag.c_str(), value.c_str()};
    SetupCommandLine(3, arguments);
    // Overwriting both strings would change the result if only the pointers had been kept.
    flag = "-changed";
    value = "other";
    EXPECT_EQ(GetCommandLineArgumentValue("log"), "file.txt");
    SetupCommandLine(0, nullptr);
    EXPECT_FALSE(HasCommandLineArgument("log"));
}
}  // namespace
