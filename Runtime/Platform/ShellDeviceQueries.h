#pragma once
// The device facts only the application shell knows. The shell sits above the
// engine, so it hands the engine its answers through this table at start-up;
// until then (and in engine-only tests) every query answers empty or 0.

/// The shell's device functions. Each text is UTF-8, owned by the shell and
/// kept for the process; any entry may be null, and any text result may be
/// null when the device gives none.
struct ShellDeviceQueries
{
    /// The machine text ("iPhone5,3").
    const char* (*getDeviceModel)() = nullptr;
    const char* (*getDeviceUniqueIdentifier)() = nullptr;
    const char* (*getSystemName)() = nullptr;
    const char* (*getSystemVersion)() = nullptr;
    /// The device generation code, 0 for an unknown device.
    int (*getDeviceGeneration)() = nullptr;
};

/// Installs the shell's table (copied); null restores the empty one.
/// Main thread, at start-up or between tests.
void SetShellDeviceQueries(const ShellDeviceQueries* queries);
/// The table in use: all entries null until the shell installs its own.
const ShellDeviceQueries& GetShellDeviceQueries();
