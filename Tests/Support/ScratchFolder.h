#pragma once
#include <string>
#include <string_view>

/// A fresh folder under the system's temporary folder, removed with
/// everything in it on destruction. Uses std::filesystem, not the engine's
/// file code, so tests of that code have an independent view of the disk.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return m_Path; }
    /// Path() + "/" + name.
    std::string Join(std::string_view name) const;
    /// Writes a file below the folder (parents must exist); returns its path.
    std::string WriteFile(std::string_view name, std::string_view contents) const;

private:
    std::string m_Path;
};
