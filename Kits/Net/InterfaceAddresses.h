#pragma once
// The host's network interfaces and their IPv4 addresses (getifaddrs).
#include <cstdint>
#include <string>
#include <vector>

namespace NetKit
{
struct InterfaceAddress
{
    std::string name;
    bool isUp = false;
    bool hasIPv4 = false;
    uint32_t ipv4 = 0;  // host byte order, as SystemAddress::binaryAddress
};

/// One entry per interface address the system lists (IPv4 or not); false
/// when the system cannot list them (errno says why).
bool ListInterfaceAddresses(std::vector<InterfaceAddress>& out);
}  // namespace NetKit
