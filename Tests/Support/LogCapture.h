#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "Runtime/Core/Log/LogTypes.h"

/// Captures the console and the log for the lifetime of the object: the
/// console stream goes to memory, and a threaded log callback records each
/// entry. Restores both on destruction. Not nestable.
class LogCapture
{
public:
    struct Entry
    {
        std::string message;
        LogType type;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    /// Everything printed on the console so far, byte for byte.
    std::string ConsoleText();
    /// The entries that reached the log callback, in order.
    std::vector<Entry> Entries();
    /// True when some entry's message contains the fragment.
    bool Contains(std::string_view fragment);
    /// How many entries contain the fragment.
    int Count(std::string_view fragment);
    void Clear();
};
