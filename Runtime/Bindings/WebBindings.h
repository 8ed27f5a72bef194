#pragma once
// Where a script's Debug messages are reported from: the position every
// Internal_Log entry carries.
inline constexpr const char kScriptLogSourceFile[] = "Runtime/Bindings/Generated/WebCalls.inc";
inline constexpr int kScriptLogSourceLine = 53;
