#pragma once
// Child runs of vorna-build-data and vorna-inspect for the builder's tests.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Tests/Support/ChildProcess.h"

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
