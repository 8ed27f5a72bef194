#pragma once
// The software decoder for block-compressed levels: PVRTC 1 (all four
// formats) and ETC2 (RGB, punch-through alpha and EAC alpha), into 32-bit
// RGBA pixels. Used where a compressed level's pixels are needed on the CPU
// and by the device when the GPU lacks the format. Works on the caller's
// buffers and allocates nothing.
#include <cstddef>
#include <cstdint>

#include "Runtime/Textures/TextureFormat.h"

/// Decodes one mip level of format into destWidth x destHeight RGBA32 pixels
/// (bytes R, G, B, A; rows of destWidth x 4 bytes, no padding).
///
/// PVRTC: the level is width x height; its block grid is width / block width
/// by height / 4 blocks, at least 2 x 2, and is decoded whole; the part of it
/// inside the destination is written. Callers pass a destination of at least
/// GetDecompressionAlignment on each side and crop.
/// ETC2: the destination's size is the image's: ceil(destWidth / 4) x
/// ceil(destHeight / 4) blocks are read in row order, and the pixels of each
/// that fall inside the destination are written.
///
/// Reads at most sourceSize bytes and writes nothing outside the destination.
/// Answers false, writing nothing, for formats other than 30 to 33 and 45 to
/// 47, and for a source shorter than the blocks the level needs.
bool DecompressNativeTextureFormat(TextureFormat format, int width, int height, const uint8_t* source,
                                   size_t sourceSize, int destWidth, int destHeight, uint8_t* destination);
