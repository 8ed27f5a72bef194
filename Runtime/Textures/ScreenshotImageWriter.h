#pragma once
// The image library's PNG writer for the player's screenshots, which cannot
// see this library. Start-up installs it once.

/// Installs the writer: the captured RGBA32 screen image is reformatted to
/// RGB24 and written as a PNG file.
void InstallScreenshotImageWriter();
