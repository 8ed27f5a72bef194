#pragma once
// Reading PNG files back in tests with libpng itself, untransformed, so that
// the stored header and rows are checked rather than what a decoder makes of
// them; and pngcheck's verdict on a file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct StoredPNG
{
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    int colorType = -1;  // PNG_COLOR_TYPE_*
    int channels = 0;
    /// Rows as the file stores them: the first row is the top of the picture.
    std::vector<std::vector<uint8_t>> rows;

    /// The channels of pixel x of stored row y.
    std::vector<uint8_t> Pixel(int x, int y) const;
};

bool ReadStoredPNG(const uint8_t* bytes, size_t count, StoredPNG& out);
bool ReadStoredPNGFile(const std::string& path, StoredPNG& out);
/// True when `pngcheck -q` finds nothing wrong with the file.
bool PassesPngcheck(const std::string& path);
