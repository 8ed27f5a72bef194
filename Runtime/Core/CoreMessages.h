#pragma once
// User-visible texts of the core subsystem, in one place so that the code and
// the tests agree on them byte for byte. A plain list, grouped by topic.

// --- Files ---
inline constexpr const char kFailedToOpenFileAtPath[] = "Failed to open file at path: ";
inline constexpr const char kClosingFile[] = "Closing file ";
inline constexpr const char kReadingFailedFileNotOpened[] = "Reading failed because the file was not opened";
inline constexpr const char kWritingFailedFileNotOpened[] = "Writing failed because the file was not opened";

// --- Threads ---
inline constexpr const char kThreadJoinItself[] = "***Thread '%s' tried to join itself!***";
inline constexpr const char kThreadJoinFailed[] = "Error joining threads: %d";
inline constexpr const char kThreadGetSchedParamFailed[] = "pthread_getschedparam(m_Thread, &policy, &param)";
inline constexpr const char kThreadSetSchedParamFailed[] = "pthread_setschedparam(m_Thread, policy, &param)";
