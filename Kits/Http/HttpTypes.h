#pragma once
// The HTTP kit's plain types: a request, a response, a challenge for a user
// name and password, and the kit's settings.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct HttpHeaderField
{
    std::string name;
    std::string value;
};

struct HttpRequest
{
    /// Absolute http or https URL; a user and password in it are ignored by
    /// the kit (a delegate answers challenges instead).
    std::string url;
    std::string method = "GET";
    /// Sent in this order.
    std::vector<HttpHeaderField> headers;
    /// Sent when hasBody is set, even when empty ("Content-Length: 0").
    std::vector<uint8_t> body;
    bool hasBody = false;

    /// Replaces a header of the same name (letter case ignored), else adds one.
    void SetHeader(std::string_view name, std::string_view value);
};

struct HttpResponse
{
    int status = 0;
    /// The stated content length, -1 when the response states none.
    int64_t expectedContentLength = -1;
    /// In the order received; a redirect's own headers are not among them.
    std::vector<HttpHeaderField> headers;
    /// The URL that answered (after redirects), without user and password.
    std::string url;
};

enum class HttpAuthMethod
{
    Basic,
    Digest,
};

/// Where a challenge comes from: the origin that answered and its realm.
struct HttpProtectionSpace
{
    std::string scheme;  // "http" or "https", lower case
    std::string host;    // lower case, IPv6 in brackets
    int port = 0;        // the effective port, never 0
    std::string realm;
    HttpAuthMethod method = HttpAuthMethod::Basic;
};

struct HttpChallenge
{
    HttpProtectionSpace space;
    /// How many credentials for this space the server rejected so far on
    /// this connection.
    int previousFailureCount = 0;
};

struct HttpChallengeReply
{
    enum class Kind
    {
        UseCredential,
        ContinueWithoutCredential,  // the 401 response is delivered as it is
        Cancel,                     // the connection fails
    };
    Kind kind = Kind::ContinueWithoutCredential;
    std::string user;
    std::string password;
};

struct HttpSettings
{
    /// Basic authentication sends the password in the clear; over plain http
    /// the kit refuses to answer it unless this is set.
    bool allowBasicOverPlainHttp = false;
};

/// Empty when the request may be sent; else the error text the connection
/// fails with (a header that could smuggle another header or a second
/// request, or a name that is no name).
std::string CheckRequestHeaders(const std::vector<HttpHeaderField>& headers);

/// The description of an HTTP status code, such as "not found".
const char* HttpStatusText(int status);

/// ASCII lower case.
std::string HttpToLower(std::string_view text);
