// Log.Format: the cost of one log entry through the engine's entry point,
// against formatting the same console text with snprintf alone.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "Runtime/Core/Log/Log.h"

namespace
{
constexpr const char kMessage[] = "Failed to open file at path: /var/app/Data/level3";
constexpr const char kFile[] = "Runtime/Core/Files/File.cpp";
constexpr int kLine = 127;

// The console stream goes to a memory buffer, rewound before each entry, so
// the benchmark measures formatting and dispatch, not a terminal or a
// write() per flush.
class MemoryConsole
{
public:
    MemoryConsole() : m_Stream(fmemopen(m_Buffer, sizeof m_Buffer, "w")) { SetConsoleStream(m_Stream); }
    ~MemoryConsole()
    {
        SetConsoleStream(nullptr);
        if (m_Stream)
            fclose(m_Stream);
    }
    void Rewind() { rewind(m_Stream); }

private:
    char m_Buffer[4096];
    FILE* m_Stream;
};

void LogFormatVorna(benchmark::State& state)
{
    MemoryConsole console;
    for (auto _ : state)
    {
        console.Rewind();
        ReportLogMessage(kMessage, 0, kFile, kLine, kLogModeError, 0, 0);
    }
    state.SetItemsProcessed(state.iterations());
}

void LogFormatSnprintf(benchmark::State& state)
{
    char buffer[512];
    for (auto _ : state)
    {
        const int length = snprintf(buffer, sizeof buffer, "%s\n \n(Filename: %s Line: %li)\n\n",
                                    kMessage, kFile, long(kLine));
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(buffer);
    }
    state.SetItemsProcessed(state.iterations());
}
}  // namespace

BENCHMARK(LogFormatVorna)->Name("Log.Format/vorna");
BENCHMARK(LogFormatSnprintf)->Name("Log.Format/snprintf");
