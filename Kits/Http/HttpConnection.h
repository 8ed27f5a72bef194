#pragma once
// HttpConnection: one HTTP request in flight, our stand-in for the
// platform's URL connection. It starts at once on its session's run loop and
// reports to its delegate on that loop's thread, never from inside Start and
// never after Cancel (or destruction) returned.
//
// Safety rules that hold whatever the caller asks:
// - peers are always verified (certificate chain against the system's CA
//   store, and the host name);
// - only http and https are spoken, redirects included;
// - a header that is no header (see CheckRequestHeaders) fails the request
//   before anything is sent;
// - user names and passwords go only where the delegate answers a challenge,
//   never on to another host after a redirect, never again after the server
//   rejected them, and never in the clear (Basic over http) unless
//   HttpSettings allows it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Kits/Http/HttpTypes.h"

class HttpConnection;
class HttpSession;
struct HttpTransfer;

/// The connection's callbacks, all on the session's run-loop thread. A
/// callback may cancel or destroy the connection (and start others).
class HttpConnectionDelegate
{
public:
    virtual ~HttpConnectionDelegate() = default;
    /// The final response's status and headers (once per response; the
    /// responses of followed redirects are not reported).
    virtual void OnResponse(HttpConnection& connection, const HttpResponse& response);
    /// The next piece of the body.
    virtual void OnData(HttpConnection& connection, const uint8_t* bytes, size_t length);
    /// Request-body bytes written so far, of the body's length.
    virtual void OnBodySent(HttpConnection& connection, int64_t totalWritten, int64_t totalExpected);
    /// The server asks for a user name and password. The default continues
    /// without, so that the 401 response arrives as any other.
    virtual HttpChallengeReply OnAuthenticationChallenge(HttpConnection& connection, const HttpChallenge& challenge);
    /// The request failed (no OnFinished follows).
    virtual void OnFailure(HttpConnection& connection, const std::string& errorText);
    virtual void OnFinished(HttpConnection& connection);
};

class HttpConnection
{
public:
    /// Starts the request; the delegate must outlive the connection or its
    /// cancellation.
    static std::unique_ptr<HttpConnection> Start(HttpSession& session, HttpRequest request,
                                                 HttpConnectionDelegate& delegate);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    /// Stops the transfer; no callback follows. Safe to repeat.
    void Cancel();
    /// Neither finished, failed nor cancelled yet.
    bool IsRunning() const;
    /// The URL now being fetched (after the redirects so far), without user
    /// and password.
    std::string CurrentURL() const;

private:
    explicit HttpConnection(std::shared_ptr<HttpTransfer> transfer);
    std::shared_ptr<HttpTransfer> m_Transfer;
};
