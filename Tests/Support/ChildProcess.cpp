/*
 * Starts a program directly, waits for it to end and hands back its exit code or signal with what
 * it printed. Both output streams go to files in the scratch folder, which are read once the wait
 * is over and then deleted. The file names are fixed, so runs that overlap need separate scratch
 * folders.
 */
#include "Tests/Support/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

extern char** environ;

namespace
{
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Compares only the names: for the assignment "PATH=/x" length is 4, so the entry "PATH=/bin"
// matches, while "PATHEXT=1" fails on the character after the name. An assignment without '='
// counts as a name in full.
bool SameName(const char* entry, const std::string& assignment)
{
    const size_t equals = assignment.find('=');
    const size_t length = equals == std::string::npos ? assignment.size() : equals;
    return std::strncmp(entry, assignment.c_str(), length) == 0 && entry[length] == '=';
}
}  // namespace

ChildRun RunChild(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& scratchFolder, const std::vector<std::string>& extraEnvironment)
{
    const std::string outPath = scratchFolder + "/child-stdout.txt";
    const std::string errPath = scratchFolder + "/child-stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A file takes any amount of output without blocking the child, so the parent can wait first
    // and read later. O_TRUNC drops text left by an earlier run.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::vector<char*> environment;
    // An inherited entry that extraEnvironment replaces is left out rather than followed by a
    // second one, since a lookup could find the old value first.
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        bool replaced = false;
        for (const std::string& extra : extraEnvironment)
            replaced = replaced || SameName(*entry, extra);
        if (!replaced)
            environment.push_back(*entry);
    }
    for (const std::string& extra : extraEnvironment)
        environment.push_back(const_cast<char*>(extra.c_str()));
    environment.push_back(nullptr);

    ChildRun run;
    pid_t pid = 0;
    // posix_spawn returns an error number, 0 on success, and takes program as a path without
    // searching PATH. On failure the run keeps exitCode -1 and termSignal 0.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environment.data()) == 0)
    {
        int status = 0;
        // A signal to this process (a managed runtime stopping its threads
        // for a collection, say) interrupts the wait, not the child.
        pid_t waited = 0;
        do
            waited = waitpid(pid, &status, 0);
        while (waited < 0 && errno == EINTR);
        if (waited == pid)
        {
            if (WIFEXITED(status))
                run.exitCode = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                run.termSignal = WTERMSIG(status);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = ReadWhole(outPath);
    run.err = ReadWhole(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return run;
}

std::string Sha1sumOfFile(const std::string& path, const std::string& scratchFolder)
{
    const ChildRun run = RunChild("/usr/bin/sha1sum", {path}, scratchFolder);
    // sha1sum prints the digest ahead of the file name, so the first 40 characters are the digits.
    if (run.exitCode != 0 || run.out.size() < 40)
        return "sha1sum failed";
    return run.out.substr(0, 40);
}
