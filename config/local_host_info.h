#pragma once

// The local computer's name and IPv4 addresses, one callback per address.

#include <cstdint>
#include <string>

namespace talvo::config {

class CLocalHostInfo {
public:
    CLocalHostInfo() = default;
    virtual ~CLocalHostInfo() = default;

    // Reads the host name (into hostName when given) and calls OnAddress for every IPv4 address
    // of the interfaces that are up, in order from index 0, until it returns false. False when
    // the name or the address list cannot be read.
    bool Enumerate(std::string* hostName);

protected:
    // One address (four bytes in network order); return false to stop.
    virtual bool OnAddress(int index, const uint8_t address[4]) = 0;
};

}  // namespace talvo::config
