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

#include "Tests/Support/LogCapture.h"

class MonoManager;

namespace mono_test
{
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
}  // namespace mono_test
