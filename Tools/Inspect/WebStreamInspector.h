#pragma once
// vorna-inspect's side for web-stream containers. A container is decoded by
// the player's own WebStream, fed in 128 KiB pieces, with the decoding steps
// run on the calling thread so that no wait takes real time.
#include <string>

#include "Tools/Inspect/SerializedFileInspector.h"

/// True when the file starts with a container signature.
bool IsWebStreamContainer(const std::string& path);

/// The header, the levels and the directory as one JSON document.
InspectResult InspectWebStream(const std::string& path);

/// Writes every contained file below folder, making sub-folders for names
/// with "/". Every name is checked before anything is written: a name that
/// is absolute, has a ".." component or would leave the folder otherwise, a
/// name listed twice, a name that another one needs as a folder, and a name
/// whose place below folder is taken already (by anything: files are never
/// replaced) are refused, and then nothing is written. A symbolic link is
/// never followed: the folder must not be one, and neither may any folder on
/// the way to a file.
InspectResult ExtractWebStream(const std::string& folder, const std::string& path);
