#pragma once

// Paths into this checkout, found from the running program instead of being
// compiled in. A test or benchmark program runs from <build>/bin, and the
// build hands each path over as two parts that are the same in every clone:
// the way from the build folder to the path's root (the build folder itself
// or the source root), and the rest below it. An object that names a fixture
// then compiles to the same bytes in every clone, so ccache can share it.
//
// Every source the build gives such a path includes this file first
// (vorna_path_definitions); nothing else needs to.

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>

inline const char* VornaClonePath(const char* fromBuildFolder, const char* rest)
{
    static std::mutex lock;
    // A map's nodes never move: the strings handed out stay valid for good.
    static std::map<std::pair<std::string, std::string>, std::string> paths;

    const std::lock_guard<std::mutex> hold(lock);
    std::string& path = paths[{fromBuildFolder, rest}];
    if (path.empty())
    {
        std::error_code error;
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
        std::filesystem::path joined = program.parent_path().parent_path() / fromBuildFolder;
        if (*rest != '\0')
            joined /= rest;
        path = joined.lexically_normal().string();
        // The build's own paths never end in a separator; keep it so.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
    }
    return path.c_str();
}
