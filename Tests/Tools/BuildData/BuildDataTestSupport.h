#pragma once
// Child runs of vorna-build-data and vorna-inspect for the builder's tests.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct ChildRun
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

/// Runs the program with the arguments (no shell); stdout and stderr are
/// collected through files in scratchFolder.
ChildRun RunChild(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& scratchFolder);

inline ChildRun RunBuildData(const std::vector<std::string>& arguments, const std::string& scratchFolder)
{
    return RunChild(VORNA_BUILD_DATA_PATH, arguments, scratchFolder);
}

/// vorna-inspect --json FILE, parsed; a null value when it failed.
nlohmann::json InspectJson(const std::string& path, const std::string& scratchFolder);

/// Every file below folder, relative to it, sorted.
std::vector<std::string> ListFiles(const std::string& folder);

/// The objects of an inspected file by path id.
const nlohmann::json* FindObject(const nlohmann::json& inspected, int pathId);
