/*
 * Sends console text to a memory stream and log entries to a vector. Both live in file-level state
 * because the log callback is a plain function with no object to reach, which is why only one
 * capture can exist at a time. One mutex guards that state.
 */
#include "Tests/Support/LogCapture.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "Runtime/Core/Log/Log.h"

namespace
{
std::mutex s_Lock;
std::vector<LogCapture::Entry>* s_Entries = nullptr;
FILE* s_Stream = nullptr;
char* s_Buffer = nullptr;
size_t s_BufferSize = 0;

void RecordEntry(const char* message, const char*, LogType type)
{
    std::lock_guard<std::mutex> lock(s_Lock);
    if (s_Entries)
        s_Entries->push_back({message ? message : "", type});
}
}  // namespace

LogCapture::LogCapture()
{
    std::lock_guard<std::mutex> lock(s_Lock);
    s_Entries = new std::vector<Entry>();
    s_Stream = open_memstream(&s_Buffer, &s_BufferSize);
    SetConsoleStream(s_Stream);
    SetLogCallback(RecordEntry, true);
}

LogCapture::~LogCapture()
{
    // The callback and the stream are detached before their targets are freed; a callback arriving
    // late finds s_Entries null and records nothing.
    SetLogCallback(nullptr, false);
    SetConsoleStream(nullptr);
    std::lock_guard<std::mutex> lock(s_Lock);
    fclose(s_Stream);
    free(s_Buffer);
    s_Stream = nullptr;
    s_Buffer = nullptr;
    s_BufferSize = 0;
    delete s_Entries;
    s_Entries = nullptr;
}

std::string LogCapture::ConsoleText()
{
    std::lock_guard<std::mutex> lock(s_Lock);
    // open_memstream brings s_Buffer and s_BufferSize up to date only on a flush or close.
    fflush(s_Stream);
    return std::string(s_Buffer, s_BufferSize);
}

std::vector<LogCapture::Entry> LogCapture::Entries()
{
    std::lock_guard<std::mutex> lock(s_Lock);
    return *s_Entries;
}

bool LogCapture::Contains(std::string_view fragment)
{
    // Takes no lock here, because Count locks the same non-recursive mutex.
    return Count(fragment) > 0;
}

int LogCapture::Count(std::string_view fragment)
{
    std::lock_guard<std::mutex> lock(s_Lock);
    int count = 0;
    for (const Entry& entry : *s_Entries)
        count += entry.message.find(fragment) != std::string::npos ? 1 : 0;
    return count;
}

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> lock(s_Lock);
    s_Entries->clear();
    fflush(s_Stream);
    rewind(s_Stream);
    s_BufferSize = 0;
}
