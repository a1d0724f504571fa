#pragma once

// vantrel-tradesim as a child process for the server tests, and a libcurl client that talks
// to it as Vantrel does: each request on a connection of its own (Send) or on one kept
// alive (KeptConnection), with or without verifying the certificate.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace vantrel::tradesim::testing {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vantrel::testing::ReadFile;
using vantrel::testing::TempFolder;
using vantrel::testing::WaitUntil;

inline constexpr const char* kSearchPath = "/api/trade/search/S11%E8%B5%9B%E5%AD%A3";

// The seven watch bodies, byte for byte as Vantrel posts them, with their limits.
struct WatchBody {
  const char* body;
  int limit;
  const char* typeLine;  // nullptr: any
};
inline const WatchBody kWatches[] = {
    {R"({"query":{"status":{"option":"online"},"type":"崇高石","stats":[{"type":"and","filters":[]}]},"sort":{"price":"asc"}})",
     140, "崇高石"},
    {R"({"query":{"status":{"option":"online"},"name":"恐惧之环","type":"蓝玉戒指","stats":[{"type":"and","filters":[]}]},"sort":{"price":"asc"}})",
     300, "蓝玉戒指"},
    {R"({"query":{"status":{"option":"online"},"name":"瓶中信仰","type":"硫磺药剂","stats":[{"type":"and","filters":[]}]},"sort":{"price":"asc"}})",
     21, "硫磺药剂"},
    {R"({"query":{"status":{"option":"online"},"type":"三相珠宝","stats":[{"type":"and","filters":[]}]},"sort":{"price":"asc"}})",
     300, "三相珠宝"},
    {R"({"query":{"status":{"option":"online"},"name":"卡斯普里怨恨","type":"宝饰细剑","stats":[{"type":"and","filters":[]}]},"sort":{"price":"asc"}})",
     100, "宝饰细剑"},
    {R"({"query":{"status":{"option":"online"},"type":"猎人的崇高石","stats":[{"type":"and","filters":[]}]},"sort":{"price":"asc"}})",
     300, "猎人的崇高石"},
    {R"({"query":{"status":{"option":"online"},"stats":[{"type":"and","filters":[]}],"filters":{"type_filters":{"filters":{"category":{"option":"weapon.oneaxe"}}}}},"sort":{"price":"asc"}})",
     95, nullptr},
};

struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::vector<std::string> headers;  // response header lines, without line ends
  double seconds = 0;
  std::string error;      // libcurl's words for a failure
  long verifyResult = 0;  // the certificate check's result (X509_V_OK, X509_V_ERR_...)
  long connects = 0;      // new connections made for this request (0: one was kept)

  std::optional<std::string> Header(const std::string& name) const {
    for (const auto& line : headers) {
      if (line.size() > name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 &&
          line[name.size()] == ':') {
        std::string value = line.substr(name.size() + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        return value;
      }
    }
    return std::nullopt;
  }
  json Json() const { return json::parse(body, nullptr, false); }
};

struct Request {
  std::string method = "GET";
  std::string path{};
  std::string body{};
  std::vector<std::string> headers{};
  long timeoutMs = 10000;
  bool keepBody = true;     // false: count the bytes only (huge answers)
  std::string target = {};  // sent as the request target byte for byte, when set
  std::string caFile = {};  // set: verify the certificate and host name, trusting this file only
  std::string host = "127.0.0.1";  // the name in the URL; it reaches 127.0.0.1 whatever it is
  bool checkName = true;           // with caFile: also check the host name
};

struct CurlCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct CurlListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;

inline void Append(CurlList& list, const std::string& line) {
  if (curl_slist* head = curl_slist_append(list.get(), line.c_str())) {
    (void)list.release();
    list.reset(head);
  }
}

// Sends `request` to the simulator on `port` through `curl`, whose connection stays open for
// its next request when the answer allows it.
inline Reply Perform(CURL* curl, int port, const Request& request) {
  curl_easy_reset(curl);  // the options go; a kept-alive connection stays
  Reply reply;
  const std::string address = request.host + ":" + std::to_string(port);
  const std::string url = "https://" + address + request.path;
  CurlList headers;
  for (const auto& line : request.headers) Append(headers, line);
  CurlList resolve;
  Append(resolve, address + ":127.0.0.1");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve.get());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (!request.target.empty()) {
    curl_easy_setopt(curl, CURLOPT_REQUEST_TARGET, request.target.c_str());
  }
  if (request.method == "POST" || request.method == "PUT") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  if (request.caFile.empty()) {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  } else {  // what `curl --cacert FILE` does, without the system's folder of certificates
    curl_easy_setopt(curl, CURLOPT_CAINFO, request.caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, request.checkName ? 2L : 0L);
  }
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeoutMs);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  struct Sink {
    Reply* reply;
    bool keep;
    std::size_t count = 0;
  } sink{&reply, request.keepBody};
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* user) -> size_t {
        auto* s = static_cast<Sink*>(user);
        if (s->keep) s->reply->body.append(data, n);
        s->count += n;
        return n;
      });
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  curl_easy_setopt(
      curl, CURLOPT_HEADERFUNCTION, +[](char* data, size_t, size_t n, void* user) -> size_t {
        std::string line(data, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (!line.empty()) static_cast<std::vector<std::string>*>(user)->push_back(line);
        return n;
      });
  const auto start = Clock::now();
  reply.code = curl_easy_perform(curl);
  reply.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &reply.verifyResult);
  curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &reply.connects);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  reply.error = error;
  if (!request.keepBody) reply.body = std::to_string(sink.count);
  return reply;
}

// One client connection kept alive across its requests, as Vantrel keeps its connections.
class KeptConnection {
 public:
  explicit KeptConnection(int port) : port_(port), curl_(curl_easy_init()) {}
  Reply Send(const Request& request) { return Perform(curl_.get(), port_, request); }

 private:
  int port_;
  CurlHandle curl_;
};

// One simulator process, ended with SIGTERM when the test is done.
class Simulator {
 public:
  explicit Simulator(std::vector<std::string> args = {}) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    args.insert(args.begin(), {TRADESIM_PROGRAM, "--port", "0", "--seed", "11"});
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // no stray simulator when a test crashes
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
    std::string text;
    const auto deadline = Clock::now() + 10s;
    while (text.find('\n') == std::string::npos && Clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[256];
      ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    firstLine_ = text.substr(0, text.find('\n'));
    const std::string prefix = "listening on 127.0.0.1:";
    if (firstLine_.rfind(prefix, 0) == 0) port_ = std::stoi(firstLine_.substr(prefix.size()));
  }

  // Every test also checks that the simulator ended cleanly (no crash, no sanitizer report);
  // a test that waited for its end checks the status itself.
  ~Simulator() {
    if (pid_ > 0) {
      EXPECT_EQ(Stop(), 0) << "exit status of the simulator";
    }
  }

  // Sends SIGTERM and returns the exit status (-1 if it had to be killed) and the time taken.
  int Stop(double* seconds = nullptr) {
    if (pid_ <= 0) return exitStatus_;
    const auto start = Clock::now();
    kill(pid_, SIGTERM);
    const int status = WaitForExit(5s);
    if (seconds) *seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return status;
  }

  // Waits for the program to end; its exit status, or -1 when it had to be killed after
  // `limit`.
  int WaitForExit(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return exitStatus_;
    const auto start = Clock::now();
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() - start > limit) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        status = -1;
        break;
      }
      std::this_thread::sleep_for(5ms);
    }
    exitStatus_ =
        status == -1 ? -1 : (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    close(out_);
    pid_ = -1;
    return exitStatus_;
  }

  int port() const { return port_; }

  // The number of threads the program runs now (0 once it has ended).
  std::size_t Threads() const {
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid_) + "/task", error);
    std::size_t count = 0;
    for (; !error && tasks != std::filesystem::directory_iterator(); tasks.increment(error)) {
      ++count;
    }
    return count;
  }
  const std::string& firstLine() const { return firstLine_; }

  // Sends the request on a connection of its own.
  Reply Send(const Request& request) const {
    CurlHandle curl(curl_easy_init());
    return Perform(curl.get(), port_, request);
  }

  Reply Search(const std::string& body, long timeoutMs = 10000) const {
    return Send({.method = "POST",
                 .path = kSearchPath,
                 .body = body,
                 .headers = {"Content-Type: application/json"},
                 .timeoutMs = timeoutMs});
  }
  Reply Fetch(const json& searchAnswer, std::size_t count = 3, long timeoutMs = 10000) const {
    std::string path = "/api/trade/fetch/";
    for (std::size_t i = 0; i < count && i < searchAnswer["result"].size(); ++i) {
      path += (i ? "," : "") + searchAnswer["result"][i].get<std::string>();
    }
    return Send(
        {.path = path + "?query=" + searchAnswer["id"].get<std::string>(), .timeoutMs = timeoutMs});
  }
  json Control(const std::string& method, const std::string& path,
               const json& body = nullptr) const {
    Reply reply = Send({.method = method, .path = path, .body = body.is_null() ? "" : body.dump()});
    EXPECT_EQ(reply.code, CURLE_OK) << path;
    json answer = reply.Json();
    if (!answer.is_object()) answer = json{{"list", answer}};  // lists come wrapped
    answer["http_status"] = reply.status;
    return answer;
  }
  json Log() const { return Control("GET", "/control/log")["entries"]; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  int exitStatus_ = -1;
  std::string firstLine_;
};

class TradesimServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace vantrel::tradesim::testing
