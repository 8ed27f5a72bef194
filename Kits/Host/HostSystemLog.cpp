/*
 * Appends messages to a file, one escaped line each, with one mutex around the file handle and its
 * path. Open replaces any earlier file, and a failed Open leaves the log closed. Until an Open
 * succeeds, and again after Close, writes are dropped without an error.
 */
#include "Kits/Host/HostSystemLog.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Kits/Host/HostMessages.h"

namespace
{
std::string CannotOpen(const std::string& path, const std::string& reason)
{
    // The first call only measures the text, the second fills it. The size excludes the
    // terminator, hence the + 1 below.
    const int length = std::snprintf(nullptr, 0, kHostSystemLogCannotOpen, path.c_str(), reason.c_str());
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0)
        std::snprintf(text.data(), text.size() + 1, kHostSystemLogCannotOpen, path.c_str(), reason.c_str());
    return text;
}
}  // namespace

HostSystemLog::~HostSystemLog()
{
    Close();
}

bool HostSystemLog::Open(const std::string& folder, std::string& outError, const std::string& fileName)
{
    std::scoped_lock lock(m_Mutex);
    // The old file is closed before the new one is tried, so a failure does not fall back to it.
    if (m_File)
    {
        std::fclose(m_File);
        m_File = nullptr;
        m_Path.clear();
    }
    const std::string path = (std::filesystem::path(folder) / fileName).string();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
    {
        outError = CannotOpen(path, error.message());
        return false;
    }
    // "a" puts each write at the end of the file and keeps earlier runs' lines; "e" closes the
    // file in programs started through exec.
    m_File = std::fopen(path.c_str(), "ae");
    if (!m_File)
    {
        outError = CannotOpen(path, std::strerror(errno));
        return false;
    }
    m_Path = path;
    outError.clear();
    return true;
}

void HostSystemLog::Close()
{
    std::scoped_lock lock(m_Mutex);
    if (m_File)
        std::fclose(m_File);
    m_File = nullptr;
    m_Path.clear();
}

bool HostSystemLog::IsOpen()
{
    std::scoped_lock lock(m_Mutex);
    return m_File != nullptr;
}

std::string HostSystemLog::GetPath()
{
    std::scoped_lock lock(m_Mutex);
    return m_Path;
}

std::string HostSystemLog::EscapeLine(std::string_view message)
{
    // Removes every trailing break, so "done\r\n\n" becomes "done". A carriage return inside the
    // message is kept as it is.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.remove_suffix(1);
    std::string line;
    line.reserve(message.size());
    for (char c : message)
    {
        // Backslashes are doubled so that a real line break and a typed backslash followed by n
        // stay different in the file.
        if (c == '\n')
            line += "\\n";
        else if (c == '\\')
            line += "\\\\";
        else
            line += c;
    }
    return line;
}

void HostSystemLog::Write(std::string_view message)
{
    // Escaped before locking, to keep the lock short. The break is part of the same string, so
    // line and break go out in one write.
    const std::string line = EscapeLine(message) + '\n';
    std::scoped_lock lock(m_Mutex);
    if (!m_File)
        return;
    std::fwrite(line.data(), 1, line.size(), m_File);
    // Flushed per message, so lines already written are not left in the process's buffer if it
    // ends abruptly.
    std::fflush(m_File);
}

HostSystemLog& HostDefaultSystemLog()
{
    static HostSystemLog s_Log;
    return s_Log;
}
