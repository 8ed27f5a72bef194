#pragma once
// The application, time, web and log binding tests: the entry points of
// AppFixtures.AppCalls, a fixture with the player's global managers in
// their slots, and a recorder of the log entries with their mode bits.
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Core/Files/ApplicationFolders.h"
#include "Tests/Runtime/Bindings/BindingTestSupport.h"
#include "Tests/Support/FakeClock.h"
#include "Tests/Support/ScratchFolder.h"

class BuildSettings;
class InputManager;
class PlayerSettings;
class TimeManager;

namespace app_test
{
/// A static method of AppFixtures.AppCalls, run on this thread; a managed
/// exception fails the test.
MonoObject* AppCall(const char* method, std::initializer_list<void*> arguments = {});
/// The same, as text ("<null>" for a null result).
std::string AppText(const char* method, std::initializer_list<void*> arguments = {});
float AsFloat(MonoObject* boxed);

/// Every entry reported while it lives, with what the console shows of it
/// left out: message, file, line, mode and context.
class LogRecorder
{
public:
    struct Entry
    {
        std::string message;
        std::string file;
        int line;
        int mode;
        int context;
    };
    LogRecorder();
    ~LogRecorder();
    std::vector<Entry> Entries() const;
    int Count(const std::string& message) const;
};

/// Folders below a scratch folder: bundle "<root>/App", documents
/// "<root>/Documents", caches "<root>/Caches"; unavailable ones answer "".
class ScratchFolders : public ApplicationFolderProvider
{
public:
    std::string GetBundlePath() override { return root.Join("App"); }
    std::string GetDocumentsDirectory() override { return available ? root.Join("Documents") : std::string(); }
    std::string GetLibraryDirectory() override { return available ? root.Join("Library") : std::string(); }
    std::string GetCachesDirectory() override { return available ? root.Join("Caches") : std::string(); }
    ScratchFolder root;
    bool available = true;
};

/// The binding fixture with a time manager, an input manager, build
/// settings and player settings in their slots, the fake clock, scratch
/// folders, empty preferences and the default host configuration.
class AppBindingTest : public binding_test::BindingTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    /// Build settings listing these scenes; a data file is written for each,
    /// so that the level resolves.
    void SetLevels(const std::vector<std::string>& scenePaths);

    std::unique_ptr<FakeClock> clock;
    ScratchFolders folders;
    TimeManager* time = nullptr;
    InputManager* input = nullptr;
    BuildSettings* build = nullptr;
    PlayerSettings* player = nullptr;

private:
    ApplicationFolderProvider* m_PreviousFolders = nullptr;
};
}  // namespace app_test
