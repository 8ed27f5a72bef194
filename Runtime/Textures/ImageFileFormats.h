#pragma once
// Images to PNG through libpng. The encoder may run on any thread: each call
// owns its library structures (screenshots are encoded on a worker thread).
#include <cstdint>
#include <string>

#include "Runtime/Core/Containers/dynamic_array.h"

class ImageDescriptor;

/// Appends the PNG encoding of source to output: 8 bits per channel, RGB for
/// RGB24 and RGB565 images and RGBA for the others, the last memory row
/// first (the top of the picture). False when the library fails, or when the
/// source is empty or in a format that cannot be converted.
bool EncodeImageToPNG(const ImageDescriptor& source, dynamic_array<uint8_t>& output);
/// Encodes source and writes the bytes to path, replacing a file that is
/// there. False when the encoding or the file fails.
bool WriteImageToPNGFile(const ImageDescriptor& source, const std::string& path);
