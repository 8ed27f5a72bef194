/*
 * Forks, runs the body in the child and gets its memory growth back over a pipe, while the exit
 * code or signal comes from waitpid. The child resets its peak, notes its current resident size,
 * runs the body, then sends the new peak less that size.
 */
#include "Tests/Support/ForkedRun.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace
{
// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"); -1 when absent.
long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    // The ':' check stops a field from matching a longer name with the same beginning; stol skips
    // the blanks and stops at the unit.
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::stol(line.substr(length + 1));
    return -1;
}

// Writing 5 to clear_refs starts the peak resident size again from the
// current one, so the peak seen afterwards is body's own.
void ResetPeakResidentSize()
{
    if (FILE* file = std::fopen("/proc/self/clear_refs", "w"))
    {
        std::fputs("5", file);
        std::fclose(file);
    }
}
}  // namespace

ForkedRun RunForked(const std::function<int()>& body, int cpuSeconds)
{
    int pipeFds[2];
    ForkedRun run;
    if (pipe(pipeFds) != 0)
        return run;
    const pid_t child = fork();
    if (child == 0)
    {
        close(pipeFds[0]);
        if (cpuSeconds > 0)
        {
            // The soft limit raises SIGXCPU and the hard one, five seconds later, kills: a cap of
            // 10 gives 10 and 15.
            const rlimit limit{rlim_t(cpuSeconds), rlim_t(cpuSeconds) + 5};
            setrlimit(RLIMIT_CPU, &limit);
        }
        ResetPeakResidentSize();
        const long before = StatusKiB("VmRSS");
        const int answer = body();
        const long growth = StatusKiB("VmHWM") - before;
        (void)!write(pipeFds[1], &growth, sizeof growth);
        _exit(answer);
    }
    // With the parent's write end still open, the read below would never see end of file if the
    // child died before writing.
    close(pipeFds[1]);
    if (child < 0)
    {
        close(pipeFds[0]);
        return run;
    }
    long growth = 0;
    if (read(pipeFds[0], &growth, sizeof growth) == ssize_t(sizeof growth))
        run.peakGrowthKiB = growth;
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.termSignal = WTERMSIG(status);
    return run;
}
