/*
 * Ties a caller's handle to a transfer shared with the session core: Start lets the core begin the
 * request, and Cancel, which the destructor also runs, ends it there. The delegate's default
 * callbacks ignore what they are told.
 */
#include "Kits/Http/HttpConnection.h"

#include "Kits/Http/HttpSession.h"
#include "Kits/Http/HttpSessionCore.h"
#include "Kits/Http/HttpURL.h"

void HttpConnectionDelegate::OnResponse(HttpConnection&, const HttpResponse&)
{
}

void HttpConnectionDelegate::OnData(HttpConnection&, const uint8_t*, size_t)
{
}

void HttpConnectionDelegate::OnBodySent(HttpConnection&, int64_t, int64_t)
{
}

HttpChallengeReply HttpConnectionDelegate::OnAuthenticationChallenge(HttpConnection&, const HttpChallenge&)
{
    return HttpChallengeReply{};
}

void HttpConnectionDelegate::OnFailure(HttpConnection&, const std::string&)
{
}

void HttpConnectionDelegate::OnFinished(HttpConnection&)
{
}

std::unique_ptr<HttpConnection> HttpConnection::Start(HttpSession& session, HttpRequest request,
                                                      HttpConnectionDelegate& delegate)
{
    std::shared_ptr<HttpTransfer> transfer = session.Core().Begin(std::move(request), delegate);
    std::unique_ptr<HttpConnection> connection(new HttpConnection(transfer));
    // Set in time although Begin has already returned: Begin only queues events, and the later
    // turn that delivers them dereferences this pointer.
    transfer->connection = connection.get();
    return connection;
}

HttpConnection::HttpConnection(std::shared_ptr<HttpTransfer> transfer) : m_Transfer(std::move(transfer))
{
}

HttpConnection::~HttpConnection()
{
    Cancel();
}

void HttpConnection::Cancel()
{
    // The core is held weakly, so a connection may outlive its session; then only the state is
    // left to change.
    if (std::shared_ptr<HttpSessionCore> core = m_Transfer->core.lock())
        core->Cancel(*m_Transfer);
    else
        m_Transfer->state = HttpTransfer::State::Cancelled;
}

bool HttpConnection::IsRunning() const
{
    return m_Transfer->state == HttpTransfer::State::Running;
}

std::string HttpConnection::CurrentURL() const
{
    return m_Transfer->attemptURL;
}
