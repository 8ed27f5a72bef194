// MonoManager: its serialized form, the assembly mask, the one load of this
// process (its transcript, its images and its failures), a second load, a
// failing engine assembly, and the project folder handed to the managed side.
#include <gtest/gtest.h>

#include <algorithm>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoMessages.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"

namespace
{
/// A second MonoManager for one test; the fixture's manager gets slot 5
/// back afterwards.
class SpareMonoManager
{
public:
    explicit SpareMonoManager(std::vector<std::string> names)
    {
        m_Manager = static_cast<MonoManager*>(CreateObjectFromCode(MonoManager::kClassId, 0, kMemBaseObject, 0));
        m_Manager->GetAssemblyNames() = std::move(names);
    }
    // Destroys first and restores the slot last, so that slot 5 ends up with the fixture's manager
    // whatever the destruction did to it. With two spares alive in one test, the last destructor
    // to run leaves it right as well.
    ~SpareMonoManager()
    {
        DestroySingleObject(m_Manager);
        SetManagerByIndex(kMonoManagerSlot, &mono_test::Manager());
    }
    MonoManager* operator->() { return m_Manager; }
    MonoManager& operator*() { return *m_Manager; }

private:
    MonoManager* m_Manager;
};

/// True when the lines appear in the text in this order.
bool InOrder(const std::string& text, const std::vector<std::string>& lines)
{
    // The search resumes behind each match, so matches cannot overlap and a line listed twice must
    // occur twice. Other text may stand between them: in "a b a" the lines b, a are in order, but
    // b, b are not.
    size_t position = 0;
    for (const std::string& line : lines)
    {
        position = text.find(line, position);
        if (position == std::string::npos)
            return false;
        position += line.size();
    }
    return true;
}
}  // namespace

TEST(MonoManagerTransfer, ScriptsAreASetByInstanceIdThenTheAssemblyNames)
{
    SpareMonoManager manager({"VornaEngine.dll", "", "Game Scripts.dll"});
    // Three distinct ids among five, out of order. The references are written as they stand,
    // repeats included; reading them back as a set sorts them and drops the repeats.
    for (int id : {30, 10, 30, 20, 10})
        manager->GetScripts().push_back(PPtr<MonoScript>::FromInstanceId(id));
    // The parts add up to 92 bytes: 4 + 40 for the references, then 4 for the name count and 20 +
    // 4 + 20 for the names. The 15 characters of VornaEngine.dll are padded to 16, and the empty
    // name is only its length.
    const std::vector<uint8_t> bytes = WriteObject(*manager);

    SpareMonoManager read({});
    // The reader returns how much it consumed, so equality shows that nothing was left over.
    EXPECT_EQ(ReadObject(*read, bytes), bytes.size());
    std::vector<int> ids;
    for (const PPtr<MonoScript>& script : read->GetScripts())
        ids.push_back(script.GetInstanceId());
    EXPECT_EQ(ids, (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(read->GetAssemblyNames(), (std::vector<std::string>{"VornaEngine.dll", "", "Game Scripts.dll"}));
    // A count and five references, then a count and the names padded to 4.
    EXPECT_EQ(bytes.size(), size_t(4 + 5 * 8 + 4 + (4 + 16) + (4 + 0) + (4 + 16)));

    TypeTree tree;
    GenerateTypeTree(*read, tree, 0);
    EXPECT_EQ(tree.m_Type, "MonoManager");
    EXPECT_EQ(tree.m_Version, 2);
    std::vector<std::pair<std::string, std::string>> fields;
    for (const TypeTree& child : tree.m_Children)
        fields.emplace_back(std::string(child.m_Name.c_str()), std::string(child.m_Type.c_str()));
    EXPECT_EQ(fields, (std::vector<std::pair<std::string, std::string>>{{"m_Scripts", "set"},
                                                                        {"m_AssemblyNames", "vector"}}));
    // Walks from m_Scripts to its first child, whose last child describes one element of the set.
    const TypeTree& element = tree.m_Children.front().m_Children.front().m_Children.back();
    EXPECT_EQ(std::string(element.m_Type.c_str()), "PPtr<MonoScript>");
}

TEST(MonoManagerLoading, TheMaskLoadsIndexZeroNeverIndexOneAndOnlyExistingFilesAfter)
{
    // GameScripts.dll shows the special place of index 1: it is refused there and accepted at
    // index 2. Broken.dll is accepted because the mask only asks whether the file exists; its
    // content matters at loading.
    const struct
    {
        std::vector<std::string> names;
        std::vector<bool> mask;
    } cases[] = {
        {{"VornaEngine.dll"}, {true}},
        {{"Missing.dll"}, {true}},  // index 0 is always tried
        {{"VornaEngine.dll", "GameScripts.dll"}, {true, false}},
        {{"VornaEngine.dll", "x", "GameScripts.dll", "Missing.dll", "Broken.dll"}, {true, false, true, false, true}},
        // Nothing outside Managed, and no folder, is ever an assembly.
        {{"a", "b", "../Managed/GameScripts.dll", "/etc/passwd", ".", ""}, {true, false, false, false, false, false}},
    };
    for (const auto& c : cases)
    {
        SpareMonoManager manager(c.names);
        EXPECT_EQ(manager->BuildAssemblyMask(), c.mask) << c.names.size() << " names";
    }
}

TEST(MonoManagerLoading, TheLoadPrintsEachStepAndReportsEachFailingFile)
{
    // The assemblies were loaded once for the process, before this test. Everything below reads
    // the recorded transcript and entries instead of loading again.
    const std::string managed = mono_test::DataFolder() + "/Managed/";
    EXPECT_TRUE(InOrder(mono_test::LoadConsole(),
                        {kBeginReloadAssembly, FormatLogText(kLoadingIntoChildDomain, (managed + "VornaEngine.dll").c_str()),
                         FormatLogText(kLoadingIntoChildDomain, (managed + "GameScripts.dll").c_str()),
                         FormatLogText(kFailedLoadingAssemblyImage, "Managed/Broken.dll"),
                         FormatLogText(kLoadingIntoChildDomain, (managed + "Module.dll").c_str()),
                         FormatLogText(kFailedLoadingAssembly, "Managed/Module.dll"),
                         // The clock of the fixture moves 1.25 s between two readings.
                         "- Completed reload, in  1.250 seconds\n"}))
        << mono_test::LoadConsole();
    // The ordered search above tolerates extra text, so names that must not turn up need checks of
    // their own.
    EXPECT_EQ(mono_test::LoadConsole().find("Skipped.dll"), std::string::npos);
    EXPECT_EQ(mono_test::LoadConsole().find("Missing.dll"), std::string::npos);

    // The common classes' lookups after the load are the scripting
    // manager's tests' subject.
    std::vector<std::string> errors;
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    for (const LogCapture::Entry& entry : mono_test::LoadEntries())
        if (entry.message.rfind("Unable to find method ", 0) != 0)
            errors.push_back(entry.message);
    EXPECT_EQ(errors, (std::vector<std::string>{"Loading script assembly \"Broken.dll\" failed!",
                                                "Loading script assembly \"Module.dll\" failed!"}));

    // There is one slot per assembly name, null where nothing was loaded, so that an image's
    // position remains its assembly index.
    const std::vector<MonoImage*>& images = mono_test::Manager().GetScriptImages();
    ASSERT_EQ(images.size(), 6u);
    const bool loaded[] = {true, false, true, false, false, false};
    for (size_t i = 0; i < images.size(); ++i)
        EXPECT_EQ(images[i] != nullptr, loaded[i]) << "index " << i;
    EXPECT_EQ(mono_test::Manager().GetAssemblyIndexOfImage(images[2]), 2);
    // Null must be turned away explicitly: a plain search of the list would find the empty slot at
    // index 1.
    EXPECT_EQ(mono_test::Manager().GetAssemblyIndexOfImage(nullptr), -1);
}

TEST(MonoManagerLoading, ASecondLoadIsReportedAndReadsNoFileAgain)
{
    MonoManager& manager = mono_test::Manager();
    // A copy, because the reload works on the manager's own list and a reference would compare
    // that list with itself.
    const std::vector<MonoImage*> before = manager.GetScriptImages();
    // Looks up a class that does not exist, to leave a failed lookup in the cache. The count taken
    // next includes it, which lets the end of the test tell a rebuilt cache from an untouched one.
    EXPECT_EQ(manager.GetClassCache().GetClass("Fixture", "NotThere"), nullptr);
    const size_t remembered = manager.GetClassCache().GetCachedNameCount();
    ScriptingClassPtr coroutine = manager.GetCommonClasses().coroutine;

    LogCapture capture;
    // The result is a failure even though the loaded assemblies stay usable, as the comparisons
    // below show.
    EXPECT_EQ(manager.ReloadAssemblies(manager.BuildAssemblyMask()), MonoManager::kReloadAssemblyFailed);
    EXPECT_EQ(capture.Count(kReloadAssemblyTwice), 1);
    // What loaded stays loaded; only the failed files are tried again.
    EXPECT_EQ(capture.ConsoleText().find("VornaEngine.dll into"), std::string::npos);
    EXPECT_EQ(capture.ConsoleText().find("GameScripts.dll into"), std::string::npos);
    EXPECT_NE(capture.ConsoleText().find("Module.dll into"), std::string::npos);
    EXPECT_EQ(manager.GetScriptImages(), before);
    // The caches were emptied and filled again by the common classes alone.
    EXPECT_EQ(manager.GetCommonClasses().coroutine, coroutine);
    EXPECT_EQ(manager.GetClassCache().GetCachedNameCount(), remembered - 1) << "the miss was forgotten";
}

TEST(MonoManagerLoading, AnotherManagerReusesTheLoadedEngineAssemblyAndLoadsNothingElse)
{
    SpareMonoManager manager({"VornaEngine.dll"});
    LogCapture capture;
    EXPECT_EQ(manager->LoadAssemblies(manager->BuildAssemblyMask()), 0);
    ASSERT_EQ(manager->GetScriptImages().size(), 1u);
    // The very same image pointer is expected, so the engine assembly is shared between managers
    // and not loaded a second time.
    EXPECT_EQ(manager->GetScriptImages()[0], mono_test::Manager().GetScriptImages()[0]);
    // An empty console means that not even the line announced for each load was printed.
    EXPECT_EQ(capture.ConsoleText(), "");
}

TEST(MonoManagerLoading, AFailingEngineAssemblyEmptiesTheScriptingStateAndSkipsTheRest)
{
    // The unloadable file takes index 0, the engine assembly's place. GameScripts.dll sits at
    // index 2, where the mask would accept it, so its absence from the console comes from the
    // early stop.
    SpareMonoManager manager({"Broken.dll", "Skipped.dll", "GameScripts.dll"});
    LogCapture capture;
    EXPECT_EQ(manager->ReloadAssemblies(manager->BuildAssemblyMask()), MonoManager::kReloadEngineAssemblyFailed);
    // The list may keep its slots, but none of them may hold an image.
    for (MonoImage* image : manager->GetScriptImages())
        EXPECT_EQ(image, nullptr);
    EXPECT_EQ(manager->GetClassIdTableSize(), 0u);
    EXPECT_EQ(manager->GetCommonClasses().monoBehaviour, nullptr);
    EXPECT_EQ(manager->GetCommonClasses().setProjectFolder, nullptr);
    EXPECT_EQ(capture.Count("Loading script assembly \"Broken.dll\" failed!"), 1);
    // The catcher is looked for even so, and is not there.
    EXPECT_EQ(capture.Count(FormatLogText(kStaticMethodClassNotFound, "RegisterUECatcher", "UnhandledExceptionHandler")), 1);
    // The closing line belongs to a successful reload only.
    EXPECT_EQ(capture.ConsoleText().find("Completed reload"), std::string::npos);
    EXPECT_EQ(capture.ConsoleText().find("GameScripts.dll"), std::string::npos);
}

TEST(MonoManagerLoading, TheProjectFolderIsTheCurrentDirectoryWithASlashOrEmpty)
{
    MonoClass* utility = mono_test::EngineClass("StackTraceUtility");
    MonoClassField* field = mono_class_get_field_from_name(utility, "projectFolder");
    ASSERT_NE(field, nullptr);
    MonoVTable* vtable = mono_class_vtable(mono_domain_get(), utility);
    // Reads the managed static field afresh on each call, because SetupCommonClasses replaces its
    // value in the course of the test.
    auto handedOver = [&] {
        MonoString* text = nullptr;
        mono_field_static_get_value(vtable, field, &text);
        return mono_test::ToUTF8(reinterpret_cast<MonoObject*>(text));
    };
    EXPECT_EQ(handedOver(), mono_test::DataFolder() + "/");

    // Clearing the directory alone does not reach the managed side; the field follows when
    // SetupCommonClasses hands the folder over again.
    ClearCurrentDirectory();
    mono_test::Manager().SetupCommonClasses();
    EXPECT_EQ(handedOver(), "");
    // Puts back both the directory and the managed field, since later tests in this process share
    // them.
    SetCurrentDirectory(mono_test::DataFolder());
    mono_test::Manager().SetupCommonClasses();
    EXPECT_EQ(handedOver(), mono_test::DataFolder() + "/");
}
