#pragma once
// The engine's version string, written into every serialized file this
// engine's tools make and required of every file its player reads (unless
// the file uses the compatibility form: any text, a line break, "1").
// Chosen once; change it only together with the file format.
inline constexpr const char kEngineVersionString[] = "Vorna 1.0.0";
