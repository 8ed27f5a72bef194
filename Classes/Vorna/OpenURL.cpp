/*
 * Checks a URL and starts another program to open it. OpenURLExternally takes the scheme from
 * URLScheme, refuses a malformed URL or a scheme outside kOpenedSchemes with a logged error, and
 * passes the rest to s_Opener, which is xdg-open unless another opener was installed. The openers
 * get the URL after these checks and XdgOpenURLOpener makes none of its own, so callers go through
 * OpenURLExternally.
 */
#include "Classes/Vorna/OpenURL.h"

#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

#include "Classes/Vorna/ShellMessages.h"
#include "Runtime/Core/Log/Log.h"

extern char** environ;

namespace
{
XdgOpenURLOpener s_XdgOpener;  // xdg-open from PATH
URLOpener* s_Opener = &s_XdgOpener;

constexpr std::array<std::string_view, 3> kOpenedSchemes = {"http", "https", "mailto"};

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsSchemeCharacter(char c)
{
    return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool HasControlCharacter(std::string_view text)
{
    for (const char c : text)
    {
        // A plain char may be signed: the UTF-8 byte 0xC3 would then be negative and count as a
        // control character. As unsigned it is 195 and passes.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return true;
    }
    return false;
}
}  // namespace

bool XdgOpenURLOpener::Open(const std::string& url)
{
    std::string program = m_Program;
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    // posix_spawnp returns the error number itself, so strerror gets the result and not errno.
    const int result = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ);
    if (result != 0)
    {
        LogError(FormatLogText(kOpenURLSpawnFailedFormat, std::strerror(result)));
        return false;
    }
    // Captures child by value because the detached thread may outlive this call. A wait
    // interrupted by a signal is repeated.
    const auto reap = [child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR)
        {
        }
        return status;
    };
    if (m_WaitForExit)
    {
        const int status = reap();
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // xdg-open hands the URL on and exits; it is reaped away from the main
    // thread so that no zombie is left and no frame waits for it.
    std::thread(reap).detach();
    return true;
}

void InstallURLOpener(URLOpener* opener)
{
    s_Opener = opener != nullptr ? opener : &s_XdgOpener;
}

std::string URLScheme(std::string_view url)
{
    if (url.empty() || !IsAsciiLetter(url[0]))
        return std::string();
    size_t end = 1;
    while (end < url.size() && IsSchemeCharacter(url[end]))
        ++end;
    if (end >= url.size() || url[end] != ':')
        return std::string();
    std::string scheme(url.substr(0, end));
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return scheme;
}

bool OpenURLExternally(const std::string& url)
{
    const std::string scheme = URLScheme(url);
    if (scheme.empty() || HasControlCharacter(url))
    {
        LogError(kOpenURLMalformed);
        return false;
    }
    bool allowed = false;
    for (const std::string_view opened : kOpenedSchemes)
        allowed = allowed || scheme == opened;
    if (!allowed)
    {
        LogError(FormatLogText(kOpenURLSchemeRefusedFormat, scheme.c_str()));
        return false;
    }
    return s_Opener->Open(url);
}
