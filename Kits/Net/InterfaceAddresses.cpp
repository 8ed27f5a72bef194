/*
 * Walks the linked list from getifaddrs and copies each entry into a value of its own, so nothing
 * in the result points into the list once it is freed.
 */
#include "Kits/Net/InterfaceAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace NetKit
{
bool ListInterfaceAddresses(std::vector<InterfaceAddress>& out)
{
    out.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next)
    {
        InterfaceAddress address;
        address.name = entry->ifa_name ? entry->ifa_name : "";
        address.isUp = (entry->ifa_flags & IFF_UP) != 0;
        // ifa_addr may be null, and other families still get an entry, with hasIPv4 false.
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET)
        {
            address.hasIPv4 = true;
            address.ipv4 = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        }
        out.push_back(std::move(address));
    }
    freeifaddrs(list);
    return true;
}
}  // namespace NetKit
