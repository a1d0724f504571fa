#pragma once

// Loopback servers for the request tests: a raw HTTP/1.1 server on 127.0.0.1, plain or TLS
// (a self-signed certificate made at start), that records every request exactly as it came
// off the wire and lets a handler answer with exact bytes, stall, or drop the connection;
// and a forwarding proxy that records what it receives (absolute-form requests and CONNECT
// tunnels). Each server owns its sockets and threads; the destructor stops and joins them.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vantrel::testing {

// One request as received: the head byte for byte (request line, header lines, blank
// line), and the body.
struct ReceivedRequest {
  std::string head;
  std::string requestLine;
  std::vector<std::string> headerLines;  // "Name: value" exactly as received, in order
  std::string body;

  // Value of the first header of that name (ASCII case-insensitive); empty when absent.
  std::string header(std::string_view name) const {
    for (const std::string& line : headerLines) {
      if (line.size() > name.size() && line[name.size()] == ':' &&
          std::equal(name.begin(), name.end(), line.begin(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        std::string value = line.substr(name.size() + 1);
        value.erase(0, value.find_first_not_of(' '));
        return value;
      }
    }
    return {};
  }
  bool hasHeader(std::string_view name) const {
    return std::any_of(headerLines.begin(), headerLines.end(), [&](const std::string& line) {
      return line.size() > name.size() && line[name.size()] == ':' &&
             std::equal(name.begin(), name.end(), line.begin(),
                        [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    });
  }
  std::vector<std::string> headerNames() const {
    std::vector<std::string> names;
    for (const std::string& line : headerLines) names.push_back(line.substr(0, line.find(':')));
    return names;
  }
};

// A self-signed certificate for 127.0.0.1, made once per test binary.
struct TestCertificate {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;

  static const TestCertificate& get() {
    static const TestCertificate instance = make();
    return instance;
  }

 private:
  static TestCertificate make() {
    TestCertificate made;
    made.key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    made.certificate = X509_new();
    if (!made.key || !made.certificate) throw std::runtime_error("cannot make a test key");
    X509_set_version(made.certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(made.certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(made.certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(made.certificate), 86400L * 30);
    X509_set_pubkey(made.certificate, made.key);
    X509_NAME* name = X509_get_subject_name(made.certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("vantrel test"), -1, -1, 0);
    X509_set_issuer_name(made.certificate, name);
    if (!X509_sign(made.certificate, made.key, EVP_sha256())) {
      throw std::runtime_error("cannot sign the test certificate");
    }
    return made;
  }
};

// The answering side of one connection, handed to the handler on the connection's thread.
class Peer {
 public:
  Peer(int fd, SSL* ssl, const std::atomic<bool>& stopping)
      : fd_(fd), ssl_(ssl), stopping_(stopping) {}

  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      int n = ssl_ ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()))
                   : static_cast<int>(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL));
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads what is there, waiting up to `timeout`; empty at the end or on a timeout.
  std::string readSome(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    char buffer[16384];
    if (!ssl_ || SSL_pending(ssl_) == 0) {
      if (!waitReadable(timeout)) return {};
    }
    int n = ssl_ ? SSL_read(ssl_, buffer, sizeof buffer)
                 : static_cast<int>(::recv(fd_, buffer, sizeof buffer, 0));
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

  // Waits `duration` or until the server stops or the client goes away.
  void stall(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (!stopping_ && std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLRDHUP, 0};
      if (::poll(&p, 1, 20) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return;
    }
  }

  void close() { closed_ = true; }
  bool closed() const { return closed_; }
  // 1 for the first request on this connection, 2 for the next one on the same connection...
  int requestNumber() const { return requests_; }
  void countRequest() { ++requests_; }
  int fd() const { return fd_; }
  bool stopping() const { return stopping_; }

  bool waitReadable(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!stopping_) {
      pollfd p{fd_, POLLIN, 0};
      int r = ::poll(&p, 1, 20);
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
      if (std::chrono::steady_clock::now() >= end) return false;
    }
    return false;
  }

 private:
  int fd_;
  SSL* ssl_;
  const std::atomic<bool>& stopping_;
  bool closed_ = false;
  int requests_ = 0;
};

using Handler = std::function<void(const ReceivedRequest&, Peer&)>;

// A complete response with Content-Length.
inline std::string Response(int status, std::string_view reason, std::string_view body = {},
                            const std::vector<std::string>& headers = {}) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const std::string& header : headers) text += header + "\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  text += body;
  return text;
}

class TestServer {
 public:
  explicit TestServer(Handler handler, bool tls = false) : handler_(std::move(handler)) {
    // A client that hangs up must not kill the test with SIGPIPE (OpenSSL writes through
    // plain write()).
    ::signal(SIGPIPE, SIG_IGN);
    if (tls) {
      const TestCertificate& certificate = TestCertificate::get();
      context_ = SSL_CTX_new(TLS_server_method());
      if (!context_ || SSL_CTX_use_certificate(context_, certificate.certificate) != 1 ||
          SSL_CTX_use_PrivateKey(context_, certificate.key) != 1) {
        throw std::runtime_error("cannot set up TLS");
      }
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  ~TestServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    {
      std::lock_guard lock(mutex_);
      for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (Worker& worker : workers_) worker.thread.join();
    ::close(listener_);
    if (context_) SSL_CTX_free(context_);
  }

  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path = "/") const {
    return std::string(context_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
           std::string(path);
  }
  std::vector<ReceivedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  ReceivedRequest lastRequest() const {
    std::lock_guard lock(mutex_);
    return requests_.empty() ? ReceivedRequest{} : requests_.back();
  }
  int connections() const { return accepted_; }

 private:
  void acceptLoop() {
    while (!stopping_) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stopping_) return;
        continue;
      }
      ++accepted_;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::lock_guard lock(mutex_);
      // Join the workers whose connections are over, so that long runs hold no dead threads.
      for (auto it = workers_.begin(); it != workers_.end();) {
        if (*it->done) {
          it->thread.join();
          it = workers_.erase(it);
        } else {
          ++it;
        }
      }
      openFds_.push_back(fd);
      auto done = std::make_shared<std::atomic<bool>>(false);
      workers_.push_back({std::thread([this, fd, done] {
                            serve(fd);
                            *done = true;
                          }),
                          done});
    }
  }

  void serve(int fd) {
    SSL* ssl = nullptr;
    if (context_) {
      ssl = SSL_new(context_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        ssl = nullptr;
        finish(fd);
        return;
      }
    }
    Peer peer(fd, ssl, stopping_);
    std::string buffer;
    while (!stopping_ && !peer.closed()) {
      ReceivedRequest request;
      if (!readRequest(peer, buffer, request)) break;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      peer.countRequest();
      handler_(request, peer);
    }
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    finish(fd);
  }

  void finish(int fd) {
    std::lock_guard lock(mutex_);
    openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
    ::close(fd);
  }

  static bool readRequest(Peer& peer, std::string& buffer, ReceivedRequest& request) {
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      std::string more = peer.readSome();
      if (more.empty()) return false;
      buffer += more;
      // A TLS hello (or other binary) is no HTTP request: hang up at once.
      if (!std::isupper(static_cast<unsigned char>(buffer[0]))) return false;
    }
    request.head = buffer.substr(0, headEnd + 4);
    buffer.erase(0, headEnd + 4);
    std::size_t lineStart = 0;
    bool first = true;
    while (lineStart < request.head.size() - 2) {
      std::size_t lineEnd = request.head.find("\r\n", lineStart);
      std::string line = request.head.substr(lineStart, lineEnd - lineStart);
      lineStart = lineEnd + 2;
      if (first) {
        request.requestLine = line;
        first = false;
      } else if (!line.empty()) {
        request.headerLines.push_back(line);
      }
    }
    const std::string length = request.header("Content-Length");
    const std::size_t bodyLength = length.empty() ? 0 : std::stoul(length);
    while (buffer.size() < bodyLength) {
      std::string more = peer.readSome();
      if (more.empty()) return false;
      buffer += more;
    }
    request.body = buffer.substr(0, bodyLength);
    buffer.erase(0, bodyLength);
    return true;
  }

  Handler handler_;
  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::list<Worker> workers_;
  std::vector<int> openFds_;
  std::vector<ReceivedRequest> requests_;
};

// A forwarding HTTP proxy: absolute-form requests go to their origin, CONNECT opens a tunnel
// (answered "200 Connection established"). Records every request head it receives.
class TestProxy {
 public:
  TestProxy()
      : server_([](const ReceivedRequest& request, Peer& client) { forward(request, client); }) {}

  int port() const { return server_.port(); }
  std::string address() const { return "127.0.0.1:" + std::to_string(server_.port()); }
  std::vector<ReceivedRequest> requests() const { return server_.requests(); }

 private:
  static int connectTo(const std::string& hostPort) {
    const std::size_t colon = hostPort.rfind(':');
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(hostPort.substr(colon + 1))));
    if (inet_pton(AF_INET, hostPort.substr(0, colon).c_str(), &address.sin_addr) != 1) return -1;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  static void pump(Peer& client, int origin) {
    char buffer[16384];
    while (!client.stopping()) {
      pollfd fds[2] = {{client.fd(), POLLIN, 0}, {origin, POLLIN, 0}};
      if (::poll(fds, 2, 20) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        ::send(fds[1 - i].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
      }
    }
  }

  static void forward(const ReceivedRequest& request, Peer& client) {
    client.close();  // one request (or one tunnel) per connection
    const std::size_t space = request.requestLine.find(' ');
    const std::string method = request.requestLine.substr(0, space);
    std::string target = request.requestLine.substr(space + 1);
    target = target.substr(0, target.find(' '));
    if (method == "CONNECT") {
      int origin = connectTo(target);
      if (origin < 0) {
        client.write(Response(502, "Bad Gateway"));
        return;
      }
      client.write("HTTP/1.1 200 Connection established\r\n\r\n");
      pump(client, origin);
      ::close(origin);
      return;
    }
    // "http://host:port/path": send the request on, as it came, to host:port.
    const std::size_t hostStart = target.find("://");
    if (hostStart == std::string::npos) {
      client.write(Response(400, "Bad Request"));
      return;
    }
    const std::size_t hostEnd = target.find('/', hostStart + 3);
    std::string hostPort = target.substr(hostStart + 3, hostEnd - hostStart - 3);
    if (hostPort.find(':') == std::string::npos) hostPort += ":80";
    int origin = connectTo(hostPort);
    if (origin < 0) {
      client.write(Response(502, "Bad Gateway"));
      return;
    }
    std::string raw = request.head + request.body;
    ::send(origin, raw.data(), raw.size(), MSG_NOSIGNAL);
    pump(client, origin);
    ::close(origin);
  }

  TestServer server_;
};

// A socket that listens on 127.0.0.1 and never accepts: the kernel completes the TCP
// handshake and takes what the client sends, and no answer ever comes (a stalled TLS
// handshake, a request never answered).
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 64) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The number of open file descriptors of this process.
inline int OpenFileDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir)) ++count;
    ::closedir(dir);
  }
  return count;
}

// The number of threads of this process.
inline int ThreadCount() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
  }
  return count;
}

// The number of threads once it has come back down to `expected`, or after five seconds
// (a test server's thread for an idle kept-alive connection waits that long for a request).
inline int ThreadCountSettled(int expected) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int count = ThreadCount();
  while (count > expected && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    count = ThreadCount();
  }
  return count;
}

// The number of open file descriptors once it has come back down to `expected`, or after
// two seconds: the servers close their ends of finished connections on their own threads.
inline int OpenFileDescriptorsSettled(int expected) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int count = OpenFileDescriptors();
  while (count > expected && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    count = OpenFileDescriptors();
  }
  return count;
}

}  // namespace vantrel::testing
