#pragma once
#include <cstdint>

/// What a log entry is, as scripts see it. Derived from the entry's mode bits.
enum LogType : int32_t
{
    LogType_Error = 0,
    LogType_Assert = 1,
    LogType_Warning = 2,
    LogType_Log = 3,
    LogType_Exception = 4,
};

/// Mode bits of a log entry. An entry's mode is a set of these; the engine
/// mostly uses one of them alone, or a few fixed combinations
/// (kLogModeOutOfMemory, kLogModeScriptException).
enum LogModeBits : int32_t
{
    kLogModeError = 0x1,
    kLogModeAssert = 0x2,
    kLogModeLog = 0x4,
    kLogModeFatal = 0x10,
    kLogModeImportError = 0x40,
    kLogModeImportWarning = 0x80,
    kLogModeScriptError = 0x100,
    kLogModeScriptWarning = 0x200,
    kLogModeScriptLog = 0x400,
    kLogModeCompileError = 0x800,
    kLogModeCompileWarning = 0x1000,
    kLogModeStickyError = 0x2000,
    kLogModeReportBug = 0x8000,
    kLogModeScriptException = 0x20000,
    kLogModeNoStackTrace = 0x40000,
    kLogModeGraphError = 0x100000,

    /// Any of these makes an entry an error.
    kLogModeErrorMask = 0x102951,
    /// Any of these makes an entry a warning (when nothing above matched).
    kLogModeWarningMask = 0x1280,

    kLogModeOutOfMemory = 0x8011,
    kLogModeManagedException = 0x20104,
};

/// Codes handed to the console print hook; the printing itself ignores them.
enum ConsoleCode : int32_t
{
    kConsoleCodeError = 0,
    kConsoleCodeAssert = 1,
    kConsoleCodeWarning = 2,
    kConsoleCodeLog = 3,
    kConsoleCodePlain = 5,
};
