#pragma once
// One Mono runtime for the whole test program (the runtime starts once per
// process): a global environment starts it over a scratch data folder, loads
// the fixture assemblies through a MonoManager as the global settings would,
// and keeps what the start and the load printed and logged.
//
// The data folder's "Managed" holds, by index of "m_AssemblyNames":
//   0 VornaEngine.dll  the engine assembly's test double
//   1 Skipped.dll      a valid assembly that index 1 must never load
//   2 GameScripts.dll  the game's scripts and the tests' entry points
//   3 Missing.dll      no such file: silently left out
//   4 Broken.dll       bytes that are no image
//   5 Module.dll       an image without an assembly manifest
#include <string>
#include <vector>

#include <mono/metadata/object-forward.h>

#include "Runtime/Core/GameObject/Component.h"
#include "Tests/Support/LogCapture.h"

class MonoManager;
typedef struct _MonoImage MonoImage;

namespace mono_test
{
/// The colliders that script message parameters are checked against.
class StandInCollider : public Vorna::Component
{
    VORNA_OBJECT_CLASS(Collider, 56)
public:
    explicit StandInCollider(int label) : Vorna::Component(label) {}
};
class StandInBoxCollider : public StandInCollider
{
    VORNA_OBJECT_CLASS(BoxCollider, 65)
public:
    explicit StandInBoxCollider(int label) : StandInCollider(label) {}
};

/// A child run of this program starts no shared runtime: its one test
/// starts (or fails to start) the runtime itself.
inline constexpr char kChildRunVariable[] = "VORNA_MONO_CHILD_RUN";
bool IsChildRun();
/// Runs one test of this program in a child process; its whole output.
std::string RunChild(const std::string& testName);

const std::string& DataFolder();
MonoManager& Manager();

/// What StartManagedRuntime printed.
const std::string& StartConsole();
/// What the first assembly load printed and logged.
const std::string& LoadConsole();
const std::vector<LogCapture::Entry>& LoadEntries();

/// The fixture's classes.
MonoClass* EngineClass(const char* name);
MonoClass* GameClass(const char* namespaceName, const char* name);
/// A static method of the game assembly called on this thread (exceptions
/// fail the test).
MonoObject* CallGame(const char* namespaceName, const char* className, const char* method, void** arguments);
std::string ToUTF8(MonoObject* text);

/// The bridge fixture (Tests/Fixtures/Managed/Bridge), loaded on first use
/// into the root domain; the scripting manager does not know it.
MonoImage* BridgeImage();
MonoClass* BridgeClass(const char* name);
/// The class's method of that name and parameter count (-1: any).
MonoMethod* BridgeMethod(const char* className, const char* method, int parameterCount = -1);
/// A static method of the bridge fixture called on this thread (exceptions
/// fail the test).
MonoObject* CallBridge(const char* className, const char* method, void** arguments);

/// Every field of each entry that the scripting bridge hands to the log
/// writer as a script exception, while it lives.
class ExceptionLogRecorder
{
public:
    struct Entry
    {
        std::string message, strippedStackTrace, stackTrace, file;
        int errorNumber, line, mode, context, identifier;
    };
    ExceptionLogRecorder();
    ~ExceptionLogRecorder();
    ExceptionLogRecorder(const ExceptionLogRecorder&) = delete;
    ExceptionLogRecorder& operator=(const ExceptionLogRecorder&) = delete;
    std::vector<Entry> Entries() const;
};
}  // namespace mono_test
