#pragma once
// The GLSL program binary cache: the linked form of a GL program kept in a
// file, so that a later build of the same texts on the same driver loads it
// instead of compiling. A file is the 32-bit binary format (little-endian)
// followed by the driver's binary; whether it is still usable is the
// driver's call (the link status after loading it).
//
// The cache is off unless the capability hasProgramBinaryCache is on (no
// device turns it on; tests do), the driver has the program-binary entries,
// and a private folder was set. Without a folder nothing is read or written:
// a file is never opened relative to the working directory.
//
// Main thread (GL calls).
#include <cstdint>
#include <string>

/// The folder cache files live in; empty (the default) turns the cache off.
void SetGlslProgramBinaryCacheFolder(const std::string& folder);
const std::string& GetGlslProgramBinaryCacheFolder();

/// Whether builds consult the cache: capability, entry points and folder.
bool IsGlslProgramBinaryCacheEnabled();

/// 32 lower-case hex digits of a SHA-256 over both texts and the renderer and
/// version strings: programs whose texts differ, or built by another driver,
/// never share a file.
std::string GlslProgramBinaryFileName(const std::string& vertexText, const std::string& fragmentText,
                                      const std::string& renderer, const std::string& version);
/// The file of a program built from these texts on the current device.
std::string GlslProgramBinaryPath(const std::string& vertexText, const std::string& fragmentText);

/// Loads the file into program; true when the program is linked afterwards.
/// A missing file, one of 4 bytes or fewer, or one the driver rejects is a
/// miss (false), and nothing is logged.
bool LoadGlslProgramBinary(uint32_t program, const std::string& path);
/// Writes the linked program's binary to path; a file that cannot be made is
/// skipped without a word.
void StoreGlslProgramBinary(uint32_t program, const std::string& path);
