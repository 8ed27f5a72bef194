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

// The console stream goes to /dev/null, so the benchmark measures the
// formatting and dispatch, not the terminal.
class NullConsole
{
public:
    NullConsole() : m_Stream(fopen("/dev/null", "w")) { SetConsoleStream(m_Stream); }
    ~NullConsole()
    {
        SetConsoleStream(nullptr);
        if (m_Stream)
            fclose(m_Stream);
    }

private:
    FILE* m_Stream;
};

void LogFormatVorna(benchmark::State& state)
{
    NullConsole console;
    for (auto _ : state)
        ReportLogMessage(kMessage, 0, kFile, kLine, kLogModeError, 0, 0);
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
