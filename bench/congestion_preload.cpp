// Loaded with LD_PRELOAD into a client (the engine benchmark, curl): every TCP socket it opens gets
// the congestion control named by TAVREL_BENCH_CONGESTION. A network namespace may only default to
// the algorithms the machine allows (reno and bbr here), while most desktops send with CUBIC; as root
// a socket may still choose any algorithm the kernel has.

#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

extern "C" int socket(int domain, int type, int protocol) {
  using Socket = int (*)(int, int, int);
  static const auto real = reinterpret_cast<Socket>(dlsym(RTLD_NEXT, "socket"));
  const int descriptor = real(domain, type, protocol);
  const char* algorithm = std::getenv("TAVREL_BENCH_CONGESTION");
  if (descriptor >= 0 && algorithm != nullptr && (domain == AF_INET || domain == AF_INET6) &&
      (type & 0xf) == SOCK_STREAM) {
    setsockopt(descriptor, IPPROTO_TCP, TCP_CONGESTION, algorithm, static_cast<socklen_t>(std::strlen(algorithm)));
  }
  return descriptor;
}
