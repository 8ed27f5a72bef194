// What the registrar hands the runtime: every row of every binding table, in
// Runtime/Bindings and in the subsystems' ScriptBindings folders, once; and
// nothing that the engine assembly does not declare, as the runtime's own
// reflection reads it from the built VornaEngine.dll.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>


#include "Runtime/Bindings/BindingRegistrar.h"
#include "Runtime/Mono/ManagedHeapLiveness.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Shaders/ScriptBindings/ShadersInternalCalls.h"
#include "Tests/Runtime/Bindings/BindingTestSupport.h"
#include "Tests/Runtime/Mono/InternalCallNames.h"
#include "Tests/Support/LogCapture.h"

using namespace binding_test;

namespace
{
/// The registration names of every table, as the generator reads the tables.
std::multiset<std::string> NamesOfTheTables()
{
    // A multiset, so that a name listed twice by the generator stays visible as a count of 2 when
    // the two sides are compared.
    std::multiset<std::string> names;
    const std::string command = std::string(VORNA_PYTHON) + " " + VORNA_BINDING_GENERATOR + " --names";
    FILE* pipe = popen(command.c_str(), "r");
    // An empty set stands for a generator that could not be started; the test asserts that the set
    // is not empty before it compares anything.
    if (!pipe)
        return names;
    // Each read takes at most 511 characters, so a name has to be shorter than that to arrive in
    // one piece.
    char line[512];
    while (std::fgets(line, sizeof(line), pipe))
    {
        std::string name(line);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
            name.pop_back();
        names.insert(name);
    }
    // A non-zero exit status fails the test with the command line, so partial output from a failed
    // generator is not taken for the full list.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

std::multiset<std::string> RegisteredNames()
{
    std::multiset<std::string> names;
    for (const InternalCallTable* table : GetInternalCallTables())
        for (const InternalCallEntry& entry : table->entries)
        {
            // A row may carry a name and still have no handler; that would not show in the name
            // sets, so it is checked here for each row.
            EXPECT_NE(entry.handler, nullptr) << entry.name;
            names.insert(entry.name);
        }
    return names;
}

struct Added
{
    std::string name;
    const void* handler;
};
std::vector<Added> s_Added;

// Takes the place of the runtime's own registration function. It is a plain function without a
// context argument, so it collects into the file-wide list, which the test clears first.
void Record(const char* name, const void* handler)
{
    s_Added.push_back({name, handler});
}
}  // namespace

TEST(BindingRegistration, EveryTableRowAndEveryExternOfTheEngineAssemblyHasExactlyOneHandler)
{
    const std::multiset<std::string> registered = RegisteredNames();
    const std::multiset<std::string> tables = NamesOfTheTables();
    ASSERT_FALSE(tables.empty());
    for (const std::string& name : registered)
        EXPECT_EQ(registered.count(name), 1u) << name << " has more than one handler";
    EXPECT_EQ(registered, tables) << "the registered set is the union of the tables";

    // Image 0 is the engine assembly, the first name given to the manager in the test environment.
    std::set<std::string> declared = mono_test::InternalCallsOf(Manager().GetScriptImages()[0]);
    // The managed runtime's own library registers the liveness walker's call.
    EXPECT_EQ(declared.erase(kLivenessReportInternalCall), 1u);
    for (const std::string& name : declared)
        EXPECT_EQ(registered.count(name), 1u) << name << " is declared but has no handler";
    for (const std::string& name : registered)
        EXPECT_TRUE(declared.count(name)) << name << " has a handler but no managed declaration";
    // The loops above check both directions by name; equal sizes also rule out a duplicate, which
    // the multiset counts and the set does not.
    EXPECT_EQ(declared.size(), registered.size());
    std::printf("[ registered ] %zu internal calls from %zu tables\n", registered.size(),
                GetInternalCallTables().size());
    RecordProperty("registeredInternalCalls", int(registered.size()));

    // A library whose tables are handed over again adds nothing.
    const size_t tableCount = GetInternalCallTables().size();
    // The environment already handed these tables over at start-up, so this is the second time and
    // the number of tables must stay the same.
    AddShadersInternalCalls();
    EXPECT_EQ(GetInternalCallTables().size(), tableCount);
}

TEST(BindingRegistration, ANameInTwoTablesIsAnErrorNamingBothAndTheFirstHandlerStays)
{
    // Only the addresses matter: three distinct pointers stand for handlers and are never called.
    int first = 0, second = 0, other = 0;
    const InternalCallEntry shaders[] = {{"VornaEngine.Probe::get_value", &first}};
    const InternalCallEntry materials[] = {{"VornaEngine.Probe::Other", &other},
                                           {"VornaEngine.Probe::get_value", &second}};
    const InternalCallTable tableA{"Runtime/Shaders/ScriptBindings/A.table", shaders};
    const InternalCallTable tableB{"Runtime/IMGUI/ScriptBindings/B.table", materials};
    const InternalCallTable* tables[] = {&tableA, &tableB};
    s_Added.clear();
    LogCapture log;
    // Three rows go in and 2 come out: get_value from the first table and Other from the second
    // are added, then the second get_value is skipped.
    EXPECT_EQ(RegisterInternalCallTables(tables, &Record), 2u);
    ASSERT_EQ(s_Added.size(), 2u);
    EXPECT_EQ(s_Added[0].name, "VornaEngine.Probe::get_value");
    EXPECT_EQ(s_Added[0].handler, &first) << "the first table's handler is the one registered";
    EXPECT_EQ(s_Added[1].handler, &other);
    const std::vector<LogCapture::Entry> entries = log.Entries();
    // Exactly one message for one clash, so the row that was registered from the second table must
    // not be reported.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message,
              "The internal call VornaEngine.Probe::get_value is in two binding tables, "
              "Runtime/Shaders/ScriptBindings/A.table and Runtime/IMGUI/ScriptBindings/B.table; the second is not "
              "registered");
    EXPECT_EQ(entries[0].type, LogType_Error);
}
