#pragma once
// Child runs of the project's programs for tests: no shell, standard output
// and standard error collected through files in a scratch folder.
#include <string>
#include <vector>

struct ChildRun
{
    int exitCode = -1;  // -1 when the child did not exit normally
    int termSignal = 0;  // the signal that ended the child; 0 when it exited
    std::string out;
    std::string err;
};

/// Runs program with arguments and this process's environment, plus the
/// "NAME=value" entries of extraEnvironment (which win over inherited ones).
ChildRun RunChild(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& scratchFolder, const std::vector<std::string>& extraEnvironment = {});

/// coreutils' sha1sum of the file: its 40 hexadecimal digits, or a text
/// saying what failed. The tests' independent SHA-1 oracle.
std::string Sha1sumOfFile(const std::string& path, const std::string& scratchFolder);
