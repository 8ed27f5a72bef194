#pragma once
// Pure functions on path texts. "/" is the only separator, and nothing here
// touches the file system.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// path and name joined with exactly one "/" at the seam; either one alone
/// when the other is empty.
std::string AppendPathName(std::string_view path, std::string_view name);
/// path + "." + extension; path unchanged when the extension is empty.
std::string AppendPathNameExtension(std::string_view path, std::string_view extension);
/// The text after the last "." of the last component; empty when it has none.
std::string GetPathNameExtension(std::string_view path);
/// path without its last "." and what follows, when that "." lies in the last
/// component; otherwise path unchanged.
std::string DeletePathNameExtension(std::string_view path);
/// The text after the last "/"; the whole path when it has none.
std::string GetFileName(std::string_view path);
/// The text before the last "/"; empty when the path has none.
std::string DeleteLastPathNameComponent(std::string_view path);
/// The non-empty pieces of text[0, length) between separators, in order.
std::vector<std::string> FindSeparatedPathComponents(const char* text, size_t length, char separator);

/// Builds a path below folder from a name that came from data (a file name in
/// a stream, a script argument). Refuses, leaving outPath untouched, a name
/// that is empty, absolute, holds a NUL byte, has a ".." component, or has
/// nothing left once "." and empty components are dropped. Otherwise outPath
/// is folder and the cleaned name joined with one "/" (the cleaned name
/// alone when folder is empty). Lexical only: a symbolic link inside folder
/// can still point elsewhere.
[[nodiscard]] bool JoinPathInside(std::string_view folder, std::string_view name, std::string& outPath);
