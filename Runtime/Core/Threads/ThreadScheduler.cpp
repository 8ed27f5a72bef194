/*
 * Implements ThreadScheduler with the POSIX scheduling calls, and hands out one shared instance
 * that keeps no state of its own.
 */
#include "Runtime/Core/Threads/ThreadScheduler.h"

#include <sched.h>

namespace
{
class SystemThreadScheduler final : public ThreadScheduler
{
public:
    int GetParameters(pthread_t thread, int& outPolicy, int& outPriority) override
    {
        // Zeroed so that outPriority is a defined value even when the query fails.
        sched_param parameters{};
        const int result = pthread_getschedparam(thread, &outPolicy, &parameters);
        outPriority = parameters.sched_priority;
        return result;
    }

    int SetParameters(pthread_t thread, int policy, int priority) override
    {
        sched_param parameters{};
        parameters.sched_priority = priority;
        // The pthread calls return the error number itself, with 0 for success, rather than
        // setting errno.
        return pthread_setschedparam(thread, policy, &parameters);
    }

    int MinimumPriority(int policy) override { return sched_get_priority_min(policy); }
    int MaximumPriority(int policy) override { return sched_get_priority_max(policy); }
};
}  // namespace

ThreadScheduler& GetSystemThreadScheduler()
{
    // Constructed on the first call, which C++ makes safe when several threads arrive at once.
    static SystemThreadScheduler s_Scheduler;
    return s_Scheduler;
}
