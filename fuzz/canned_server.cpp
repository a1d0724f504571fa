#include "canned_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace vantrel::fuzz {
namespace {

// Closes a socket on every path out of the scope that holds it.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Waits up to `ms` for `fd` to be readable (or writable); false on a timeout or an error.
bool ready(int fd, short events, int ms) {
  pollfd entry{fd, events, 0};
  return ::poll(&entry, 1, ms) > 0;
}

constexpr int kWaitMs = 100;
constexpr int kGiveUpMs = 2000;

}  // namespace

CannedServer::CannedServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::abort();  // no loopback: nothing to fuzz against
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

CannedServer::~CannedServer() {
  thread_.request_stop();
  thread_.join();
  ::close(listener_);
}

void CannedServer::setAnswer(std::string bytes) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(bytes);
}

void CannedServer::serve(std::stop_token stop) {
  while (!stop.stop_requested()) {
    if (!ready(listener_, POLLIN, kWaitMs)) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    answer(connection, stop);
  }
}

// Reads the request head (the transfer sends no body), writes the canned bytes, and
// closes: the answer ends where the bytes end.
void CannedServer::answer(int connection, const std::stop_token& stop) {
  const Socket socket(connection);
  std::string request;
  char buffer[4096];
  int waited = 0;
  while (request.find("\r\n\r\n") == std::string::npos && waited < kGiveUpMs &&
         !stop.stop_requested()) {
    if (!ready(connection, POLLIN, kWaitMs)) {
      waited += kWaitMs;
      continue;
    }
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  std::string bytes;
  {
    std::lock_guard lock(mutex_);
    bytes = answer_;
  }
  std::string_view rest = bytes;
  waited = 0;
  while (!rest.empty() && waited < kGiveUpMs && !stop.stop_requested()) {
    if (!ready(connection, POLLOUT, kWaitMs)) {
      waited += kWaitMs;
      continue;
    }
    const ssize_t sent = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
  ::shutdown(connection, SHUT_WR);
}

}  // namespace vantrel::fuzz
