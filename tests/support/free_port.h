// A TCP port for a server that a test starts itself.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>

namespace quillary::testing {

// True when a server binding `port` on every address with address reuse (as
// the servers under test do) would get it now.
inline bool ServerPortFree(int port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  int yes = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool free = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return free;
}

// A port nobody uses now, chosen at random below the system's range of
// automatic ports: a port of that range, once given back, may be taken at
// any moment as the local end of another program's outgoing connection
// (tests running beside this one open thousands), and the server started a
// moment later could not bind it. 0 when no port was found.
inline int FreeServerPort() {
  int low = 32768, high = 60999;
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  if (!(range >> low >> high)) low = 32768;
  const int top = std::min(low, 65536) - 1;
  const int bottom = std::max(1024, top - 16383);
  if (top - bottom < 256) return 0;
  std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  std::uniform_int_distribution<int> pick(bottom, top);
  for (int attempt = 0; attempt < 500; ++attempt) {
    const int port = pick(random);
    if (ServerPortFree(port)) return port;
  }
  return 0;
}

}  // namespace quillary::testing
