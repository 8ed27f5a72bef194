#pragma once
// A file over C standard I/O that remembers its position, so that reads and
// writes at the position it already has need no seek.
#include <cstddef>
#include <cstdint>
#include <cstdio>  // FILE
#include <string>

/// Open mode indices, as File::Open and OpenFileWithMode take them.
enum FileOpenMode : int
{
    kFileRead = 0,       // "rb"
    kFileWrite = 1,      // "wb", truncates
    kFileReadWrite = 2,  // "r+b"
    kFileAppend = 3,     // "ab"
    kFileOpenModeCount = 4,
};

/// Bits of File::Open's behaviour argument.
enum FileOpenBehaviour : int
{
    kFileOpenSilent = 1,  // no message when the file cannot be opened
    kFileOpenRetry = 2,   // five attempts in all, 0.2 seconds apart
};

/// The C mode text of a mode index; null outside 0..3.
const char* GetFileOpenModeText(int mode);

class File
{
public:
    File() = default;
    /// Closes a stream that is still open.
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    /// Opens path (made absolute against the current directory) with a mode
    /// index and behaviour bits. Closes whatever was open before. With
    /// kFileOpenRetry each failed attempt waits 0.2 s on the process clock.
    bool Open(const std::string& path, int mode, int behaviour = 0);
    /// Always true; a failed close is logged.
    bool Close();

    /// Reads up to count bytes at offset; returns how many arrived (0 at the
    /// end of the file). An I/O error or failed seek returns 0 and sets the
    /// position to -1.
    size_t Read(int64_t offset, void* buffer, size_t count);
    /// Writes all count bytes at offset. A short write or failed seek sets
    /// the position to -1 and returns false.
    bool Write(int64_t offset, const void* data, size_t count);
    /// Writes at the stream's current place without seeking. A short write
    /// returns false and leaves the position.
    bool WriteAtPosition(const void* data, size_t count);

    bool IsOpen() const { return m_Handle != nullptr; }
    /// Byte offset as last known; -1 after a failed seek, read or write.
    int64_t GetPosition() const { return m_Position; }
    /// The path given to Open; empty after Close.
    const std::string& GetPath() const { return m_Path; }

private:
    enum class LastOperation : uint8_t
    {
        None,
        Read,
        Write,
    };
    bool MoveTo(int64_t offset, LastOperation operation);
    bool PrepareFor(LastOperation operation);

    int64_t m_Position = 0;
    std::string m_Path;
    FILE* m_Handle = nullptr;
    // C streams need a seek between a read and a following write (and back);
    // this tracks which one came last.
    LastOperation m_LastOperation = LastOperation::None;
};
