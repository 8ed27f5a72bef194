#pragma once
// ServiceError: what a failed service call reports (a registration that
// cannot reach its server, a refused request), in the platform's shape: a
// domain, a code and, usually, a text for the user.
#include <optional>
#include <string>

struct ServiceError
{
    std::string domain;
    int code = 0;
    /// The localized description; absent when the error carries none.
    std::optional<std::string> localizedDescription;
};
