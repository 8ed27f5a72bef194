/*
 * Wraps a C stream and keeps the byte offset it has reached, so sequential reads and writes skip
 * the seek. Read and Write both go through MoveTo, which seeks when the offset differs or is
 * unknown and otherwise lets PrepareFor handle a change of direction. WriteAtPosition calls
 * PrepareFor alone. Open must succeed first, as the transfer methods log an error and give up
 * without a handle.
 */
#include "Runtime/Core/Files/File.h"

#include <iterator>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Time/Clock.h"

namespace
{
constexpr const char* kOpenModeTexts[] = {"rb", "wb", "r+b", "ab"};
static_assert(std::size(kOpenModeTexts) == size_t(kFileOpenModeCount), "one text per open mode");

static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit for files over 2 GiB");

constexpr int kRetryAttempts = 5;
constexpr double kRetryDelaySeconds = 0.2;
}  // namespace

const char* GetFileOpenModeText(int mode)
{
    if (mode < 0 || mode >= kFileOpenModeCount)
        return nullptr;
    return kOpenModeTexts[mode];
}

File::~File()
{
    if (m_Handle)
        Close();
}

bool File::Open(const std::string& path, int mode, int behaviour)
{
    Close();
    m_Path = path;

    const char* modeText = GetFileOpenModeText(mode);
    const std::string absolutePath = MakeAbsolutePath(path);
    // An invalid mode can never succeed, so it gets one pass and no sleeping even with the retry
    // bit.
    const int attempts = (behaviour & kFileOpenRetry) && modeText ? kRetryAttempts : 1;
    for (int attempt = 1; attempt <= attempts; ++attempt)
    {
        if (modeText)
            m_Handle = fopen(absolutePath.c_str(), modeText);
        if (m_Handle)
        {
            m_Position = 0;
            // Appending starts at the end: for a 100-byte file m_Position becomes 100, not 0.
            if (mode == kFileAppend && fseeko(m_Handle, 0, SEEK_END) == 0)
                m_Position = ftello(m_Handle);
            return true;
        }
        if (attempt < attempts)
            GetClock().Sleep(kRetryDelaySeconds);
    }

    if (!(behaviour & kFileOpenSilent))
        LogError(std::string(kFailedToOpenFileAtPath) + path);
    return false;
}

bool File::Close()
{
    if (m_Handle)
    {
        // fclose flushes buffered data, so a write error may first show here. The stream is gone
        // even on failure, hence the handle is dropped either way.
        if (fclose(m_Handle) != 0)
            LogError(std::string(kClosingFile) + m_Path);
        m_Handle = nullptr;
    }
    m_Path.clear();
    m_LastOperation = LastOperation::None;
    return true;
}

bool File::MoveTo(int64_t offset, LastOperation operation)
{
    // A position of -1 means "unknown", so even an offset of -1 must seek (and
    // fail) rather than use the stream wherever it happens to be.
    if (offset != m_Position || m_Position < 0)
    {
        // The seek below also satisfies the C rule for switching between reading and writing, so
        // PrepareFor isn't needed on this path.
        m_LastOperation = operation;
        if (fseeko(m_Handle, off_t(offset), SEEK_SET) != 0)
        {
            m_Position = -1;
            return false;
        }
        m_Position = offset;
        return true;
    }
    if (!PrepareFor(operation))
    {
        m_Position = -1;
        return false;
    }
    return true;
}

bool File::PrepareFor(LastOperation operation)
{
    // A fresh stream (None) may go either way. After Read(0, buffer, 100) returns 100, Write(100,
    // ...) passes MoveTo's offset test and relies on this zero-length seek.
    const bool switching = m_LastOperation != LastOperation::None && m_LastOperation != operation;
    m_LastOperation = operation;
    return !switching || fseeko(m_Handle, 0, SEEK_CUR) == 0;
}

size_t File::Read(int64_t offset, void* buffer, size_t count)
{
    if (!m_Handle)
    {
        LogError(kReadingFailedFileNotOpened);
        return 0;
    }
    if (!MoveTo(offset, LastOperation::Read))
        return 0;
    if (count == 0)
        return 0;

    const size_t bytesRead = fread(buffer, 1, count, m_Handle);
    // ferror has to be asked before clearerr below wipes the flag that separates an I/O error from
    // end of file.
    const bool failed = bytesRead != count && ferror(m_Handle);
    // Clear end-of-file as well, so a later read sees data appended meanwhile.
    if (bytesRead != count)
        clearerr(m_Handle);
    if (failed)
    {
        m_Position = -1;
        return 0;
    }
    m_Position += int64_t(bytesRead);
    return bytesRead;
}

bool File::Write(int64_t offset, const void* data, size_t count)
{
    if (!m_Handle)
    {
        LogError(kWritingFailedFileNotOpened);
        return false;
    }
    if (!MoveTo(offset, LastOperation::Write))
        return false;
    if (count == 0)
        return true;

    if (fwrite(data, 1, count, m_Handle) != count)
    {
        clearerr(m_Handle);
        m_Position = -1;
        return false;
    }
    m_Position += int64_t(count);
    return true;
}

bool File::WriteAtPosition(const void* data, size_t count)
{
    if (!m_Handle)
    {
        LogError(kWritingFailedFileNotOpened);
        return false;
    }
    if (!PrepareFor(LastOperation::Write))
        return false;
    if (count == 0)
        return true;

    if (fwrite(data, 1, count, m_Handle) != count)
    {
        clearerr(m_Handle);
        return false;
    }
    // An unknown position stays unknown; adding 10 to -1 would give 9, a believable but false
    // offset.
    if (m_Position >= 0)
        m_Position += int64_t(count);
    return true;
}
