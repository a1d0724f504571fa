#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tls_context.h"

typedef struct ssl_st SSL;

namespace vantrel::tradesim {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as it came off the wire: the target is kept raw (no percent-decoding) and the
// header lines are kept in their order, byte for byte.
struct HttpRequest {
  std::string method;
  std::string target;  // raw request target, path and query
  std::string path;    // raw, the target before the first "?"
  std::string query;   // raw, the target after the first "?" (empty without one)
  std::string version;
  std::vector<std::string> headerLines;  // "Name: value" exactly as received, in order
  HeaderList headers;                    // name and trimmed value of each line, in order
  std::string body;
  std::string remoteAddress;
  int remotePort = 0;
  std::chrono::system_clock::time_point received;

  // The value of the first header of that name (ASCII case-insensitive), if any.
  std::optional<std::string> Header(std::string_view name) const;
};

// The answering side of one request, handed to the handler on the connection's thread. A
// handler answers at once (`Respond`), or sends the head and streams the body (`SendHead`
// and `Write`), or waits first (`Wait`, `WaitForClose`), or drops the connection
// (`Drop`). Every wait ends early when the client goes away or the server stops.
class Exchange {
 public:
  virtual ~Exchange() = default;

  // Sends a whole answer with Content-Length.
  virtual bool Respond(int status, const HeaderList& headers, std::string_view body) = 0;
  // Sends the status line and headers. With a length, a Content-Length header goes out and
  // the connection may be kept; without, the body ends when the connection closes.
  virtual bool SendHead(int status, const HeaderList& headers,
                        std::optional<std::uint64_t> contentLength) = 0;
  virtual bool Write(std::string_view bytes) = 0;
  // Sleeps; false when the client has closed the connection or the server is stopping.
  virtual bool Wait(std::chrono::milliseconds duration) = 0;
  // Waits until the client closes the connection or the server stops.
  virtual void WaitForClose() = 0;
  // Closes the connection without (more of) an answer.
  virtual void Drop() = 0;
};

using RequestHandler = std::function<void(const HttpRequest&, Exchange&)>;

// The loopback HTTPS/1.1 server. It owns the listening socket, the TLS context and one
// thread per connection; finished connection threads are joined as new ones come, the rest
// in Stop(), so that none outlives the server. Start and Stop belong to the thread that
// made the server; the handler runs on the connection threads.
class HttpsServer {
 public:
  static constexpr std::size_t kMaxHeadBytes = 64 * 1024;
  static constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;
  static constexpr int kMaxConnections = 512;

  HttpsServer(SslContext context, RequestHandler handler);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  // Binds 127.0.0.1:port (0 picks a free port) and starts accepting. Returns the bound
  // port, or 0 with `error` filled.
  int Start(int port, std::string& error);
  // Stops accepting, cuts every open connection and waits for their threads.
  void Stop();

 private:
  friend class ConnectionExchange;

  void AcceptLoop();
  void JoinFinished();  // with mutex_ held
  void Serve(int fd, std::string address, int port);
  bool Stopping() const { return stopping_.load(std::memory_order_acquire); }

  SslContext context_;
  RequestHandler handler_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  std::thread acceptThread_;
  std::atomic<bool> stopping_{false};

  std::mutex mutex_;
  std::condition_variable idle_;
  std::set<int> connections_;              // open connection sockets, guarded by mutex_
  std::list<std::thread> threads_;         // guarded by mutex_
  std::vector<std::thread::id> finished_;  // threads done serving, guarded by mutex_
};

// Reason phrase of a status code ("OK", "Too Many Requests", ...).
const char* ReasonPhrase(int status);

}  // namespace vantrel::tradesim
