#pragma once
// The shell's HTTP connections: a connection delegate collects one web
// request's body and response over the HTTP kit and reports to the engine's
// request (a WWWConnectionClient, not owned) on the main run loop. The
// engine reaches it through the Vorna...WWW... functions below, installed
// into the platform layer by InstallShellWWWConnections.
//
// Which delegate class and which request provider serve the connections is
// a process-wide setting by class name, so that a plug-in can register its
// own; an unknown name is refused at the first request.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kits/Http/HttpConnection.h"
#include "Kits/Http/HttpURL.h"
#include "Runtime/Platform/ShellWWWConnections.h"

class VornaWWWConnectionDelegate : public HttpConnectionDelegate
{
public:
    VornaWWWConnectionDelegate() = default;
    ~VornaWWWConnectionDelegate() override;
    VornaWWWConnectionDelegate(const VornaWWWConnectionDelegate&) = delete;
    VornaWWWConnectionDelegate& operator=(const VornaWWWConnectionDelegate&) = delete;

    /// Takes the user and password out of the URL (when it has a user) and
    /// keeps the URL without them; udata receives the callbacks.
    void InitWithURL(const std::string& url, WWWConnectionClient* udata);
    /// The URL's user and password into the delegate; returns the URL rebuilt
    /// without them: scheme, host, port, the path with its percent-encoding,
    /// the query and the fragment.
    std::string ExtractUserPassFromUrl(const HttpURL& url);

    /// A new delegate of the configured class, or null (after the
    /// "You MUST subclass ..." assertion) when no such class is registered.
    static std::unique_ptr<VornaWWWConnectionDelegate> NewDelegateWithURL(const std::string& url,
                                                                         WWWConnectionClient* udata);
    static std::unique_ptr<VornaWWWConnectionDelegate> NewDelegateWithCStringURL(const char* url,
                                                                                WWWConnectionClient* udata);
    /// The configured provider's request; false (after the "You MUST
    /// implement ..." assertion) when no such provider is registered.
    static bool NewRequestForHTTPMethod(const std::string& method, const std::string& url, const WWWHeaders& headers,
                                        HttpRequest& outRequest);

    // --- The connection's callbacks ---
    void OnResponse(HttpConnection& connection, const HttpResponse& response) override;
    void OnData(HttpConnection& connection, const uint8_t* bytes, size_t length) override;
    void OnBodySent(HttpConnection& connection, int64_t totalWritten, int64_t totalExpected) override;
    HttpChallengeReply OnAuthenticationChallenge(HttpConnection& connection, const HttpChallenge& challenge) override;
    void OnFailure(HttpConnection& connection, const std::string& errorText) override;
    void OnFinished(HttpConnection& connection) override;

    /// Whether the delegate has a challenge handler of its own (it then sees
    /// every challenge first).
    virtual bool RespondsToHandleAuthenticationChallenge() const { return false; }
    /// Sets handled (and the reply) when it answered the challenge itself.
    virtual void HandleAuthenticationChallenge(HttpConnection& connection, const HttpChallenge& challenge,
                                               bool& handled, HttpChallengeReply& reply);

    // --- Properties ---
    HttpConnection* GetConnection() const { return m_Connection.get(); }
    void SetConnection(std::unique_ptr<HttpConnection> connection);
    /// The URL without user and password; after a response, the URL that answered.
    const std::string& GetURL() const { return m_URL; }
    const std::string& GetUser() const { return m_User; }
    const std::string& GetPassword() const { return m_Password; }
    const std::string& GetResponseHeader() const { return m_ResponseHeader; }
    int GetStatus() const { return m_Status; }
    uint32_t GetEstimatedLength() const { return m_EstimatedLength; }
    /// Null before any data arrived.
    const std::vector<uint8_t>* GetData() const { return m_Data.get(); }
    bool GetShouldAbort() const { return m_ShouldAbort; }
    void SetShouldAbort(bool shouldAbort) { m_ShouldAbort = shouldAbort; }
    WWWConnectionClient* GetUserData() const { return m_UserData; }

private:
    WWWConnectionClient* m_UserData = nullptr;
    std::unique_ptr<HttpConnection> m_Connection;
    std::string m_URL;
    // Credentials answer challenges only from where the URL pointed.
    HttpURL m_CredentialOrigin;
    bool m_HasCredentialOrigin = false;
    std::string m_User;
    std::string m_Password;
    std::string m_ResponseHeader;
    int m_Status = 0;
    uint32_t m_EstimatedLength = 0;
    std::unique_ptr<std::vector<uint8_t>> m_Data;
    bool m_ShouldAbort = false;
};

/// Lets the engine's peer verification stand: the kit verifies every peer
/// during the handshake and fails the connection itself, so no server-trust
/// challenge ever reaches a delegate; user challenges go on to the
/// user-and-password answer.
class VornaWWWConnectionSelfSignedCertDelegate : public VornaWWWConnectionDelegate
{
public:
    bool CanAuthenticateAgainstProtectionSpace(const HttpProtectionSpace&) const { return true; }
    bool RespondsToHandleAuthenticationChallenge() const override { return true; }
    void HandleAuthenticationChallenge(HttpConnection& connection, const HttpChallenge& challenge, bool& handled,
                                       HttpChallengeReply& reply) override;
};

/// Makes the request a connection sends.
class VornaWWWRequestProvider
{
public:
    virtual ~VornaWWWRequestProvider() = default;
    virtual HttpRequest AllocRequestForHTTPMethod(const std::string& method, const std::string& url,
                                                  const WWWHeaders& headers) = 0;
};

/// URL, method and every header of the dictionary, in its order.
class VornaWWWRequestDefaultProvider : public VornaWWWRequestProvider
{
public:
    HttpRequest AllocRequestForHTTPMethod(const std::string& method, const std::string& url,
                                          const WWWHeaders& headers) override;
};

// --- Configuration (main thread) ---
using VornaWWWConnectionDelegateFactory = std::unique_ptr<VornaWWWConnectionDelegate> (*)();
/// Registers a delegate class or a provider under a name (the provider is
/// not owned and must live for the process).
void RegisterWWWConnectionDelegateClass(const std::string& name, VornaWWWConnectionDelegateFactory factory);
void RegisterWWWRequestProvider(const std::string& name, VornaWWWRequestProvider* provider);
void SetWWWConnectionDelegateClassName(const std::string& name);
void SetWWWRequestProviderClassName(const std::string& name);
const std::string& GetWWWConnectionDelegateClassName();
const std::string& GetWWWRequestProviderClassName();

// --- The engine's connection functions ---
/// Null when the delegate or request could not be made, or no main run loop
/// runs the kit.
VornaWWWConnectionDelegate* VornaStartWWWConnectionGet(WWWConnectionClient* udata, const WWWHeaders& headers,
                                                       const char* url);
VornaWWWConnectionDelegate* VornaStartWWWConnectionPost(WWWConnectionClient* udata, const WWWHeaders& headers,
                                                        const char* url, const void* body, int bodyLength);
void VornaDestroyWWWConnection(VornaWWWConnectionDelegate* delegate);
const uint8_t* VornaGetWWWData(VornaWWWConnectionDelegate* delegate);
size_t VornaGetWWWDataLength(VornaWWWConnectionDelegate* delegate);
const char* VornaGetWWWURL(VornaWWWConnectionDelegate* delegate);
void VornaShouldAbortWWW(VornaWWWConnectionDelegate* delegate);

/// Hands the functions above to the platform layer (start-up).
void InstallShellWWWConnections();
