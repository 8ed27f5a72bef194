/*
 * Settles process-wide state before the application starts: version flags, the gyroscope switch
 * and the routing of console output. VornaInitShellEnvironment derives the flags from the host's
 * system version through CompareSystemVersions, then installs VornaForwardConsoleToSystemLog as
 * the print hook when standard output is not seekable. RegisterMonoModules clears the gyroscope
 * switch, which starts as true, so VornaUseGyroscope can answer differently before and after it.
 */
#include "Classes/VornaAppController/ProcessEntry.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "Classes/Vorna/GameControllers.h"
#include "Classes/VornaAppController/AppControllerMessages.h"
#include "Kits/Host/HostConfiguration.h"
#include "Kits/Host/HostSystemLog.h"
#include "Runtime/Core/Log/Log.h"

namespace
{
ShellVersionFlags s_VersionFlags;
bool s_UseGyroscope = true;

// The first object of the constant data the registration line points at.
constexpr char kConstantDataMarker[] = "Vorna";

/// The next number of a dotted version, or 0 once the text is used up;
/// anything that is not a digit ends a number.
long NextVersionNumber(const char*& cursor)
{
    if (*cursor == '\0')
        return 0;
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(cursor, &end, 10);
    cursor = end != cursor ? end : cursor + 1;
    while (*cursor != '\0' && *cursor != '.')
        ++cursor;
    if (*cursor == '.')
        ++cursor;
    // A number too large for long sets errno and counts as 0; errno was cleared first because
    // strtol does not reset it on success.
    return errno == 0 ? number : 0;
}

/// printf into a text of any length.
std::string FormatArguments(const char* format, va_list args)
{
    // Measuring consumes a va_list, so it runs on a copy and leaves args for the real pass.
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0)
        return std::string();
    // The extra byte takes the terminator that vsnprintf writes; the resize below drops it.
    std::string text(size_t(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(size_t(length));
    return text;
}

bool NotBelow(const char* version, const char* literal)
{
    return CompareSystemVersions(version, literal) >= 0;
}
}  // namespace

ShellVersionFlags& GetShellVersionFlags()
{
    return s_VersionFlags;
}

bool VornaUseGyroscope()
{
    return s_UseGyroscope;
}

void VornaSetUseGyroscope(bool use)
{
    s_UseGyroscope = use;
}

int CompareSystemVersions(const char* version, const char* other)
{
    const char* a = version ? version : "";
    const char* b = other ? other : "";
    // Runs until both texts are used up, the shorter one yielding zeros: "4.2" against "4.2.1"
    // compares 4 with 4, 2 with 2, then 0 with 1 and gives -1.
    while (*a != '\0' || *b != '\0')
    {
        const long left = NextVersionNumber(a);
        const long right = NextVersionNumber(b);
        if (left != right)
            return left < right ? -1 : 1;
    }
    return 0;
}

ShellVersionFlags ShellVersionFlagsFor(const char* systemVersion)
{
    // A null or empty version compares as zeros, so all five flags come out false.
    ShellVersionFlags flags;
    flags.iOS42OrLater = NotBelow(systemVersion, "4.2");
    flags.iOS43OrLater = NotBelow(systemVersion, "4.3");
    flags.iOS50OrLater = NotBelow(systemVersion, "5.0");
    flags.iOS60OrLater = NotBelow(systemVersion, "6.0");
    flags.iOS70OrLater = NotBelow(systemVersion, "7.0");
    return flags;
}

bool IsConsoleStreamUnseekable(std::FILE* stream)
{
    return stream == nullptr || std::ftell(stream) < 0;
}

extern "C" void VornaInitShellEnvironment()
{
    s_VersionFlags = ShellVersionFlagsFor(GetHostConfiguration().systemVersion.c_str());

    std::fputc('\n', stdout);
    std::fflush(stdout);
    // ftell reports a position for a regular file, so output redirected to one gets no hook.
    if (IsConsoleStreamUnseekable(stdout))
        SetConsolePrintHook(&VornaForwardConsoleToSystemLog);

    VornaLoadGameControllerFramework();
}

extern "C" int VornaForwardConsoleToSystemLog(int logType, const char* format, va_list args)
{
    (void)logType;
    if (format != nullptr)
    {
        // The console goes on to print the same arguments.
        va_list copy;
        va_copy(copy, args);
        HostDefaultSystemLog().Write(FormatArguments(format, copy));
        va_end(copy);
    }
    return 1;
}

extern "C" void RegisterMonoModules()
{
    s_UseGyroscope = false;
}

const void* VornaConstantDataAddress()
{
    return kConstantDataMarker;
}

void VornaLogRegisteredMonoModules()
{
    HostDefaultSystemLog().Write(FormatLogText(kRegisteredMonoModulesFormat, VornaConstantDataAddress()));
}
