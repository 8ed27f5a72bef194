#pragma once
// HttpURL: the parts of an absolute URL, as the kit's connections and their
// callers need them. The path, query and fragment keep their percent-encoding
// exactly as written; the user and password are decoded.
#include <string>
#include <string_view>

struct HttpURL
{
    std::string scheme;  // lower case
    std::string user;
    std::string password;
    bool hasUser = false;
    bool hasPassword = false;
    std::string host;  // as written; IPv6 addresses in brackets
    bool hasPort = false;
    int port = 0;
    std::string path;  // "/" at least for http and https
    bool hasQuery = false;
    std::string query;  // without the "?"
    bool hasFragment = false;
    std::string fragment;  // without the "#"

    /// False (and out untouched) when the text is no absolute URL.
    static bool Parse(std::string_view text, HttpURL& out);

    /// The stated port, else the scheme's default (80, 443), else 0.
    int EffectivePort() const;
    /// scheme://host[:port]path[?query][#fragment]
    std::string WithoutCredentials() const;
    /// Same scheme, host (letter case ignored) and effective port.
    bool SameOrigin(const HttpURL& other) const;
};
