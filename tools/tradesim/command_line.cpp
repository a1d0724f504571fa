/*
 * Turns the program's arguments into a SimulatorConfig, reading options left to right, with each
 * valued option consuming the next argument. Numbers must parse as the whole text and fall within
 * a range. Budgets like "2/1.5" and announced limit lists become limiter rules, and each --fault
 * string is rewritten into the JSON object Fault::FromJson reads. The first bad option stops the
 * parse with a message followed by the usage, and --help stops it with the help flag set. Later
 * options overwrite earlier ones, except --fault, which adds one fault each time.
 */
#include <charconv>
#include <random>

#include "simulator.h"

namespace vantrel::tradesim {
namespace {

// Returned alone for --help, and appended after the reason for every refusal.
constexpr const char* kUsage =
    R"(Usage: vantrel-tradesim [options]
A stand-in for the trade service on https://127.0.0.1, with a certificate made at start.
Prints "listening on 127.0.0.1:PORT" once it accepts connections; ends on SIGINT/SIGTERM.

  --port N               port to listen on (default 8443; 0 picks a free port)
  --seed N               seed of the simulated market (default: random)
  --step-ms N            how often each watch's market moves (default 3000)
  --fault FAULT          switch a fault on: ENDPOINT=KIND[,key=value...], for example
                         fetch=slow,delay_ms=3000  search=status,status=503,header=Retry-After:5
                         (repeatable; kinds and keys as for POST /control/fault)
  --limit                switch the rate limiter on (5 requests per 10 s per endpoint)
  --limit-search B/S     search budget: B requests per S seconds (switches the limiter on)
  --limit-fetch B/S      fetch budget: B requests per S seconds (switches the limiter on)
  --announce-search L    announce the search budget in rate-limit headers and keep to it:
                         hits:period:restriction triplets, such as 5:10:60,15:60:300
  --announce-fetch L     the same for the fetch budget, such as 3:12:60
  --other-client-ms N    an unseen other client on the same address sends one request to
                         each announced endpoint every N ms
  --penalty S            seconds a client is refused for sending while restricted (60)
  --grace-ms N           requests this soon after a client's first 429 earn no penalty (1000)
  --latency-ms N         hold every answer of the service N ms after its request was read (0)
  --jitter-ms J          vary that hold uniformly by up to J ms either way, never below 0 (0)
  --cert-kind KIND       the certificate shown: good (self-signed for 127.0.0.1 and localhost),
                         wrong-name, expired, untrusted-ca or ca-signed
  --cert-out FILE        write the PEM certificate a client should trust to FILE at start
  --help                 this text
)";

// The whole text must parse: integers refuse "1.5", "+5" and " 5", while a double accepts "1.5".
// Empty text is refused.
template <typename T>
bool ParseNumber(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Reads BUDGET/SECONDS: "2/1.5" gives budget 2 and a 1.5 s window. No slash, a budget below 1, or
// seconds at or below 0 or above one day (86400) fail and leave the rule untouched.
bool ParseRule(std::string_view text, RateLimiter::Rule& rule) {
  std::size_t slash = text.find('/');
  int budget = 0;
  double seconds = 0;
  if (slash == std::string_view::npos || !ParseNumber(text.substr(0, slash), budget) ||
      !ParseNumber(text.substr(slash + 1), seconds) || budget < 1 || seconds <= 0 ||
      seconds > 86400) {
    return false;
  }
  rule.budget = budget;
  rule.window =
      std::chrono::duration_cast<LimiterClock::duration>(std::chrono::duration<double>(seconds));
  return true;
}

// "fetch=slow,delay_ms=3000" as the JSON body of POST /control/fault.
bool ParseFault(std::string_view text, Fault& fault, std::string& error) {
  // The first item gives the endpoint and kind: "search=status,status=503,header=Retry-After:7"
  // becomes {"endpoint":"search","kind":"status","status":503,"headers":{"Retry-After":"7"}}.
  nlohmann::json settings = nlohmann::json::object();
  bool first = true;
  // first keeps the loop going once even for empty text, so an empty --fault fails on the missing
  // '=' instead of passing an empty object on.
  for (std::string_view rest = text; !rest.empty() || first;) {
    std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      error = "--fault: expected key=value in \"" + std::string(item) + "\"";
      return false;
    }
    std::string key(item.substr(0, equals));
    std::string value(item.substr(equals + 1));
    if (first) {
      settings["endpoint"] = key;
      settings["kind"] = value;
      first = false;
    } else if (key == "header") {
      std::size_t colon = value.find(':');
      if (colon == std::string::npos) {
        error = "--fault: header=Name:Value";
        return false;
      }
      // Split at the first colon, so a header value may itself hold colons; a repeated header name
      // keeps its last value.
      settings["headers"][value.substr(0, colon)] = value.substr(colon + 1);
    } else if (long long number; ParseNumber(value, number)) {
      settings[key] = number;
    } else {
      settings[key] = value;
    }
  }
  auto parsed = Fault::FromJson(settings, error);
  if (!parsed) {
    // The reader's error is prefixed with the flag's own text, which shows which --fault failed.
    error = "--fault " + std::string(text) + ": " + error;
    return false;
  }
  fault = *parsed;
  return true;
}

}  // namespace

bool ParseCommandLine(int argc, const char* const* argv, SimulatorConfig& config,
                      std::string& message, bool& help) {
  help = false;
  // A random seed, unless a later --seed overwrites it.
  config.seed = std::random_device{}();
  for (int i = 1; i < argc; ++i) {
    std::string_view option = argv[i];
    // Advances i, so the value is never read again as an option; empty when the option is the last
    // argument.
    auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string_view(argv[++i]);
    };
    auto bad = [&](std::string_view what) {
      message = "vantrel-tradesim: " + std::string(what) + "\n" + kUsage;
      return false;
    };
    if (option == "--help" || option == "-h") {
      help = true;
      message = kUsage;
      return false;
    } else if (option == "--limit") {
      config.limiter.enabled = true;
    } else if (option == "--port" || option == "--seed" || option == "--step-ms" ||
               option == "--penalty" || option == "--grace-ms" || option == "--fault" ||
               option == "--limit-search" || option == "--limit-fetch" ||
               option == "--announce-search" || option == "--announce-fetch" ||
               option == "--other-client-ms" || option == "--latency-ms" ||
               option == "--jitter-ms" || option == "--cert-kind" || option == "--cert-out") {
      auto text = value();
      if (!text) return bad(std::string(option) + " needs a value");
      if (option == "--port") {
        if (!ParseNumber(*text, config.port) || config.port < 0 || config.port > 65535) {
          return bad("--port takes 0 to 65535");
        }
      } else if (option == "--seed") {
        if (!ParseNumber(*text, config.seed)) return bad("--seed takes a whole number");
      } else if (option == "--step-ms") {
        long long ms = 0;
        if (!ParseNumber(*text, ms) || ms < 10 || ms > 3600000)
          return bad("--step-ms takes 10 to 3600000");
        config.step = std::chrono::milliseconds(ms);
      } else if (option == "--penalty" || option == "--grace-ms") {
        double number = 0;
        if (!ParseNumber(*text, number) || number < 0 || number > 86400000) {
          return bad(std::string(option) + " takes a number");
        }
        auto seconds =
            std::chrono::duration<double>(option == "--penalty" ? number : number / 1000);
        (option == "--penalty" ? config.limiter.penalty : config.limiter.grace) =
            std::chrono::duration_cast<LimiterClock::duration>(seconds);
      } else if (option == "--announce-search" || option == "--announce-fetch") {
        auto& limits =
            option == "--announce-search" ? config.announced.search : config.announced.fetch;
        if (!AnnouncedLimiter::ParseLimits(*text, limits)) {
          return bad(std::string(option) + " takes HITS:PERIOD:RESTRICTION,..., such as 5:10:60");
        }
        // Any announced list switches that limiter on; --other-client-ms alone does not.
        config.announced.enabled = true;
      } else if (option == "--other-client-ms") {
        long long ms = 0;
        if (!ParseNumber(*text, ms) || ms < 1 || ms > 3600000) {
          return bad("--other-client-ms takes 1 to 3600000");
        }
        config.announced.otherEvery = std::chrono::milliseconds(ms);
      } else if (option == "--latency-ms" || option == "--jitter-ms") {
        long long ms = 0;
        // Both share the upper bound Latency::kMax and take whole milliseconds only.
        if (!ParseNumber(*text, ms) || ms < 0 || ms > Latency::kMax.count()) {
          return bad(std::string(option) + " takes 0 to " + std::to_string(Latency::kMax.count()));
        }
        (option == "--latency-ms" ? config.latency.base : config.latency.jitter) =
            std::chrono::milliseconds(ms);
      } else if (option == "--cert-kind") {
        auto kind = CertificateKindFromName(*text);
        if (!kind)
          return bad("--cert-kind takes good, wrong-name, expired, untrusted-ca or ca-signed");
        config.certificate = *kind;
      } else if (option == "--cert-out") {
        if (text->empty()) return bad("--cert-out takes a file name");
        config.certificateOut = std::string(*text);
      } else if (option == "--fault") {
        Fault fault;
        std::string error;
        if (!ParseFault(*text, fault, error)) return bad(error);
        config.faults.push_back(fault);
      } else {
        // Only --limit-search and --limit-fetch reach here; either one also switches the limiter
        // on, as --limit would.
        auto& rule = option == "--limit-search" ? config.limiter.search : config.limiter.fetch;
        if (!ParseRule(*text, rule))
          return bad(std::string(option) + " takes BUDGET/SECONDS, such as 5/10");
        config.limiter.enabled = true;
      }
    } else {
      // Any other word, including a bare argument, is refused.
      return bad("unknown option " + std::string(option));
    }
  }
  // Reached only when every option parsed; fields no option touched keep the values the config
  // already held, except the seed.
  return true;
}

}  // namespace vantrel::tradesim
