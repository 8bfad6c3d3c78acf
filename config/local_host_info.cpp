/*
 * Reads the host name, then walks the system's interface list and hands the IPv4 addresses to the
 * OnAddress override.
 */
#include "config/local_host_info.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace talvo::config {

bool CLocalHostInfo::Enumerate(std::string* hostName) {
    char name[257] = {};
    if (::gethostname(name, 256) != 0) return false;
    if (hostName) *hostName = name;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owned(list, &::freeifaddrs);
    int index = 0;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        // An interface may come without an address, so the null test has to precede the family.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !(it->ifa_flags & IFF_UP))
            continue;
        uint8_t address[4];
        std::memcpy(address, &reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr, 4);
        // Skipped entries do not use up an index.
        if (!OnAddress(index++, address)) break;
    }
    return true;
}

}  // namespace talvo::config
