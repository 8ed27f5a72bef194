#pragma once
// Handing a URL to another application. Only web pages and mail (the
// schemes http, https and mailto) are handed on; any other URL is refused
// with a logged error, since the scripts that ask may pass what a player
// fetched from the network.
//
// The host opens URLs with xdg-open, started directly (never through a
// shell) with the URL as its one argument. Tests install a recording opener,
// so that nothing is opened. Main thread only.
#include <string>
#include <string_view>

/// What opens a URL that passed the checks.
class URLOpener
{
public:
    virtual ~URLOpener() = default;
    /// False when the URL could not be handed on.
    virtual bool Open(const std::string& url) = 0;
};

/// Starts xdg-open with posix_spawnp and reaps it on a thread of its own.
class XdgOpenURLOpener : public URLOpener
{
public:
    /// program: searched in PATH unless it holds a "/". waitForExit: wait
    /// for the program here instead (tests that stand in a program of
    /// their own).
    explicit XdgOpenURLOpener(std::string program = "xdg-open", bool waitForExit = false)
        : m_Program(std::move(program)), m_WaitForExit(waitForExit)
    {
    }
    bool Open(const std::string& url) override;

private:
    std::string m_Program;
    bool m_WaitForExit;
};

/// Installs an opener (not owned); null restores xdg-open.
void InstallURLOpener(URLOpener* opener);

/// The URL's scheme, lower-cased; empty when the URL does not start with
/// one (letters, then letters, digits, "+", "-" or ".", then ":").
std::string URLScheme(std::string_view url);

/// Hands the URL to the opener when its scheme is http, https or mailto and
/// it holds no control character; logs why otherwise. True when handed on.
bool OpenURLExternally(const std::string& url);
