// SendMessage.Queue: queuing one script message of three short strings.
// vorna is VornaSendMessage into the process's queue; std is a std::mutex
// and a std::vector push of the same three strings. Both queues are emptied
// outside the timing every 1,024 messages (the engine's by a delivery with
// the console silenced: no object exists, so each message is only reported).
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Platform/ScriptMessageQueue.h"

namespace
{
constexpr int kMessagesBetweenDeliveries = 1024;

int SilentConsole(int, const char*, va_list)
{
    return 0;
}

void BM_SendMessageQueue_vorna(benchmark::State& state)
{
    int queued = 0;
    for (auto _ : state)
    {
        VornaSendMessage("Main Camera", "OnPurchaseFinished", "com.example.fleet.carrier");
        if (++queued == kMessagesBetweenDeliveries)
        {
            state.PauseTiming();
            SetConsolePrintHook(&SilentConsole);
            DeliverQueuedScriptMessages();
            SetConsolePrintHook(nullptr);
            queued = 0;
            state.ResumeTiming();
        }
    }
    SetConsolePrintHook(&SilentConsole);
    DeliverQueuedScriptMessages();
    SetConsolePrintHook(nullptr);
}
BENCHMARK(BM_SendMessageQueue_vorna)->Name("SendMessage.Queue/vorna");

struct StdMessage
{
    std::string objectName;
    std::string methodName;
    std::string text;
};

void BM_SendMessageQueue_std(benchmark::State& state)
{
    std::mutex mutex;
    std::vector<StdMessage> queue;
    int queued = 0;
    for (auto _ : state)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back({"Main Camera", "OnPurchaseFinished", "com.example.fleet.carrier"});
        }
        if (++queued == kMessagesBetweenDeliveries)
        {
            state.PauseTiming();
            queue.clear();
            queued = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_SendMessageQueue_std)->Name("SendMessage.Queue/std");
}  // namespace
