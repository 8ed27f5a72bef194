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
/// with "/". A name that is absolute, has a ".." component or would leave
/// the folder otherwise is refused, and then nothing is written.
InspectResult ExtractWebStream(const std::string& folder, const std::string& path);
