#pragma once
// A bundle folder for the launch-view and view-controller tests: a scratch
// folder that the application's folders all point at, with its own
// settings file and images. Everything the launch views keep per process
// (settings, splash, indicator, hooks, screens, host configuration) is
// reset before and after.
#include <string>
#include <string_view>

#include "Runtime/Core/Files/ApplicationFolders.h"
#include "Tests/Support/ScratchFolder.h"

class ScratchBundleProvider final : public ApplicationFolderProvider
{
public:
    explicit ScratchBundleProvider(std::string folder) : m_Folder(std::move(folder)) {}
    std::string GetBundlePath() override { return m_Folder; }
    std::string GetDocumentsDirectory() override { return m_Folder; }
    std::string GetLibraryDirectory() override { return m_Folder; }
    std::string GetCachesDirectory() override { return m_Folder; }

private:
    std::string m_Folder;
};

class ScratchBundle
{
public:
    ScratchBundle();
    ~ScratchBundle();
    ScratchBundle(const ScratchBundle&) = delete;
    ScratchBundle& operator=(const ScratchBundle&) = delete;

    const std::string& Path() const { return m_Folder.Path(); }
    /// Writes the bundle's settings file and forgets the settings read so far.
    void WriteInfo(std::string_view json);
    /// Writes a file (an image) into the bundle; returns its path.
    std::string WriteFile(std::string_view name, std::string_view contents = "png");

private:
    static void ResetLaunchState();

    ScratchFolder m_Folder;
    ScratchBundleProvider m_Provider;
    ApplicationFolderProvider* m_Previous = nullptr;
};

/// The host pretends to be a pad or a phone with this main screen.
void SetHostDevice(bool pad, float widthPoints, float heightPoints, float scale, const char* systemVersion = "7.0");
