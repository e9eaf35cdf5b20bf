// The network a client address belongs to: the first three parts of an
// IPv4 address (also one mapped into IPv6), the first four groups of an
// IPv6 address, without leading zeros; anything else is its own network.
// Clients of one network are taken as one party where what they may hold
// is shared out between networks.
#pragma once

#include <string>

namespace platform::http {

std::string NetworkOfAddress(const std::string& address);

}  // namespace platform::http
