#pragma once
// The host kit's user-visible texts, exactly as it reports them. The kit
// cannot reach the engine's log, so these are returned to the caller, which
// logs them. Tests compare against these byte for byte.

// --- Scripted input files ---
// The whole message: script name, line number, then one of the complaints.
inline constexpr const char* kHostInputScriptLineError = "input script '%s', line %d: %s";
inline constexpr const char* kHostInputScriptUnreadable = "input script '%s': cannot be read";
inline constexpr const char* kHostInputScriptTooLarge = "input script '%s': %zu bytes, more than the %zu a script may hold";
// Complaints about one line.
inline constexpr const char* kHostInputExpectedTick = "expected a tick number, found '%s'";
inline constexpr const char* kHostInputTickTooLarge = "tick '%s' is too large";
inline constexpr const char* kHostInputMissingEvent = "expected an event after the tick";
inline constexpr const char* kHostInputUnknownEvent = "unknown event '%s'";
inline constexpr const char* kHostInputExpected = "expected %s, found '%s'";
inline constexpr const char* kHostInputMissing = "expected %s at the end of the line";
inline constexpr const char* kHostInputTrailing = "unexpected '%s' after the event";
inline constexpr const char* kHostInputOutOfRange = "%s %s is out of range";
inline constexpr const char* kHostInputBadValue = "bad value: %s";

// --- System log ---
inline constexpr const char* kHostSystemLogCannotOpen = "system log: cannot open '%s' (%s)";
