#pragma once
// printf-style formatting into a std::string for the kits' messages (the
// kits cannot use the engine's log formatting).
#include <string>

/// The formatted text, however long.
[[gnu::format(printf, 1, 2)]] std::string HostFormatText(const char* format, ...);
