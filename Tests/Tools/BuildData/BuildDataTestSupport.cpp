/*
 * Runs the inspector as a child process, parses its JSON so that tests can look objects up by path
 * id, and lists a folder's files in an order that can be compared.
 */
#include "Tests/Tools/BuildData/BuildDataTestSupport.h"

#include <algorithm>
#include <filesystem>

nlohmann::json InspectJson(const std::string& path, const std::string& scratchFolder)
{
    const ChildRun run = RunChild(VORNA_INSPECT_PATH, {"--json", path}, scratchFolder);
    if (run.exitCode != 0)
        return nullptr;
    // Parsing without exceptions turns bad text into a discarded value, which is not an object, so
    // FindObject answers null for it.
    return nlohmann::json::parse(run.out, nullptr, false);
}

std::vector<std::string> ListFiles(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file())
            files.push_back(std::filesystem::relative(it->path(), folder).string());
    std::sort(files.begin(), files.end());
    return files;
}

// The result points into inspected and is valid only while that value lives unchanged.
const nlohmann::json* FindObject(const nlohmann::json& inspected, int pathId)
{
    if (!inspected.is_object() || !inspected.contains("objects"))
        return nullptr;
    for (const nlohmann::json& object : inspected["objects"])
        if (object["pathId"] == pathId)
            return &object;
    return nullptr;
}
