#pragma once
// HttpSession: the transfers of one run loop. libcurl's multi interface does
// the work on the loop's own thread; a watcher thread only waits for the
// transfers' sockets and timers and then dispatches a turn of work to the
// loop, so every callback a delegate receives runs on the loop's thread.
#include <memory>

#include "Kits/Http/HttpTypes.h"

class HostRunLoop;
struct HttpSessionCore;

class HttpSession
{
public:
    /// The loop must outlive the session.
    explicit HttpSession(HostRunLoop& loop, const HttpSettings& settings = {});
    /// Cancels whatever still runs (no callbacks follow).
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    HostRunLoop& GetRunLoop();
    const HttpSettings& GetSettings() const;
    void SetSettings(const HttpSettings& settings);
    /// Transfers started and not yet ended.
    int GetActiveCount() const;

    HttpSessionCore& Core() { return *m_Core; }

private:
    std::shared_ptr<HttpSessionCore> m_Core;
};

/// The session of the host's main run loop (HostGetMainRunLoop), made on
/// first use and made again when another main loop was installed since;
/// null when no main run loop is installed. Main thread.
HttpSession* GetMainHttpSession();
/// Settings for the main session, kept across its re-creation.
void SetMainHttpSettings(const HttpSettings& settings);
/// Ends the main session (between tests, at exit).
void DestroyMainHttpSession();
