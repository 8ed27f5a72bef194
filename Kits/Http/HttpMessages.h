#pragma once
// The HTTP kit's own texts: the errors it reports to a connection's delegate
// and the status descriptions it gives for HTTP status codes. Tests compare
// against these byte for byte.

// --- Requests refused before anything is sent ---
/// The URL does not parse, or its scheme is neither http nor https.
inline constexpr const char kHttpUnsupportedURL[] = "unsupported URL";
/// A header name that is empty or holds a colon, a blank or a control
/// character (the name, with control characters escaped).
inline constexpr const char kHttpHeaderNameRefused[] =
    "The request header name \"%s\" is empty or holds a colon, a blank or a control character; nothing was sent";
/// A header value that holds CR, LF or NUL (the header's name, escaped).
inline constexpr const char kHttpHeaderValueRefused[] =
    "The value of the request header \"%s\" holds a line break or a NUL byte; nothing was sent";

/// A method that is no token (it could smuggle a header or a second request).
inline constexpr const char kHttpMethodRefused[] = "The request method holds a blank or a control character; nothing was sent";

// --- Authentication ---
/// The delegate cancelled a challenge, or answered it again with the
/// credential the server had just rejected.
inline constexpr const char kHttpAuthenticationCancelled[] = "The server asked for a user name and password, and none was given";
/// A credential for Basic authentication over plain http, while the
/// settings do not allow sending a password in the clear.
inline constexpr const char kHttpBasicOverPlainHttpRefused[] =
    "The server asked for Basic authentication over plain http; the password was not sent in the clear";

// --- Transfers ---
/// A transfer that failed without a text from the transfer library (its code).
inline constexpr const char kHttpTransferFailedFormat[] = "The transfer failed (error %d)";

// --- Status descriptions ---
struct HttpStatusDescription
{
    int status;
    const char* text;
};
inline constexpr HttpStatusDescription kHttpStatusDescriptions[] = {
    {100, "continue"},
    {101, "switching protocols"},
    {200, "no error"},
    {201, "created"},
    {202, "accepted"},
    {203, "non-authoritative information"},
    {204, "no content"},
    {205, "reset content"},
    {206, "partial content"},
    {300, "multiple choices"},
    {301, "moved permanently"},
    {302, "found"},
    {303, "see other"},
    {304, "not modified"},
    {305, "needs proxy"},
    {307, "temporarily redirected"},
    {308, "permanently redirected"},
    {400, "bad request"},
    {401, "unauthorized"},
    {402, "payment required"},
    {403, "forbidden"},
    {404, "not found"},
    {405, "method not allowed"},
    {406, "unacceptable"},
    {407, "proxy authentication required"},
    {408, "request timed out"},
    {409, "conflict"},
    {410, "no longer exists"},
    {411, "length required"},
    {412, "precondition failed"},
    {413, "request too large"},
    {414, "requested URL too long"},
    {415, "unsupported media type"},
    {416, "requested range not satisfiable"},
    {417, "expectation failed"},
    {429, "too many requests"},
    {500, "internal server error"},
    {501, "unimplemented"},
    {502, "bad gateway"},
    {503, "service unavailable"},
    {504, "gateway timed out"},
    {505, "unsupported version"},
};
/// Codes outside the table, by class.
inline constexpr const char kHttpStatusInformational[] = "informational";
inline constexpr const char kHttpStatusSuccess[] = "success";
inline constexpr const char kHttpStatusRedirected[] = "redirected";
inline constexpr const char kHttpStatusClientError[] = "client error";
inline constexpr const char kHttpStatusServerError[] = "server error";
