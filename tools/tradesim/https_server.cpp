/*
 * Serves HTTPS on the loopback interface, one thread per TLS connection, and passes each parsed
 * request to the handler together with a ConnectionExchange through which the handler answers.
 * Start binds and starts the accept thread. AcceptLoop registers each descriptor and spawns a
 * thread running Serve, which handshakes, reads heads and Content-Length bodies, refuses malformed
 * or oversized requests and loops while the connection stays keep-alive. connections_, threads_
 * and finished_ are shared under mutex_: Serve records its exit there and AcceptLoop joins
 * finished threads. Stop wakes everything through stopping_, the eventfd and socket shutdown
 * before joining.
 */
#include "https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>

namespace vantrel::tradesim {
namespace {

using Ssl = unique_handle<SSL, SSL_free>;

// Caps one poll() at a day, 86,400,000 ms, so the timeout always fits an int; longer waits simply
// loop.
constexpr std::int64_t kMaxPollMs = 24 * 3600 * 1000;
// With these timeouts a read idle for 10 s or a write stuck for 30 s fails, which ends the
// connection.
constexpr int kReceiveTimeoutSeconds = 10;
constexpr int kSendTimeoutSeconds = 30;

// Compares ASCII case-insensitively, for header names and for values such as close or
// 100-continue.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Strips only spaces and tabs, the whitespace allowed around header values.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Formats the current time in UTC for the Date header, as weekday, day, month, year, time and GMT.
std::string HttpDate() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

// The return value of setsockopt is not checked, so a failed call leaves the socket without that
// timeout.
void SetTimeout(int fd, int option, int seconds) {
  timeval tv{seconds, 0};
  setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// Parses the head (request line and header lines, without the blank line). False on a
// malformed head.
bool ParseHead(std::string_view head, HttpRequest& request) {
  // The method runs up to the first space, the version follows the last space, and the target is
  // everything between. So "GET /a b HTTP/1.1" yields target "/a b", which the printable check
  // then refuses because a space is not above 0x20. A line with only one space, or a leading
  // space, fails.
  std::size_t lineEnd = head.find("\r\n");
  std::string_view line = head.substr(0, lineEnd);
  std::size_t firstSpace = line.find(' ');
  std::size_t lastSpace = line.rfind(' ');
  if (firstSpace == std::string_view::npos || lastSpace == firstSpace || firstSpace == 0) {
    return false;
  }
  request.method = line.substr(0, firstSpace);
  request.target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  request.version = line.substr(lastSpace + 1);
  // A request target is printable ASCII: non-ASCII bytes must come percent-encoded.
  const bool printable = std::all_of(request.target.begin(), request.target.end(),
                                     [](char c) { return c > 0x20 && c < 0x7F; });
  if (request.target.empty() || !printable || !request.version.starts_with("HTTP/1.")) {
    return false;
  }
  // Splits at the first '?': "/search?q=1" gives path "/search" and query "q=1"; without '?' the
  // query is empty.
  std::size_t question = request.target.find('?');
  request.path = request.target.substr(0, question);
  request.query = question == std::string::npos ? "" : request.target.substr(question + 1);

  // Each remaining line needs a colon after a non-empty name. Values are trimmed but names are
  // kept as sent, and headerLines keeps each raw line.
  while (lineEnd != std::string_view::npos) {
    std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    line = head.substr(start, lineEnd == std::string_view::npos ? head.npos : lineEnd - start);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    request.headerLines.emplace_back(line);
    request.headers.emplace_back(std::string(line.substr(0, colon)),
                                 std::string(Trim(line.substr(colon + 1))));
  }
  return true;
}

}  // namespace

// Returns the first match, so for a repeated header only its first value is seen.
std::optional<std::string> HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoreCase(key, name)) return value;
  }
  return std::nullopt;
}

// Codes not listed, such as 418, get "Unknown".
const char* ReasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Unknown";
  }
}

// The exchange of one request on one TLS connection; lives on the connection's thread.
class ConnectionExchange final : public Exchange {
 public:
  // headSent_ allows one head per request, and once dropped_ is set every later send fails.
  ConnectionExchange(HttpsServer& server, SSL* ssl, int fd, bool keepAlive)
      : server_(server), ssl_(ssl), fd_(fd), keepAlive_(keepAlive) {}

  // Up to 64 KiB the head and body are joined into one Write; a larger body goes through SendHead
  // and then Write, avoiding a second copy of it.
  bool Respond(int status, const HeaderList& headers, std::string_view body) override {
    // Head and a small body in one TLS record.
    if (body.size() > (1 << 16)) return SendHead(status, headers, body.size()) && Write(body);
    if (headSent_ || dropped_) return false;
    headSent_ = true;
    return Write(Head(status, headers, body.size()).append(body));
  }

  // A nullopt contentLength omits Content-Length, and Head then turns keep-alive off so that the
  // client reads until the connection closes.
  bool SendHead(int status, const HeaderList& headers,
                std::optional<std::uint64_t> contentLength) override {
    if (headSent_ || dropped_) return false;
    headSent_ = true;
    return Write(Head(status, headers, contentLength));
  }

  // Sends at most 64 KiB per SSL_write, since it takes an int length. Drop and Stop are checked
  // between pieces so a long streamed body can be cut off. Any failure marks the exchange dropped.
  bool Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      if (dropped_ || server_.Stopping()) return Fail();
      int piece = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 16));
      int written = SSL_write(ssl_, bytes.data(), piece);
      if (written <= 0) return Fail();
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }

  // Sleeps in poll(), woken when the client shuts its side, resets or closes the
  // connection, and when the server stops (Stop() signals the wake descriptor and shuts
  // every connection down). Data that the client sends meanwhile (a pipelined request, a
  // TLS alert) neither wakes it nor is read: it stays in place for the next request.
  bool Wait(std::chrono::milliseconds duration) override {
    // Returns true only when the whole duration passes without an event, and false when the client
    // leaves, the server stops, the exchange was dropped or poll fails.
    const auto end = std::chrono::steady_clock::now() + duration;
    for (;;) {
      if (dropped_ || server_.Stopping()) return false;
      // Rounding up keeps a remaining 0.4 ms from becoming a 0 ms poll that would return true
      // early.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd fds[2] = {{fd_, POLLRDHUP, 0}, {server_.wakeFd_, POLLIN, 0}};
      // A deadline already past clamps to 0, so poll just checks for events once.
      const int timeout = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, kMaxPollMs));
      const int ready = poll(fds, 2, timeout);
      if (ready < 0 && errno != EINTR) return false;
      // Shutdown by Stop() also ends up here, because poll reports hangup on the shut socket.
      if (ready > 0) return false;  // the client went, or the server stops
      if (timeout == 0) return true;
    }
  }

  // Waits in hour-long steps until the client or the server ends the connection, then rules out
  // another request.
  void WaitForClose() override {
    while (Wait(std::chrono::hours(1))) {
    }
    keepAlive_ = false;
  }

  // Counts as answered, so Serve sends no fallback 500, and closes the connection after the
  // handler returns.
  void Drop() override {
    dropped_ = true;
    keepAlive_ = false;
  }

  bool answered() const { return headSent_ || dropped_; }

  // keepAlive_ is cleared before the Connection header is written, so an answer without a length
  // announces close. Caller headers are copied as given.
  std::string Head(int status, const HeaderList& headers,
                   std::optional<std::uint64_t> contentLength) {
    if (!contentLength) keepAlive_ = false;
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
    head += "Date: " + HttpDate() + "\r\n";
    head += "Server: vantrel-tradesim\r\n";
    for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
    if (contentLength) head += "Content-Length: " + std::to_string(*contentLength) + "\r\n";
    head += keepAlive_ ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return head;
  }
  bool keepAlive() const { return keepAlive_ && !dropped_; }

 private:
  bool Fail() {
    dropped_ = true;
    keepAlive_ = false;
    return false;
  }

  HttpsServer& server_;
  SSL* ssl_;
  int fd_;
  bool keepAlive_;
  bool headSent_ = false;
  bool dropped_ = false;
};

HttpsServer::HttpsServer(SslContext context, RequestHandler handler)
    : context_(std::move(context)), handler_(std::move(handler)) {}

HttpsServer::~HttpsServer() { Stop(); }

int HttpsServer::Start(int port, std::string& error) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return 0;
  }
  int one = 1;
  // Lets the port be bound again while old connections on it are still in TIME_WAIT.
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t length = sizeof address;
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listenFd_, SOMAXCONN) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    error = "127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    close(listenFd_);
    listenFd_ = -1;
    return 0;
  }
  wakeFd_ = eventfd(0, EFD_CLOEXEC);
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return ntohs(address.sin_port);
}

// The order matters. The accept thread is joined first so that no new connection appears, then
// sockets are shut down so that blocked reads and waits return. Next it waits until every Serve
// has removed its descriptor. Threads are joined outside the lock, since each takes mutex_ at its
// end.
void HttpsServer::Stop() {
  // exchange makes Stop run once, so the destructor's call after an explicit Stop does nothing.
  if (stopping_.exchange(true)) return;
  if (wakeFd_ >= 0) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
  }
  if (acceptThread_.joinable()) acceptThread_.join();
  std::unique_lock lock(mutex_);
  for (int fd : connections_) shutdown(fd, SHUT_RDWR);
  idle_.wait(lock, [this] { return connections_.empty(); });
  std::list<std::thread> threads = std::move(threads_);
  lock.unlock();
  for (std::thread& thread : threads) thread.join();
  if (listenFd_ >= 0) close(listenFd_);
  if (wakeFd_ >= 0) close(wakeFd_);
  listenFd_ = wakeFd_ = -1;
}

// A signal on the wake descriptor ends the loop; a connection past kMaxConnections is closed
// without any answer.
void HttpsServer::AcceptLoop() {
  pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  while (!Stopping()) {
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (Stopping() || fds[1].revents) break;
    if (!(fds[0].revents & POLLIN)) continue;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    std::lock_guard lock(mutex_);
    JoinFinished();
    if (connections_.size() >= kMaxConnections) {
      close(fd);
      continue;
    }
    // The descriptor is registered before its thread starts, so Stop's wait for an empty set
    // covers it.
    connections_.insert(fd);
    threads_.emplace_back([this, fd, address = std::string(text), port = ntohs(peer.sin_port)] {
      Serve(fd, address, port);
    });
  }
}

// Called with mutex_ held. Each id in finished_ was pushed by Serve just before returning, so the
// join waits only for the last of that thread's exit.
void HttpsServer::JoinFinished() {
  for (std::thread::id id : finished_) {
    auto thread = std::find_if(threads_.begin(), threads_.end(),
                               [id](const std::thread& t) { return t.get_id() == id; });
    if (thread != threads_.end()) {
      thread->join();  // it has left Serve(); this waits for the last of its exit
      threads_.erase(thread);
    }
  }
  finished_.clear();
}

// TCP_NODELAY sends small TLS records at once instead of holding them back; the handshake is
// skipped when the server already stops.
void HttpsServer::Serve(int fd, std::string address, int port) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  SetTimeout(fd, SO_RCVTIMEO, kReceiveTimeoutSeconds);
  SetTimeout(fd, SO_SNDTIMEO, kSendTimeoutSeconds);
  Ssl ssl(SSL_new(context_.get()));
  bool ok = ssl && SSL_set_fd(ssl.get(), fd) == 1 && !Stopping() && SSL_accept(ssl.get()) == 1;

  std::string pending;
  char buffer[16384];
  // Fails on stop, close, error or the receive timeout, all of which end the connection.
  auto readMore = [&] {
    int n = Stopping() ? 0 : SSL_read(ssl.get(), buffer, sizeof buffer);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(n));
    return true;
  };
  // Answers with Connection: close and a JSON body such as {"error":{"code":0,"message":"Request
  // Header Fields Too Large"}} for 431.
  auto refuse = [&](int status) {
    ConnectionExchange exchange(*this, ssl.get(), fd, false);
    exchange.Respond(
        status, {{"Content-Type", "application/json"}},
        std::string(R"({"error":{"code":0,"message":")") + ReasonPhrase(status) + "\"}}");
  };

  while (ok) {
    std::size_t headEnd;
    // Reads until the blank line arrives or more than kMaxHeadBytes are buffered without one.
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos &&
           pending.size() <= kMaxHeadBytes) {
      if (!readMore()) {
        ok = false;
        break;
      }
    }
    if (!ok) break;
    if (headEnd == std::string::npos || headEnd > kMaxHeadBytes) {
      refuse(431);
      break;
    }
    HttpRequest request;
    request.received = std::chrono::system_clock::now();
    request.remoteAddress = address;
    request.remotePort = port;
    if (!ParseHead(std::string_view(pending).substr(0, headEnd), request)) {
      refuse(400);
      break;
    }
    // Removes the head and its four-byte blank line; what remains is the body and perhaps a
    // pipelined request.
    pending.erase(0, headEnd + 4);

    // Bodies are framed only by Content-Length, so any Transfer-Encoding is refused with 501.
    if (request.Header("Transfer-Encoding")) {
      refuse(501);
      break;
    }
    std::uint64_t bodyLength = 0;
    if (auto value = request.Header("Content-Length")) {
      // Accepts only plain decimal digits: "5x", "-1" and values that overflow 64 bits give 400.
      auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), bodyLength);
      if (ec != std::errc() || end != value->data() + value->size()) {
        refuse(400);
        break;
      }
    }
    if (bodyLength > kMaxBodyBytes) {
      refuse(413);
      break;
    }
    auto expect = request.Header("Expect");
    // Sends 100 Continue only when the announced body is not yet fully buffered.
    if (expect && EqualsIgnoreCase(*expect, "100-continue") && pending.size() < bodyLength) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      if (SSL_write(ssl.get(), kContinue.data(), static_cast<int>(kContinue.size())) <= 0) break;
    }
    while (pending.size() < bodyLength) {
      if (!readMore()) {
        ok = false;
        break;
      }
    }
    if (!ok) break;
    // Bytes beyond the body stay in pending for the next request.
    request.body = pending.substr(0, bodyLength);
    pending.erase(0, bodyLength);

    auto connection = request.Header("Connection");
    // HTTP/1.1 stays open unless the client says close; HTTP/1.0 stays open only if it asks for
    // keep-alive.
    bool keepAlive = request.version == "HTTP/1.1"
                         ? !(connection && EqualsIgnoreCase(*connection, "close"))
                         : (connection && EqualsIgnoreCase(*connection, "keep-alive"));
    ConnectionExchange exchange(*this, ssl.get(), fd, keepAlive);
    try {
      handler_(request, exchange);
    } catch (const std::exception&) {
      // A fault of the handler costs this request an answer, never the process.
      if (exchange.answered()) exchange.Drop();
    }
    if (!exchange.answered()) {
      exchange.Respond(500, {{"Content-Type", "application/json"}},
                       R"({"error":{"code":0,"message":"Internal Server Error"}})");
    }
    // Serves the next request only if neither side ruled it out and the server isn't stopping.
    ok = exchange.keepAlive() && !Stopping();
  }

  // close_notify is skipped while stopping, since Stop has already shut the socket down.
  if (ssl && !Stopping()) SSL_shutdown(ssl.get());
  ssl.reset();
  ERR_clear_error();
  OPENSSL_thread_stop();  // frees this thread's OpenSSL state now, not in a race at exit
  std::lock_guard lock(mutex_);
  connections_.erase(fd);
  close(fd);  // under the lock, so that Stop() never shuts a reused descriptor
  // Lets AcceptLoop join this thread, and the notify lets Stop see connections_ empty.
  finished_.push_back(std::this_thread::get_id());
  idle_.notify_all();
}

}  // namespace vantrel::tradesim
