/*
 * Splits an absolute URL with libcurl's URL parser and rebuilds it without user and password.
 * Parse lower-cases the scheme, and EffectivePort and SameOrigin rely on that because they compare
 * it exactly.
 */
#include "Kits/Http/HttpURL.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#include "Kits/Http/HttpTypes.h"

namespace
{
struct UrlDeleter
{
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
// Text from curl_url_get must go back through curl_free, not delete.
struct TextDeleter
{
    void operator()(char* text) const { curl_free(text); }
};

// False when the part is absent.
bool GetPart(CURLU* url, CURLUPart part, unsigned flags, std::string& out)
{
    char* raw = nullptr;
    // An absent part leaves out as it was, so the field keeps its default.
    if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || !raw)
        return false;
    std::unique_ptr<char, TextDeleter> text(raw);
    out = text.get();
    return true;
}
}  // namespace

bool HttpURL::Parse(std::string_view text, HttpURL& out)
{
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url)
        return false;
    // libcurl needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    // The path as written: no dot-segment folding, no re-encoding.
    if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) !=
        CURLUE_OK)
        return false;
    // Filled locally and moved out at the end, so a failure on the way leaves the caller's object
    // alone.
    HttpURL parsed;
    if (!GetPart(url.get(), CURLUPART_SCHEME, 0, parsed.scheme) || !GetPart(url.get(), CURLUPART_HOST, 0, parsed.host))
        return false;
    parsed.scheme = HttpToLower(parsed.scheme);
    parsed.hasUser = GetPart(url.get(), CURLUPART_USER, CURLU_URLDECODE, parsed.user);
    parsed.hasPassword = GetPart(url.get(), CURLUPART_PASSWORD, CURLU_URLDECODE, parsed.password);
    std::string port;
    if (GetPart(url.get(), CURLUPART_PORT, 0, port))
    {
        parsed.hasPort = true;
        parsed.port = std::atoi(port.c_str());
    }
    GetPart(url.get(), CURLUPART_PATH, 0, parsed.path);
    parsed.hasQuery = GetPart(url.get(), CURLUPART_QUERY, 0, parsed.query);
    parsed.hasFragment = GetPart(url.get(), CURLUPART_FRAGMENT, 0, parsed.fragment);
    out = std::move(parsed);
    return true;
}

int HttpURL::EffectivePort() const
{
    if (hasPort)
        return port;
    if (scheme == "http")
        return 80;
    if (scheme == "https")
        return 443;
    return 0;
}

std::string HttpURL::WithoutCredentials() const
{
    std::string text = scheme + "://" + host;
    if (hasPort)
        text += ":" + std::to_string(port);
    text += path;
    if (hasQuery)
        text += "?" + query;
    if (hasFragment)
        text += "#" + fragment;
    return text;
}

bool HttpURL::SameOrigin(const HttpURL& other) const
{
    return scheme == other.scheme && HttpToLower(host) == HttpToLower(other.host) &&
           EffectivePort() == other.EffectivePort();
}
