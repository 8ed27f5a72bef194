/*
 * Runs the engine's web requests over the HTTP kit. Start looks up the configured delegate class
 * and request provider by name, builds the request and hands back a raw delegate pointer that
 * serves as the engine's handle. The kit then calls the delegate, which stores status, headers and
 * body and forwards progress and results to the client. The engine reads the body through the
 * handle and must give the handle to VornaDestroyWWWConnection, which cancels and frees it. The
 * registries and the chosen names are process-wide state, read when a request starts.
 */
#include "Classes/Vorna/WWWConnection.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "Classes/Vorna/ShellMessages.h"
#include "Kits/Http/HttpSession.h"
#include "Runtime/Core/Log/Log.h"

namespace
{
// The first body buffer when the response states no length.
constexpr size_t kDefaultDataCapacity = 1024;
// The most the first body buffer takes for a stated length: the length is
// the server's word, and a larger body grows the buffer as its bytes arrive.
constexpr size_t kMaxFirstDataCapacity = 16 * 1024 * 1024;

// Built on the first call and never deleted, so the table can be used from static initialisers and
// during process exit. The same pattern serves the provider table and the two name strings.
std::map<std::string, VornaWWWConnectionDelegateFactory>& DelegateClasses()
{
    static auto* s_Classes = new std::map<std::string, VornaWWWConnectionDelegateFactory>{
        {kWWWConnectionDelegateClassName, [] { return std::make_unique<VornaWWWConnectionDelegate>(); }},
        {kWWWSelfSignedCertDelegateClassName,
         []() -> std::unique_ptr<VornaWWWConnectionDelegate> {
             return std::make_unique<VornaWWWConnectionSelfSignedCertDelegate>();
         }},
    };
    return *s_Classes;
}

VornaWWWRequestDefaultProvider s_DefaultProvider;

std::map<std::string, VornaWWWRequestProvider*>& Providers()
{
    static auto* s_Providers =
        new std::map<std::string, VornaWWWRequestProvider*>{{kWWWRequestDefaultProviderClassName, &s_DefaultProvider}};
    return *s_Providers;
}

// The initial choice is the subclass, not the base class. Its challenge handler leaves everything
// unhandled, so both classes answer challenges alike.
std::string& DelegateClassName()
{
    static auto* s_Name = new std::string(kWWWSelfSignedCertDelegateClassName);
    return *s_Name;
}

std::string& ProviderClassName()
{
    static auto* s_Name = new std::string(kWWWRequestDefaultProviderClassName);
    return *s_Name;
}

// Formats twice: the first call only measures, the second writes. The size passed is one more than
// the string's length because snprintf also writes a terminator, which lands on the string's own.
// A formatting error gives a negative length and so an empty line.
std::string HeaderLine(const HttpHeaderField& field)
{
    const int length = std::snprintf(nullptr, 0, kWWWResponseHeaderLineFormat, field.name.c_str(), field.value.c_str());
    std::string line(size_t(length > 0 ? length : 0), '\0');
    std::snprintf(line.data(), line.size() + 1, kWWWResponseHeaderLineFormat, field.name.c_str(), field.value.c_str());
    return line;
}

// Every failure before the release returns null and lets the unique_ptr free the delegate. After
// it, the caller owns the returned pointer.
VornaWWWConnectionDelegate* Start(const char* method, WWWConnectionClient* udata, const WWWHeaders& headers,
                                  const char* url, const void* body, int bodyLength)
{
    std::unique_ptr<VornaWWWConnectionDelegate> delegate =
        VornaWWWConnectionDelegate::NewDelegateWithCStringURL(url, udata);
    if (!delegate)
        return nullptr;
    HttpRequest request;
    // The request is built from the delegate's URL, not from the url argument, because InitWithURL
    // has already taken a user and password out of it.
    if (!VornaWWWConnectionDelegate::NewRequestForHTTPMethod(method, delegate->GetURL(), headers, request))
        return nullptr;
    if (body)
    {
        // The request keeps its own copy; the caller's bytes may go at once.
        const auto* bytes = static_cast<const uint8_t*>(body);
        // A negative length counts as zero, which gives an empty body that is still marked as
        // present.
        const size_t length = bodyLength > 0 ? size_t(bodyLength) : 0;
        request.body.assign(bytes, bytes + length);
        request.hasBody = true;
        char lengthText[16];
        std::snprintf(lengthText, sizeof(lengthText), kWWWContentLengthFormat, int(length));
        request.SetHeader(kWWWContentLengthHeader, lengthText);
    }
    HttpSession* session = GetMainHttpSession();
    if (!session)
        return nullptr;
    VornaWWWConnectionDelegate* started = delegate.release();
    started->SetConnection(HttpConnection::Start(*session, std::move(request), *started));
    return started;
}
}  // namespace

// --- Delegate ---

VornaWWWConnectionDelegate::~VornaWWWConnectionDelegate() = default;

// The parsed URL is kept whole, including its hasUser flag, because OnAuthenticationChallenge
// later compares origins against it. A URL that does not parse is stored as given and leaves no
// credential origin, so its challenges are never answered with a credential from here.
void VornaWWWConnectionDelegate::InitWithURL(const std::string& url, WWWConnectionClient* udata)
{
    m_URL = url;
    HttpURL parsed;
    if (HttpURL::Parse(url, parsed))
    {
        m_CredentialOrigin = parsed;
        m_HasCredentialOrigin = true;
        if (parsed.hasUser)
            m_URL = ExtractUserPassFromUrl(parsed);
    }
    m_UserData = udata;
}

std::string VornaWWWConnectionDelegate::ExtractUserPassFromUrl(const HttpURL& url)
{
    m_User = url.user;
    m_Password = url.password;
    // The query stays: without it the request would go to another address.
    return url.WithoutCredentials();
}

std::unique_ptr<VornaWWWConnectionDelegate> VornaWWWConnectionDelegate::NewDelegateWithURL(
    const std::string& url, WWWConnectionClient* udata)
{
    const auto found = DelegateClasses().find(DelegateClassName());
    // A name registered with a null factory is treated like an unknown name. A factory that itself
    // returns null passes null on without this log line.
    if (found == DelegateClasses().end() || !found->second)
    {
        LogError(kWWWMustSubclassDelegate);
        return nullptr;
    }
    std::unique_ptr<VornaWWWConnectionDelegate> delegate = found->second();
    if (delegate)
        delegate->InitWithURL(url, udata);
    return delegate;
}

std::unique_ptr<VornaWWWConnectionDelegate> VornaWWWConnectionDelegate::NewDelegateWithCStringURL(
    const char* url, WWWConnectionClient* udata)
{
    // A std::string must not be built from a null pointer, so a null url is passed on as an empty
    // one.
    return NewDelegateWithURL(url ? url : "", udata);
}

bool VornaWWWConnectionDelegate::NewRequestForHTTPMethod(const std::string& method, const std::string& url,
                                                         const WWWHeaders& headers, HttpRequest& outRequest)
{
    const auto found = Providers().find(ProviderClassName());
    if (found == Providers().end() || !found->second)
    {
        LogError(kWWWMustImplementProvider);
        return false;
    }
    outRequest = found->second->AllocRequestForHTTPMethod(method, url, headers);
    return true;
}

void VornaWWWConnectionDelegate::SetConnection(std::unique_ptr<HttpConnection> connection)
{
    m_Connection = std::move(connection);
}

// Records the response before telling the client, so the client's callbacks already see the new
// status, headers and URL. An unknown or negative length is stored as 0, which OnData reads as no
// stated length. A length of 4294967396, 100 past the 32-bit range, is stored as 100; the body
// still arrives in full because the value only sizes the first buffer and feeds progress.
void VornaWWWConnectionDelegate::OnResponse(HttpConnection& connection, const HttpResponse& response)
{
    m_Status = 200;
    std::string headerText;
    headerText.reserve(1024);
    for (const HttpHeaderField& field : response.headers)
        headerText += HeaderLine(field);
    m_ResponseHeader = headerText;
    m_Status = response.status;
    // A length past 32 bits keeps its low 32 bits.
    m_EstimatedLength = response.expectedContentLength > 0 ? uint32_t(uint64_t(response.expectedContentLength)) : 0;
    // After a redirect this is the address that answered. m_CredentialOrigin is left alone, so the
    // credentials stay bound to the origin first asked for.
    if (!response.url.empty())
        m_URL = response.url;
    WWWConnectionClient* client = m_UserData;
    // Anything outside 200 to 299 counts as an error, a 304 as much as a 404. The client then gets
    // OnHTTPError, the connection is cancelled, and OnResponse still follows with the same status,
    // so a client has to expect both calls in that order.
    if (m_Status < 200 || m_Status > 299)
    {
        if (client)
            client->OnHTTPError(m_Status, HttpStatusText(m_Status));
        connection.Cancel();
    }
    if (client)
        client->OnResponse(m_Status, m_EstimatedLength, m_ResponseHeader.c_str());
}

// Appends each chunk to one growing buffer, created on the first call. With a stated length of 500
// it reserves 500 bytes, with 100000000 it reserves the 16777216 cap, and with none 1024.
void VornaWWWConnectionDelegate::OnData(HttpConnection& connection, const uint8_t* bytes, size_t length)
{
    if (!m_Data)
    {
        m_Data = std::make_unique<std::vector<uint8_t>>();
        m_Data->reserve(m_EstimatedLength != 0 ? std::min<size_t>(m_EstimatedLength, kMaxFirstDataCapacity)
                                               : kDefaultDataCapacity);
    }
    m_Data->insert(m_Data->end(), bytes, bytes + length);
    if (m_UserData)
        m_UserData->OnProgress(uint32_t(m_Data->size()), m_EstimatedLength);
    // Read after OnProgress, so a client that asks for an abort inside that callback stops the
    // connection with this same chunk. The chunk is already stored by then.
    if (m_ShouldAbort)
        connection.Cancel();
}

void VornaWWWConnectionDelegate::OnBodySent(HttpConnection&, int64_t totalWritten, int64_t totalExpected)
{
    if (m_UserData)
        m_UserData->SetUploadProgress(totalWritten, totalExpected);
}

// The delegate's own handler is asked first, and its reply counts only if it sets handled.
// Otherwise a fresh reply is built, so nothing the handler wrote leaks into it. With a user in the
// URL, the first challenge from that origin (failure count 0) gets the credential; if the server
// refuses it, the next one arrives with count 1 and is cancelled.
HttpChallengeReply VornaWWWConnectionDelegate::OnAuthenticationChallenge(HttpConnection& connection,
                                                                         const HttpChallenge& challenge)
{
    if (RespondsToHandleAuthenticationChallenge())
    {
        bool handled = false;
        HttpChallengeReply reply;
        HandleAuthenticationChallenge(connection, challenge, handled, reply);
        if (handled)
            return reply;
    }
    HttpChallengeReply reply;
    // The URL's credentials are for the URL's own origin only, and a
    // credential the server refused once is not offered again.
    if (challenge.previousFailureCount > 0)
    {
        reply.kind = HttpChallengeReply::Kind::Cancel;
        return reply;
    }
    HttpURL space;
    space.scheme = challenge.space.scheme;
    space.host = challenge.space.host;
    space.hasPort = true;
    space.port = challenge.space.port;
    if (!m_HasCredentialOrigin || !m_CredentialOrigin.hasUser || !m_CredentialOrigin.SameOrigin(space))
        return reply;  // continue without: the 401 arrives as an HTTP error
    reply.kind = HttpChallengeReply::Kind::UseCredential;
    reply.user = m_User;
    reply.password = m_Password;
    return reply;
}

void VornaWWWConnectionDelegate::HandleAuthenticationChallenge(HttpConnection&, const HttpChallenge&, bool&,
                                                               HttpChallengeReply&)
{
}

// The connection object is kept here, unlike in OnFinished, and goes when the delegate is
// destroyed or given another connection.
void VornaWWWConnectionDelegate::OnFailure(HttpConnection&, const std::string& errorText)
{
    if (m_UserData)
        m_UserData->OnFailure(errorText.c_str());
}

void VornaWWWConnectionDelegate::OnFinished(HttpConnection&)
{
    WWWConnectionClient* client = m_UserData;
    // Dropped before the client is told, so a client that destroys the handle from OnFinished
    // finds no connection left to cancel. The client call is the last statement, and nothing of
    // the delegate is touched after it.
    m_Connection.reset();
    if (client)
        client->OnFinished();
}

void VornaWWWConnectionSelfSignedCertDelegate::HandleAuthenticationChallenge(HttpConnection&, const HttpChallenge&,
                                                                             bool&, HttpChallengeReply&)
{
    // Server trust is never put to a delegate (see the class comment), so
    // every challenge here is a user challenge: left unhandled.
}

// --- Provider ---

HttpRequest VornaWWWRequestDefaultProvider::AllocRequestForHTTPMethod(const std::string& method,
                                                                      const std::string& url,
                                                                      const WWWHeaders& headers)
{
    HttpRequest request;
    request.url = url;
    request.method = method;
    for (const auto& [name, value] : headers)
        request.SetHeader(name, value);
    return request;
}

// --- Configuration ---

void RegisterWWWConnectionDelegateClass(const std::string& name, VornaWWWConnectionDelegateFactory factory)
{
    // Registering a name again replaces the earlier entry, built-in ones included. Delegates
    // already made are not affected, since the table is read only when a new one is created.
    DelegateClasses()[name] = factory;
}

void RegisterWWWRequestProvider(const std::string& name, VornaWWWRequestProvider* provider)
{
    // A null provider can be stored, but NewRequestForHTTPMethod then refuses the request as if
    // the name were unknown.
    Providers()[name] = provider;
}

void SetWWWConnectionDelegateClassName(const std::string& name)
{
    // The name is not checked here; an unknown one shows up as a null result from the next start
    // call.
    DelegateClassName() = name;
}

void SetWWWRequestProviderClassName(const std::string& name)
{
    ProviderClassName() = name;
}

const std::string& GetWWWConnectionDelegateClassName()
{
    // The reference is to the live setting, so it shows a later change; copy the string to restore
    // the old name afterwards.
    return DelegateClassName();
}

const std::string& GetWWWRequestProviderClassName()
{
    return ProviderClassName();
}

// --- Engine functions ---

VornaWWWConnectionDelegate* VornaStartWWWConnectionGet(WWWConnectionClient* udata, const WWWHeaders& headers,
                                                       const char* url)
{
    return Start(kWWWMethodGet, udata, headers, url, nullptr, 0);
}

VornaWWWConnectionDelegate* VornaStartWWWConnectionPost(WWWConnectionClient* udata, const WWWHeaders& headers,
                                                        const char* url, const void* body, int bodyLength)
{
    // Start adds a body only for a non-null pointer. With this address in place of null, a POST of
    // length 0 still carries an empty body and a content length of 0.
    static const uint8_t kNoBytes = 0;
    return Start(kWWWMethodPost, udata, headers, url, body ? body : &kNoBytes, bodyLength);
}

void VornaDestroyWWWConnection(VornaWWWConnectionDelegate* delegate)
{
    if (!delegate)
        return;
    if (HttpConnection* connection = delegate->GetConnection())
        connection->Cancel();
    // The connection was started with a reference to the delegate, so it is cancelled and
    // destroyed while the delegate is still whole, and only then is the delegate deleted.
    delegate->SetConnection(nullptr);
    delete delegate;
}

// The pointer leads into the delegate's growing buffer, so it holds only until more data arrives
// or the handle is destroyed. Before the first data it is null, and VornaGetWWWDataLength gives 0.
const uint8_t* VornaGetWWWData(VornaWWWConnectionDelegate* delegate)
{
    const std::vector<uint8_t>* data = delegate ? delegate->GetData() : nullptr;
    return data ? data->data() : nullptr;
}

size_t VornaGetWWWDataLength(VornaWWWConnectionDelegate* delegate)
{
    const std::vector<uint8_t>* data = delegate ? delegate->GetData() : nullptr;
    return data ? data->size() : 0;
}

const char* VornaGetWWWURL(VornaWWWConnectionDelegate* delegate)
{
    // Points into the delegate's own string, which OnResponse may replace, so fetch it again after
    // a response.
    return delegate ? delegate->GetURL().c_str() : nullptr;
}

// Only sets a flag. The cancel happens in the next OnData, so a connection that receives no more
// data is not stopped by this; VornaDestroyWWWConnection cancels at once.
void VornaShouldAbortWWW(VornaWWWConnectionDelegate* delegate)
{
    if (delegate)
        delegate->SetShouldAbort(true);
}

void InstallShellWWWConnections()
{
    ShellWWWConnections connections;
    connections.startGet = [](WWWConnectionClient* client, const WWWHeaders& headers, const char* url) {
        // The handle is made from a base-class pointer, whatever delegate class is configured, and
        // the lambdas below cast back to that same type. Both sides have to change together.
        return static_cast<WWWConnectionHandle>(VornaStartWWWConnectionGet(client, headers, url));
    };
    connections.startPost = [](WWWConnectionClient* client, const WWWHeaders& headers, const char* url,
                               const void* body, int length) {
        return static_cast<WWWConnectionHandle>(VornaStartWWWConnectionPost(client, headers, url, body, length));
    };
    connections.destroy = [](WWWConnectionHandle handle) {
        VornaDestroyWWWConnection(static_cast<VornaWWWConnectionDelegate*>(handle));
    };
    connections.getData = [](WWWConnectionHandle handle) {
        return VornaGetWWWData(static_cast<VornaWWWConnectionDelegate*>(handle));
    };
    connections.getDataLength = [](WWWConnectionHandle handle) {
        return VornaGetWWWDataLength(static_cast<VornaWWWConnectionDelegate*>(handle));
    };
    connections.getURL = [](WWWConnectionHandle handle) {
        return VornaGetWWWURL(static_cast<VornaWWWConnectionDelegate*>(handle));
    };
    connections.shouldAbort = [](WWWConnectionHandle handle) {
        VornaShouldAbortWWW(static_cast<VornaWWWConnectionDelegate*>(handle));
    };
    SetShellWWWConnections(&connections);
}
