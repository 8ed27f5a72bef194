/*
 * Sets up one managed world for the whole test process and gives the tests access to it.
 * MonoEnvironment fills a scratch folder with assemblies, starts the object model and then the
 * runtime, and loads the assemblies through a MonoManager, keeping what was printed. The functions
 * of mono_test read that shared state and find or call managed methods in the loaded images. A
 * child run skips the set-up, so that a test can start a runtime of its own, and must not use the
 * functions that need the shared state.
 */
#include "Tests/Runtime/Mono/MonoTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/object.h>

#include "Runtime/Bindings/BindingRegistrar.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/IMGUI/GUIStyleScripting.h"
#include "Runtime/IMGUI/ScriptBindings/IMGUIInternalCalls.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoClassBindings.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Player/PlayerClassBindings.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Support/FakeClock.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
/// Each reading is 1.25 s after the one before.
class SteppingClock : public FakeClock
{
public:
    // Hands out the time before the step, so two readings in a row differ by exactly 1.25 s. Times
    // printed during the load are then the same in every run.
    uint64_t NowNanoseconds() override
    {
        const uint64_t now = FakeClock::NowNanoseconds();
        Advance(1.25);
        return now;
    }
};

// What the set-up leaves for the tests. The pointer to it is null before SetUp, after TearDown and
// in a child run, and the accessors below do not check for that.
struct World
{
    std::unique_ptr<ScratchFolder> data;
    MonoManager* manager = nullptr;
    std::string startConsole;
    std::string loadConsole;
    std::vector<LogCapture::Entry> loadEntries;
};
World* s_World = nullptr;

std::span<const ClassBinding> Bindings()
{
    static const std::vector<ClassBinding> bindings = [] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
        all.push_back(GetBehaviourClassBinding());
        all.push_back(GetDelayedCallManagerClassBinding());
        all.insert(all.end(), GetPlayerClassBindings().begin(), GetPlayerClassBindings().end());
        all.insert(all.end(), GetMonoClassBindings().begin(), GetMonoClassBindings().end());
        all.push_back(BindClass<mono_test::StandInCollider>());
        all.push_back(BindClass<mono_test::StandInBoxCollider>());
        return all;
    }();
    return bindings;
}

void Copy(const char* fixture, const std::string& target)
{
    std::filesystem::copy_file(std::string(VORNA_MANAGED_FIXTURES) + "/" + fixture, target,
                               std::filesystem::copy_options::overwrite_existing);
}

class MonoEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        // The child has no world and no runtime yet: its test has to make the first start itself.
        if (mono_test::IsChildRun())
            return;
        s_World = new World;
        s_World->data = std::make_unique<ScratchFolder>();
        const std::string managed = s_World->data->Join("Managed");
        std::filesystem::create_directories(managed);
        Copy("VornaEngine.dll", managed + "/VornaEngine.dll");
        // The same assembly under a second file name, listed ahead of the real one, so the load
        // meets it twice.
        Copy("GameScripts.dll", managed + "/Skipped.dll");
        Copy("GameScripts.dll", managed + "/GameScripts.dll");
        Copy("Module.netmodule", managed + "/Module.dll");
        // Begins like an image but is none, to give the load a file that it cannot open.
        s_World->data->WriteFile("Managed/Broken.dll", "MZ this is no image at all");
        SetCurrentDirectory(s_World->data->Path());

        StartTestObjectModel(Bindings());
        // What start-up runs once the global managers are in, for the one
        // class here whose set-up lives there.
        GetMonoBehaviourClassBinding().postInitialize();
        // The script fields of GUI styles and rect offsets make their records.
        AddIMGUIInternalCalls();
        InstallEngineInternalCalls();
        InstallGUIStyleScripting();
        {
            LogCapture capture;
            // The start prints its folders, so the capture has to be open before it. A failure
            // ends the set-up here, before a manager is made.
            ASSERT_TRUE(StartManagedRuntime({managed}, managed));
            s_World->startConsole = capture.ConsoleText();
        }

        MonoManager* manager = static_cast<MonoManager*>(CreateObjectFromCode(MonoManager::kClassId, 0, kMemBaseObject, 0));
        ASSERT_NE(manager, nullptr);
        // The order matters: EngineClass takes image 0 and GameClass image 2. "Missing.dll" is
        // never written to the folder, so the load also meets a name without a file.
        manager->GetAssemblyNames() = {"VornaEngine.dll", "Skipped.dll", "GameScripts.dll",
                                       "Missing.dll",     "Broken.dll",  "Module.dll"};
        s_World->manager = manager;
        {
            // Clock and capture last for this block only, so the load alone runs on stepped time
            // and the tests get the normal clock back.
            SteppingClock clock;
            LogCapture capture;
            manager->FinishLoad(0);
            s_World->loadConsole = capture.ConsoleText();
            s_World->loadEntries = capture.Entries();
        }
    }

    void TearDown() override
    {
        if (mono_test::IsChildRun())
            return;
        // Objects go first, while the runtime they refer to still runs, and the runtime goes
        // before the folder its assemblies came from.
        StopTestObjectModel();
        GetMonoBehaviourClassBinding().cleanup();
        ShutdownManagedRuntime();
        ClearCurrentDirectory();
        delete s_World;
        s_World = nullptr;
    }
};

// Registered while the program's static objects are made, so before any test runs. The test
// framework owns the environment and deletes it.
[[maybe_unused]] testing::Environment* const s_Environment = testing::AddGlobalTestEnvironment(new MonoEnvironment);
}  // namespace

namespace mono_test
{
bool IsChildRun()
{
    // Only the presence of the variable counts, not its value.
    return std::getenv(kChildRunVariable) != nullptr;
}

std::string RunChild(const std::string& testName)
{
    // Runs this same program again with a single test. The path has the number of this process
    // because "/proc/self" would mean the process that opens it, which is the shell's side here.
    // Error output is joined to the normal output, so both come back in one text.
    const std::string command = std::string(kChildRunVariable) + "=1 /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_filter=" + testName + " 2>&1";
    std::string output;
    // If the command cannot be started the result is an empty text, and the caller's search in it
    // fails. The child's exit status is not reported.
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[4096];
        while (size_t count = fread(buffer, 1, sizeof(buffer), pipe))
            output.append(buffer, count);
        pclose(pipe);
    }
    return output;
}

const std::string& DataFolder()
{
    return s_World->data->Path();
}

MonoManager& Manager()
{
    return *s_World->manager;
}

const std::string& StartConsole()
{
    return s_World->startConsole;
}

const std::string& LoadConsole()
{
    return s_World->loadConsole;
}

const std::vector<LogCapture::Entry>& LoadEntries()
{
    return s_World->loadEntries;
}

MonoClass* EngineClass(const char* name)
{
    return mono_class_from_name(Manager().GetScriptImages()[0], "VornaEngine", name);
}

MonoClass* GameClass(const char* namespaceName, const char* name)
{
    return mono_class_from_name(Manager().GetScriptImages()[2], namespaceName, name);
}

// Calls a static method, as no instance is passed. The name is matched with any number of
// parameters (-1), so an overloaded name would be ambiguous. Null comes back if the class or
// method is missing, but also from a method that returns nothing.
MonoObject* CallGame(const char* namespaceName, const char* className, const char* method, void** arguments)
{
    MonoClass* klass = GameClass(namespaceName, className);
    EXPECT_NE(klass, nullptr) << className;
    MonoMethod* found = klass ? mono_class_get_method_from_name(klass, method, -1) : nullptr;
    EXPECT_NE(found, nullptr) << method;
    if (!found)
        return nullptr;
    // With this place given, a managed exception is handed back here and reported as a test
    // failure instead of going further up.
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(found, nullptr, arguments, &exception);
    EXPECT_EQ(exception, nullptr) << className << "." << method << " threw";
    return result;
}

MonoImage* BridgeImage()
{
    // Opened on the first call only. A failed open is remembered too, so every later call fails
    // its check again without a new try.
    static MonoImage* image = [] {
        const std::string path = std::string(VORNA_MANAGED_FIXTURES) + "/Bridge.dll";
        MonoAssembly* assembly = mono_domain_assembly_open(mono_domain_get(), path.c_str());
        return assembly ? mono_assembly_get_image(assembly) : nullptr;
    }();
    EXPECT_NE(image, nullptr);
    return image;
}

MonoClass* BridgeClass(const char* name)
{
    MonoImage* image = BridgeImage();
    MonoClass* klass = image ? mono_class_from_name(image, "Bridge", name) : nullptr;
    EXPECT_NE(klass, nullptr) << name;
    return klass;
}

MonoMethod* BridgeMethod(const char* className, const char* method, int parameterCount)
{
    MonoClass* klass = BridgeClass(className);
    MonoMethod* found = klass ? mono_class_get_method_from_name(klass, method, parameterCount) : nullptr;
    EXPECT_NE(found, nullptr) << className << "." << method;
    return found;
}

MonoObject* CallBridge(const char* className, const char* method, void** arguments)
{
    MonoMethod* found = BridgeMethod(className, method);
    if (!found)
        return nullptr;
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(found, nullptr, arguments, &exception);
    EXPECT_EQ(exception, nullptr) << className << "." << method << " threw";
    return result;
}

namespace
{
// The log writer is a plain function pointer and can carry no object, so the list has to be
// reachable from here. That allows one recorder at a time.
std::vector<ExceptionLogRecorder::Entry>* s_Recorded = nullptr;

void RecordException(const char* message, const char* stripped, const char* stack, int errorNumber, const char* file,
                     int line, int mode, int context, int identifier)
{
    s_Recorded->push_back({message, stripped, stack, file, errorNumber, line, mode, context, identifier});
}
}  // namespace

ExceptionLogRecorder::ExceptionLogRecorder()
{
    // The list exists before the writer is set, and the destructor removes the writer before the
    // list, so the writer never meets a null list.
    s_Recorded = new std::vector<Entry>();
    SetScriptingExceptionLogWriterForTesting(&RecordException);
}

ExceptionLogRecorder::~ExceptionLogRecorder()
{
    SetScriptingExceptionLogWriterForTesting(nullptr);
    delete s_Recorded;
    s_Recorded = nullptr;
}

std::vector<ExceptionLogRecorder::Entry> ExceptionLogRecorder::Entries() const
{
    // Returns a copy, which stays valid after the recorder is gone.
    return *s_Recorded;
}

std::string ToUTF8(MonoObject* text)
{
    // Gives a missing string a text of its own, so that it differs from an empty one in a
    // comparison.
    if (!text)
        return "<null>";
    char* utf8 = mono_string_to_utf8(reinterpret_cast<MonoString*>(text));
    std::string result = utf8;
    // The runtime allocated the buffer, so it is freed with the runtime's function, after the text
    // has been copied.
    mono_free(utf8);
    return result;
}
}  // namespace mono_test
