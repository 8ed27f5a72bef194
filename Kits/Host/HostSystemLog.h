#pragma once
// HostSystemLog: the platform's system log, as a file. The console hook sends
// every console message here when standard output is not a seekable file, so
// a run whose output went nowhere still leaves its messages behind. Each
// message is one line: line breaks at its end are dropped, and those inside
// it are written as the two characters "\n" (a backslash as "\\"), so a
// reader can split the file at line breaks and undo the escapes.
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

inline constexpr const char* kHostSystemLogFileName = "system.log";

class HostSystemLog
{
public:
    HostSystemLog() = default;
    ~HostSystemLog();
    HostSystemLog(const HostSystemLog&) = delete;
    HostSystemLog& operator=(const HostSystemLog&) = delete;

    /// Opens folder/fileName for appending, creating the folder (and its
    /// parents) and the file as needed; closes any file open before. On
    /// failure returns false with the reason in outError.
    [[nodiscard]] bool Open(const std::string& folder, std::string& outError,
                            const std::string& fileName = kHostSystemLogFileName);
    void Close();
    bool IsOpen();
    /// The open file's path; empty when closed.
    std::string GetPath();

    /// Appends the message as one line and flushes it. Any thread; lines of
    /// concurrent writers never interleave. Dropped when closed.
    void Write(std::string_view message);

    /// The line Write() would write for message, without its line break.
    static std::string EscapeLine(std::string_view message);

private:
    std::mutex m_Mutex;
    std::FILE* m_File = nullptr;
    std::string m_Path;
};

/// The process's system log (closed until someone opens it).
HostSystemLog& HostDefaultSystemLog();
