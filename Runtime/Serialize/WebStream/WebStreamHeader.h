#pragma once
// The header of a web-stream container: a signature ("VornaWeb": the payload
// is one LZMA stream; "VornaRaw": stored), then big-endian 32-bit fields, two
// version texts, the level table and, from format version 2 on, the size of
// the whole file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct WebStreamLevel
{
    uint32_t compressedEnd = 0;
    uint32_t uncompressedEnd = 0;  // payload offset at which the level is complete
};

struct WebStreamHeader
{
    bool compressed = false;
    uint32_t formatVersion = 0;
    std::string firstVersionText;
    std::string secondVersionText;
    uint32_t storedValue = 0;
    uint32_t headerSize = 0;  // payload offset from the start of the file
    uint32_t levelsBeforeStreaming = 0;
    std::vector<WebStreamLevel> levels;
    uint32_t completeFileSize = 0;  // 0 for format versions 0 and 1
};

enum class WebStreamParseResult : int
{
    Parsed = 0,
    NeedMoreBytes = 1,
    NotAContainer = 2,
};

/// Parses a header from the bytes available so far. NeedMoreBytes when a
/// field runs past them or they are fewer than the header size.
[[nodiscard]] WebStreamParseResult ParseWebStreamHeader(const uint8_t* bytes, size_t length, WebStreamHeader& out);
