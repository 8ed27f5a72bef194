/*
 * Converts between IPv4 text or host names and the host-order address field; name lookup tries the
 * dotted parser first, and both paths write the fields only on success.
 */
#include "Kits/Net/SystemAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>

namespace NetKit
{
std::string SystemAddress::ToString(bool withPort) const
{
    char text[32];
    const uint32_t a = binaryAddress;
    if (withPort)
        std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF,
                      unsigned(port));
    else
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    return text;
}

bool SystemAddress::SetFromText(const char* text, uint16_t newPort)
{
    in_addr parsed{};
    if (!text || inet_pton(AF_INET, text, &parsed) != 1)
        return false;
    binaryAddress = ntohl(parsed.s_addr);
    port = newPort;
    return true;
}

bool SystemAddress::Resolve(const char* host, uint16_t newPort)
{
    if (!host || !*host)
        return false;
    // Dotted text is settled here, without a resolver call.
    if (SetFromText(host, newPort))
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return false;
    bool resolved = false;
    // The first IPv4 entry wins; its address is copied out before the list is freed.
    for (addrinfo* entry = found; entry; entry = entry->ai_next)
    {
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in))
        {
            binaryAddress = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
            port = newPort;
            resolved = true;
            break;
        }
    }
    freeaddrinfo(found);
    return resolved;
}
}  // namespace NetKit
