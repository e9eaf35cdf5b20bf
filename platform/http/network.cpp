#include "platform/http/network.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace platform::http {

std::string NetworkOfAddress(const std::string& address) {
  // IPv4, also as the last part of an IPv6 address ("::ffff:192.0.2.1").
  const size_t colon = address.rfind(':');
  const std::string v4 = colon == std::string::npos ? address : address.substr(colon + 1);
  if (v4.find('.') != std::string::npos) {
    const size_t last = v4.rfind('.');
    if (std::count(v4.begin(), v4.end(), '.') == 3) return v4.substr(0, last);
    return address;
  }
  if (colon == std::string::npos) return address;
  // IPv6: the groups before "::", zeros for those it stands for, then the
  // groups after it; the first four, without leading zeros.
  std::vector<std::string> head, tail;
  const size_t gap = address.find("::");
  auto split = [](const std::string& text, std::vector<std::string>& groups) {
    size_t from = 0;
    while (from < text.size()) {
      size_t to = text.find(':', from);
      if (to == std::string::npos) to = text.size();
      groups.push_back(text.substr(from, to - from));
      from = to + 1;
    }
  };
  if (gap == std::string::npos) {
    split(address, head);
  } else {
    split(address.substr(0, gap), head);
    split(address.substr(gap + 2), tail);
  }
  if (head.size() + tail.size() > 8) return address;
  std::vector<std::string> groups = head;
  groups.resize(8 - tail.size(), "0");
  groups.insert(groups.end(), tail.begin(), tail.end());
  std::string network;
  for (size_t i = 0; i < 4; ++i) {
    std::string g = groups[i];
    for (char& c : g) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (g.size() > 1 && g[0] == '0') g.erase(0, 1);
    network += g + (i < 3 ? ":" : "");
  }
  return network;
}

}  // namespace platform::http
