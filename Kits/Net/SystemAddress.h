#pragma once
// An IPv4 address and port as the kit names peers. The address is kept in
// host byte order; the unset value is all ones in both fields.
#include <cstdint>
#include <string>

namespace NetKit
{
struct SystemAddress
{
    static constexpr uint32_t kUnsetAddress = 0xFFFFFFFFu;
    static constexpr uint16_t kUnsetPort = 0xFFFF;

    uint32_t binaryAddress = kUnsetAddress;  // a.b.c.d as (a << 24) | (b << 16) | (c << 8) | d
    uint16_t port = kUnsetPort;

    static SystemAddress Unset() { return {}; }
    static SystemAddress FromOctets(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port)
    {
        return {(uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | d, port};
    }

    bool IsUnset() const { return binaryAddress == kUnsetAddress; }
    /// "a.b.c.d:port", or "a.b.c.d" without the port.
    std::string ToString(bool withPort = true) const;
    /// Parses dotted IPv4 text (no names); false leaves the address as it was.
    bool SetFromText(const char* text, uint16_t newPort);
    /// Looks the host up by name (IPv4 only, the system resolver) and keeps
    /// the port; false when it has no IPv4 address.
    bool Resolve(const char* host, uint16_t newPort);

    friend bool operator==(const SystemAddress& a, const SystemAddress& b)
    {
        return a.binaryAddress == b.binaryAddress && a.port == b.port;
    }
    friend bool operator!=(const SystemAddress& a, const SystemAddress& b) { return !(a == b); }
};

/// The unset address (all ones, port 65535).
inline constexpr SystemAddress kUnassignedSystemAddress{};
}  // namespace NetKit
