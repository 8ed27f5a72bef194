/*
 * Reads the identifier file in the library folder and returns its text when it passes the UUID
 * check. Otherwise it makes a new UUID, tries to store it through a temporary file, and returns it
 * whether or not that worked. A missing file is replaced silently, a corrupt one with a log line.
 */
#include "Classes/Vorna/DeviceIdentifier.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Files/PathNameUtility.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/Platform/PlatformMessages.h"

namespace
{
constexpr size_t kUuidTextLength = 36;

std::string NewUuidText()
{
    uint8_t bytes[16];
    CreateGUID(bytes);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(kUuidTextLength);
    for (int i = 0; i < 16; ++i)
    {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, the places
        // IsUuidText checks.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 15]);
    }
    return text;
}

enum class StoredIdentifier
{
    Missing,
    Corrupt,
    Valid,
};

/// Reads at most a little more than an identifier, so a huge file in its
/// place costs nothing. A trailing line break (an edited file) is accepted.
StoredIdentifier ReadStoredIdentifier(const std::string& path, std::string& outIdentifier)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    // A file that exists but cannot be opened counts as corrupt, so its replacement is logged.
    if (!file)
        return IsRegularFile(path) ? StoredIdentifier::Corrupt : StoredIdentifier::Missing;
    // 36 characters and a newline make 37 bytes. A longer file fills 38 or 39, still too long once
    // one newline is dropped, and so fails the length check.
    char buffer[kUuidTextLength + 3];
    const size_t count = std::fread(buffer, 1, sizeof(buffer), file);
    std::fclose(file);
    std::string text(buffer, count);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!IsUuidText(text))
        return StoredIdentifier::Corrupt;
    outIdentifier = text;
    return StoredIdentifier::Valid;
}

/// Writes the identifier beside the target and renames it into place, so a
/// crash mid-write never leaves half an identifier behind.
bool StoreIdentifier(const std::string& folder, const std::string& path, const std::string& identifier)
{
    if (!CreateDirectoryRecursive(folder))
        return false;
    // The temporary file shares the target's folder because rename cannot cross file systems.
    // mkstemp overwrites the X's in this string, which then holds the real name for rename and
    // unlink.
    std::string temporary = path + ".XXXXXX";
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0)
        return false;
    bool written = write(descriptor, identifier.data(), identifier.size()) == ssize_t(identifier.size());
    // fsync and close stand left of && so that they run even after a failed write; otherwise the
    // descriptor would leak. Syncing before the rename keeps the final name from pointing at
    // unwritten data.
    written = fsync(descriptor) == 0 && written;
    written = close(descriptor) == 0 && written;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}
}  // namespace

bool IsUuidText(const std::string& text)
{
    if (text.size() != kUuidTextLength)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast matters: isxdigit is undefined for negative values, which a plain char from a
        // damaged file can hold.
        if (hyphenPlace ? text[i] != '-' : !std::isxdigit((unsigned char)text[i]))
            return false;
    }
    return true;
}

std::string LoadOrCreateInstallationIdentifier(const std::string& libraryFolder)
{
    if (libraryFolder.empty())
    {
        LogError(FormatLogText(kDeviceIdentifierNotStored, kNoLibraryFolder));
        return NewUuidText();
    }
    const std::string path = AppendPathName(libraryFolder, kDeviceIdentifierFileName);
    std::string identifier;
    const StoredIdentifier stored = ReadStoredIdentifier(path, identifier);
    if (stored == StoredIdentifier::Valid)
        return identifier;
    if (stored == StoredIdentifier::Corrupt)
        LogError(FormatLogText(kDeviceIdentifierCorrupt, path.c_str()));
    identifier = NewUuidText();
    if (!StoreIdentifier(libraryFolder, path, identifier))
        LogError(FormatLogText(kDeviceIdentifierNotStored, path.c_str()));
    return identifier;
}
