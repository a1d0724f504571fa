#pragma once

// A plain-HTTP server on loopback that answers every connection with the same canned bytes
// and then closes it, so that fuzz inputs reach the transfer code as a real server's answer
// would. Owned by the fuzz target that made it; serves on a thread of its own, which the
// destructor stops and joins.

#include <mutex>
#include <string>
#include <thread>

namespace vantrel::fuzz {

class CannedServer {
 public:
  CannedServer();  // listens on 127.0.0.1, on a port the system picks
  ~CannedServer();
  CannedServer(const CannedServer&) = delete;
  CannedServer& operator=(const CannedServer&) = delete;

  int port() const { return port_; }
  // The bytes every connection accepted from now on gets.
  void setAnswer(std::string bytes);

 private:
  void serve(std::stop_token stop);
  void answer(int connection, const std::stop_token& stop);

  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::string answer_;   // guarded by mutex_
  std::jthread thread_;  // last: starts once everything above exists
};

}  // namespace vantrel::fuzz
