#pragma once
// What the process does before the application object exists: the system
// version gates the rest of the shell reads, where console output goes, the
// command line, and the registration of the script modules. Main thread,
// once, before anything else of the engine runs.
#include <cstdarg>  // va_list for VornaForwardConsoleToSystemLog
#include <cstdio>

/// The system-version gates, each true when the device's version is not
/// below the named one (numeric comparison: "10.0" is above "7.0"). Written
/// once by VornaInitShellEnvironment; tests may set them.
struct ShellVersionFlags
{
    bool iOS42OrLater = false;
    bool iOS43OrLater = false;
    bool iOS50OrLater = false;
    bool iOS60OrLater = false;
    bool iOS70OrLater = false;
};
ShellVersionFlags& GetShellVersionFlags();

/// Whether gyroscope and device-motion updates may be started; cleared by
/// RegisterMonoModules, so this player never starts them.
bool VornaUseGyroscope();
void VornaSetUseGyroscope(bool use);

/// Compares two dotted version texts number by number, a missing number
/// counting as 0 ("4.2" equals "4.2.0"): negative, 0 or positive.
int CompareSystemVersions(const char* version, const char* other);
/// The five flags for a device of that system version.
ShellVersionFlags ShellVersionFlagsFor(const char* systemVersion);

/// Whether the stream is not a seekable file (a pipe, a terminal, nothing),
/// so that console lines would be lost without a copy in the system log.
bool IsConsoleStreamUnseekable(std::FILE* stream);

extern "C"
{
    /// The version flags from the host's system version; one line break on
    /// standard output; the console hook when standard output is not a
    /// seekable file; the game-controller framework.
    void VornaInitShellEnvironment();
    /// The console-print hook: the message into the system log. Returns 1,
    /// so the console writes it to standard output as well.
    int VornaForwardConsoleToSystemLog(int logType, const char* format, va_list args);
    /// Clears the gyroscope flag. The managed runtime of this platform runs
    /// its assemblies from an explicit list, so there are no ahead-of-time
    /// modules or native symbols to hand it.
    void RegisterMonoModules();
}

/// The address the registration line reports: the first object of the
/// program's constant data.
const void* VornaConstantDataAddress();
/// Writes "-> registered mono modules %p\n" to the system log.
void VornaLogRegisteredMonoModules();
