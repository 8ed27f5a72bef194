#pragma once
// Whole-file and path functions. Relative paths are resolved against the
// process-wide current directory (MakeAbsolutePath) before use.
#include <cstddef>
#include <cstdint>
#include <cstdio>  // FILE for OpenFileWithMode()
#include <set>
#include <string>
#include <string_view>

// --- Current directory ---
/// The engine's current directory; empty until set. Not the process's cwd.
std::string GetCurrentDirectory();
void SetCurrentDirectory(std::string_view path);
void ClearCurrentDirectory();

// --- Path texts ---
/// True when the text is non-empty and starts with "/".
bool IsAbsolutePath(std::string_view path);
/// path itself when absolute, else the current directory and path joined
/// with one "/" (path unchanged while the current directory is empty).
std::string MakeAbsolutePath(std::string_view path);
/// True for names the directory listing hides: empty, starting with ".",
/// "cvs" in any case, ending with "~", or ending with ".tmp" in any case.
bool IsHiddenFileName(std::string_view name);

// --- Whole files ---
/// A C stream for a mode index 0..3 ("rb", "wb", "r+b", "ab"); null when the
/// file cannot be opened or the index is outside that range.
FILE* OpenFileWithMode(std::string_view path, int mode);
/// The whole content of a regular file. False for anything else, or when the
/// read comes up short (outText is then empty).
bool ReadWholeFile(std::string_view path, std::string& outText);
/// True when the file holds at least count bytes and all of them were read.
bool ReadFileIntoBuffer(std::string_view path, void* buffer, size_t count);
/// Replaces the file's content (mode 1; a failure to open is logged).
bool WriteWholeFile(std::string_view path, const void* data, size_t count);
/// Size of a regular file in bytes; 0 when it cannot be opened or is not one.
int64_t GetFileLength(std::string_view path);

// --- Paths on disk ---
/// stat() says the path exists and is a regular file (links are followed).
bool IsRegularFile(std::string_view path);
/// stat() says the path exists and is a directory (links are followed).
bool IsDirectory(std::string_view path);
/// Adds the full path of every visible entry of the directory to outPaths.
/// False when the directory cannot be opened.
bool ListDirectory(std::string_view path, std::set<std::string>& outPaths);
/// False when a regular file has the path; true when the directory exists or
/// was created (0755).
bool CreateDirectoryIfMissing(std::string_view path);
/// Creates the directory and any missing parents; true when it exists after.
bool CreateDirectoryRecursive(std::string_view path);
/// Removes a file, a symbolic link, or a directory with everything in it.
/// Symbolic links inside the tree are removed, never followed. The first
/// failure stops the walk and answers false.
bool DeletePathRecursive(std::string_view path);
/// True when rename() moved oldPath to newPath.
bool RenamePath(std::string_view oldPath, std::string_view newPath);
/// True when the file, or any regular file in the directory tree, holds an
/// advisory lock (flock) taken through another open of it, or cannot be
/// opened for reading. Symbolic links to directories are not descended.
bool IsPathLocked(std::string_view path);
