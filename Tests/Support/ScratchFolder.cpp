/*
 * Makes a uniquely named temporary folder, writes files into it and deletes the whole tree at the
 * end.
 */
#include "Tests/Support/ScratchFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

ScratchFolder::ScratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vorna-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    m_Path = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(m_Path, ignored);
}

std::string ScratchFolder::Join(std::string_view name) const
{
    return m_Path + "/" + std::string(name);
}

std::string ScratchFolder::WriteFile(std::string_view name, std::string_view contents) const
{
    std::string path = Join(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), std::streamsize(contents.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
    return path;
}
