#pragma once
// The image library's PNG writer for the player's screenshots, which cannot
// see this library. Start-up installs it once.

#include <cstdint>
#include <string>

/// Installs the writer: the captured RGBA32 screen image is reformatted to
/// RGB24 and written as a PNG file.
void InstallScreenshotImageWriter();
/// The installed writer's work, for a host that installs a writer of its own
/// around it (the player's frame captures): rows from the bottom up, alpha
/// dropped. False when the encoding or the file fails.
bool WriteScreenImagePNG(const uint8_t* rgba32Pixels, int width, int height, const std::string& path);
