/*
 * Routes each request the server hands in. Paths under /control/ go to a JSON control API that
 * reads and changes the simulator's parts; every other request is logged and answered as the
 * simulated service. A service request is first held for a drawn latency, then checked by
 * announced_ and limiter_, then answered from the market, possibly reshaped by a fault from
 * faults_. Its log entry gets the outcome at the end. Reset puts every part back to the startup
 * config.
 */
#include "simulator.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace vantrel::tradesim {
namespace {

using nlohmann::json;

// Every JSON answer, normal or error, carries this header.
const HeaderList kJsonType = {{"Content-Type", "application/json"}};
// Large bodies go out in 64 KiB writes, so a huge fault never builds its whole body in memory.
constexpr std::size_t kStreamPiece = 64 * 1024;

// The replace handler turns invalid UTF-8 in strings into replacement characters instead of
// throwing. There is one overload for each of the two JSON types used here.
std::string Dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
std::string Dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The service's error shape, e.g. {"error":{"code":3,"message":"Rate limit exceeded"}}.
std::string ErrorBody(int code, std::string_view message) {
  return Dump(json{{"error", {{"code", code}, {"message", message}}}});
}

// The value of a hex digit of either case, or -1 for any other character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Empty parts are kept and there is at least one part. "a,,b" gives "a", "" and "b"; "" gives one
// empty part.
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  for (;;) {
    std::size_t at = text.find(separator);
    parts.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Writes `size` bytes made by `make(offset, length)` in pieces; false when the client left.
template <typename Make>
bool Stream(Exchange& exchange, std::uint64_t size, Make make) {
  // The last piece is whatever remains: 150 KiB goes out as 64, 64 and 22 KiB. Streaming stops at
  // the first failed write.
  for (std::uint64_t offset = 0; offset < size; offset += kStreamPiece) {
    std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(kStreamPiece, size - offset));
    if (!exchange.Write(make(offset, length))) return false;
  }
  return true;
}

// A body of `size` bytes: `prefix`, then `fill`, then `suffix`.
bool StreamFilled(Exchange& exchange, int status, std::string_view prefix, char fill,
                  std::string_view suffix, std::uint64_t size) {
  // A body too short for both ends is all fill.
  if (size < prefix.size() + suffix.size()) {
    prefix = suffix = "";
  }
  // The exact length goes in the head before any byte is sent.
  if (!exchange.SendHead(status, kJsonType, size)) return false;
  // Bytes below prefix.size() come from the prefix, bytes from fillEnd on from the suffix, and the
  // rest are fill. With a 12-byte prefix, a 3-byte suffix and size 20, bytes 12 to 16 are fill.
  const std::uint64_t fillEnd = size - suffix.size();
  std::string piece;
  return Stream(exchange, size, [&](std::uint64_t offset, std::size_t length) {
    // `piece` is reused between calls. The returned view points into it and is written by Stream
    // before the next call refills it.
    piece.assign(length, fill);
    for (std::size_t i = 0; i < length; ++i) {
      std::uint64_t at = offset + i;
      if (at < prefix.size())
        piece[i] = prefix[at];
      else if (at >= fillEnd)
        piece[i] = suffix[at - fillEnd];
    }
    return std::string_view(piece);
  });
}

}  // namespace

// A '%' without two hex digits after it is kept as it is, so "%zz" passes through. A '+' is not
// turned into a space.
std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The first pair whose undecoded name matches wins, and a pair without '=' gives an empty value.
// So "query=a%2Cb&x" yields "a,b" for query and "" for x.
std::optional<std::string> QueryParameter(std::string_view query, std::string_view name) {
  for (const std::string& pair : Split(query, '&')) {
    std::size_t equals = pair.find('=');
    if (std::string_view(pair).substr(0, equals) == name) {
      return equals == std::string::npos ? "" : PercentDecode(pair.substr(equals + 1));
    }
  }
  return std::nullopt;
}

// An exchange that adds the rate-limit headers to whatever answer goes out through it.
class HeaderAddingExchange : public Exchange {
 public:
  // Both are held by reference, so the inner exchange and the header list must outlive this
  // wrapper.
  HeaderAddingExchange(Exchange& inner, const HeaderList& extra) : inner_(inner), extra_(extra) {}
  bool Respond(int status, const HeaderList& headers, std::string_view body) override {
    return inner_.Respond(status, With(headers), body);
  }
  bool SendHead(int status, const HeaderList& headers,
                std::optional<std::uint64_t> contentLength) override {
    return inner_.SendHead(status, With(headers), contentLength);
  }
  bool Write(std::string_view bytes) override { return inner_.Write(bytes); }
  bool Wait(std::chrono::milliseconds duration) override { return inner_.Wait(duration); }
  void WaitForClose() override { inner_.WaitForClose(); }
  void Drop() override { inner_.Drop(); }

 private:
  // The extra headers go after the caller's on every head and full answer; body writes pass
  // through unchanged.
  HeaderList With(const HeaderList& headers) const {
    HeaderList all = headers;
    all.insert(all.end(), extra_.begin(), extra_.end());
    return all;
  }
  Exchange& inner_;
  const HeaderList& extra_;
};

// The configured faults and announced settings are applied from config_ once the members exist.
Simulator::Simulator(const SimulatorConfig& config)
    : config_(config),
      market_(config.seed, config.step, MarketClock::now()),
      limiter_(config.limiter),
      latency_(config.seed, config.latency) {
  for (const Fault& fault : config_.faults) faults_.Set(fault);
  announced_.Configure(config_.announced);
}

void Simulator::Reset() {
  market_.Reset(MarketClock::now());
  faults_.Clear(std::nullopt, 0);
  for (const Fault& fault : config_.faults) faults_.Set(fault);
  limiter_.Configure(config_.limiter);
  announced_.Configure(config_.announced);
  latency_.Configure(config_.latency);
  log_.Clear();
  // The peak restarts from the requests running now, which are still subtracted when they finish.
  maxInFlight_ = inFlight_.load();
}

void Simulator::Handle(const HttpRequest& request, Exchange& exchange) {
  // Control requests skip the log, the latency, both limiters and the faults.
  if (request.path.starts_with("/control/")) {
    HandleControl(request, exchange);
    return;
  }
  // The path is decoded only to pick the endpoint; Serve still reads the fetch ids from the raw
  // path.
  const std::string path = PercentDecode(request.path);
  Endpoint endpoint = Endpoint::kOther;
  int watch = 0;
  if (path == kSearchPath) {
    endpoint = Endpoint::kSearch;
    // For a search, watch comes from the request body; for a fetch, it comes from the search id in
    // the query.
    watch = WatchOfBody(request.body);
  } else if (path.starts_with(kFetchPrefix)) {
    endpoint = Endpoint::kFetch;
    watch = market_.WatchOfSearch(QueryParameter(request.query, "query").value_or(""));
  }

  LogEntry entry;
  entry.request = request;
  entry.bodySize = request.body.size();
  // Only the logged copy is cut; bodySize records the full length.
  if (entry.request.body.size() > RequestLog::kBodyBytes) {
    entry.request.body.resize(RequestLog::kBodyBytes);
  }
  entry.endpoint = EndpointName(endpoint);
  entry.watch = watch;
  const std::uint64_t seq = log_.Add(std::move(entry));
  const auto started = std::chrono::steady_clock::now();
  const int inFlight = ++inFlight_;
  // Raises maxInFlight_ to this count unless another thread already set a higher one. A failed
  // exchange reloads `peak`, and the loop tries again.
  for (int peak = maxInFlight_.load(); inFlight > peak;) {
    if (maxInFlight_.compare_exchange_weak(peak, inFlight)) break;
  }

  // The hold comes first, as the way to a far service does: the limiter and the faults
  // see the request when the hold is over. A client that leaves meanwhile gets nothing.
  int status = -1;
  std::string faultName;
  RateLimiter::Decision decision;
  // If the hold ends because the client left, `decision` keeps its default allowed = true, so the
  // entry is not marked limited.
  if (const auto hold = latency_.Draw(); hold.count() > 0 && !exchange.Wait(hold)) {
    exchange.Drop();
  } else {
    status = Answer(request, endpoint, watch, exchange, decision, faultName);
  }
  --inFlight_;
  const double elapsed =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  // If the entry was evicted or the log was cleared meanwhile, the update is skipped.
  log_.Update(seq, [&](LogEntry& e) {
    e.status = status;
    e.fault = faultName;
    e.limited = !decision.allowed;
    e.penalty = decision.penaltyStarted;
    e.elapsedMs = elapsed;
  });
}

int Simulator::Answer(const HttpRequest& request, Endpoint endpoint, int watch, Exchange& exchange,
                      RateLimiter::Decision& decision, std::string& faultName) {
  // The announced limiter is asked first. A request it refuses never reaches limiter_, so it
  // neither counts toward the budget nor earns a penalty there.
  const AnnouncedLimiter::Decision announced =
      announced_.Check(request.remoteAddress, endpoint, LimiterClock::now());
  HeaderAddingExchange announcing(exchange, announced.headers);
  if (!announced.allowed) {
    // Such a refusal is logged as limited but never as a penalty.
    decision = {.allowed = false, .retryAfterSeconds = announced.retryAfterSeconds};
    HeaderList headers = kJsonType;
    headers.emplace_back("Retry-After", std::to_string(announced.retryAfterSeconds));
    // This 429 goes through `announcing`, so it carries the announced headers too.
    announcing.Respond(429, headers, ErrorBody(3, "Rate limit exceeded; you are restricted"));
    return 429;
  }
  decision = limiter_.Check(request.remoteAddress, endpoint, LimiterClock::now());
  if (!decision.allowed) {
    HeaderList headers = kJsonType;
    headers.emplace_back("Retry-After", std::to_string(decision.retryAfterSeconds));
    // This refusal goes out on the plain exchange, without the announced headers.
    exchange.Respond(429, headers,
                     ErrorBody(3, decision.inPenalty ? "Rate limit exceeded; you are restricted"
                                                     : "Rate limit exceeded"));
    return 429;
  }
  return Serve(request, endpoint, watch, announcing, faultName);
}

int Simulator::Serve(const HttpRequest& request, Endpoint endpoint, int watch, Exchange& exchange,
                     std::string& faultName) {
  // An answer that could not be sent is logged as -1.
  auto respond = [&](int status, const std::string& body) {
    return exchange.Respond(status, kJsonType, body) ? status : -1;
  };
  if (endpoint == Endpoint::kOther) {
    // The 404 message tells an unknown path under the search prefix apart from any other.
    return respond(404, ErrorBody(1, request.path.starts_with("/api/trade/search/")
                                         ? "Resource not found; League"
                                         : "Resource not found"));
  }

  // The normal answer first: a fault that keeps the answer's shape needs it.
  Json answer;
  if (endpoint == Endpoint::kSearch) {
    // Method and query errors are answered before faults_ is asked, so no fault applies to them.
    if (request.method != "POST") return respond(405, ErrorBody(1, "Method not allowed"));
    auto search = market_.Search(request.body, MarketClock::now());
    if (!search) return respond(400, ErrorBody(2, "Invalid query"));
    answer = std::move(search->body);
  } else {
    if (request.method != "GET") return respond(405, ErrorBody(1, "Method not allowed"));
    auto searchId = QueryParameter(request.query, "query");
    if (!searchId) return respond(400, ErrorBody(2, "Invalid query"));
    // The ids are split before they are decoded, so an encoded comma stays in its id.
    const std::string_view rawIds = request.path.starts_with(kFetchPrefix)
                                        ? std::string_view(request.path).substr(kFetchPrefix.size())
                                        : std::string_view();
    auto ids = Split(rawIds, ',');
    // The id count is checked on the raw comma-separated parts, before decoding.
    if (ids.size() > kMaxFetchIds) return respond(400, ErrorBody(2, "Invalid resource"));
    for (std::string& id : ids) id = PercentDecode(id);
    answer = market_.Fetch(ids, *searchId, MarketClock::now());
  }

  std::optional<Fault> fault = faults_.Take(endpoint, watch);
  // Without a fault, the normal answer goes out unchanged.
  if (!fault) return respond(200, Dump(answer));
  faultName = FaultKindName(fault->kind);
  std::string body = Dump(answer);
  // `depth` opening brackets, then as many closing ones: depth 3 gives "[[[]]]".
  const std::string deep = std::string(fault->depth, '[') + std::string(fault->depth, ']');

  switch (fault->kind) {
    case Fault::Kind::kSlow:
      // Waits delayMs before the normal answer; if the client leaves first, nothing is sent.
      if (!exchange.Wait(std::chrono::milliseconds(fault->delayMs))) {
        exchange.Drop();
        return -1;
      }
      return respond(200, body);
    case Fault::Kind::kTrickle:
      // The head announces the full length, and chunks follow with delayMs between them. A failed
      // wait or write ends the loop silently, and the entry still records 200.
      if (!exchange.SendHead(200, kJsonType, body.size())) return -1;
      for (std::size_t at = 0; at < body.size(); at += fault->chunk) {
        if (at > 0 && !exchange.Wait(std::chrono::milliseconds(fault->delayMs))) break;
        if (!exchange.Write(std::string_view(body).substr(at, fault->chunk))) break;
      }
      return 200;
    case Fault::Kind::kHang:
      // Sends no answer at all: it waits until the client closes, then drops.
      exchange.WaitForClose();
      exchange.Drop();
      return -1;
    case Fault::Kind::kStall:
      // Sends the head for the full length and half the body, then waits for the client to give
      // up. The entry records 200 though the body never completes.
      if (exchange.SendHead(200, kJsonType, body.size()) &&
          exchange.Write(std::string_view(body).substr(0, body.size() / 2))) {
        exchange.WaitForClose();
      }
      exchange.Drop();
      return 200;
    case Fault::Kind::kStatus: {
      HeaderList headers = kJsonType;
      // The fault's headers go after Content-Type. Without a fault body, the service's error shape
      // is built from the status and its reason phrase.
      headers.insert(headers.end(), fault->headers.begin(), fault->headers.end());
      return exchange.Respond(
                 fault->status, headers,
                 fault->body.value_or(ErrorBody(fault->status, ReasonPhrase(fault->status))))
                 ? fault->status
                 : -1;
    }
    case Fault::Kind::kMalformed:
      // The first half of the JSON text, which does not parse as JSON.
      return respond(200, body.substr(0, body.size() / 2));
    case Fault::Kind::kEmpty:
      return respond(200, "");
    case Fault::Kind::kDeep:
      // A search gets the nesting inside a result list with an id and a total; a fetch gets three
      // such nestings in its result.
      return respond(200, endpoint == Endpoint::kSearch
                              ? R"({"id":"deep00000","result":[)" + deep + R"(,"a","b"],"total":3})"
                              : R"({"result":[)" + deep + "," + deep + "," + deep + "]}");
    case Fault::Kind::kScript:
      return respond(200, fault->body.value_or("while(1){}"));
    case Fault::Kind::kHugeString:
      // Streams a body of exactly `size` bytes whose first result string is filled with 'x'.
      return StreamFilled(exchange, 200, R"({"id":"huge00000","result":[")", 'x',
                          R"(","b","c"],"total":3})", fault->size)
                 ? 200
                 : -1;
    case Fault::Kind::kHuge:
      return StreamFilled(exchange, 200, R"({"result":[")", 'x', R"("]})", fault->size) ? 200 : -1;
    case Fault::Kind::kFewIds: {
      // Removes ids from the end until at most `count` remain; for a search, total is made to
      // agree.
      Json& list = answer["result"];
      while (list.size() > fault->count) list.erase(list.size() - 1);
      if (endpoint == Endpoint::kSearch) answer["total"] = list.size();
      return respond(200, Dump(answer));
    }
    case Fault::Kind::kDrop:
      exchange.Drop();
      return -1;
    case Fault::Kind::kStatusAnswer:
      // The normal body under another status.
      return respond(fault->status, body);
    case Fault::Kind::kCut:
      // The whole answer arrives, but less than the head announced: a body cut short that
      // still reads as well-formed JSON.
      if (exchange.SendHead(200, kJsonType, body.size() + fault->size)) exchange.Write(body);
      exchange.Drop();
      return 200;
    case Fault::Kind::kSearchId:
      // Replaces a search's id with the fault's body, or with an empty string if it has none;
      // fetch answers pass unchanged.
      if (endpoint == Endpoint::kSearch) answer["id"] = fault->body.value_or("");
      return respond(200, Dump(answer));
  }
  // Reached only if the kind matched no case.
  return respond(200, body);
}

void Simulator::HandleControl(const HttpRequest& request, Exchange& exchange) {
  // A control body of the wrong shape (a string where a number belongs) makes the JSON
  // library throw: it is the caller's mistake, answered 400.
  try {
    // Errors the JSON library throws while reading a field of the wrong type end up here as a 400
    // carrying the exception's message.
    Control(request, exchange);
  } catch (const std::exception& error) {
    exchange.Respond(400, kJsonType, Dump(json{{"error", error.what()}}));
  }
}

void Simulator::Control(const HttpRequest& request, Exchange& exchange) {
  auto reply = [&](int status, const json& body) {
    exchange.Respond(status, kJsonType, Dump(body));
  };
  auto fail = [&](int status, std::string_view message) {
    reply(status, json{{"error", message}});
  };
  const std::string& path = request.path;
  const std::string& method = request.method;
  json body;
  if (method == "POST" || method == "PUT") {
    // Parses without exceptions, and an empty body reads as {}.
    body = json::parse(request.body.empty() ? "{}" : request.body, nullptr, false);
    if (body.is_discarded()) return fail(400, "the body is not JSON");
  }
  // `watch` is 0 when absent; otherwise it must be a plain decimal from 0 to 7 with nothing after
  // it.
  auto watchParameter = [&](int& watch) {
    auto text = QueryParameter(request.query, "watch").value_or("0");
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), watch);
    return ec == std::errc() && end == text.data() + text.size() && watch >= 0 && watch <= 7;
  };

  if (path == "/control/status" && method == "GET") {
    // The parts are read one after another, so the figures are not taken at a single instant.
    return reply(200, json{{"requests", log_.count()},
                           {"in_flight", inFlight_.load()},
                           {"max_in_flight", maxInFlight_.load()},
                           {"scenario_fetches", market_.ScenarioFetches()},
                           {"penalties", limiter_.penalties()},
                           {"limiter", limiter_.ToJson(LimiterClock::now())},
                           {"announced", announced_.ToJson()},
                           {"latency", latency_.settings().ToJson()},
                           {"faults", faults_.ToJson()},
                           {"scenarios", json::parse(Dump(market_.ScenarioState()))}});
  }
  if (path == "/control/reset" && method == "POST") {
    Reset();
    return reply(200, json{{"ok", true}});
  }
  if (path == "/control/log") {
    if (method == "DELETE") {
      log_.Clear();
      return reply(200, json{{"ok", true}});
    }
    if (method == "GET") {
      std::uint64_t since = 0;
      auto text = QueryParameter(request.query, "since").value_or("0");
      // A missing or unparsable `since` leaves 0, which returns every kept entry.
      std::from_chars(text.data(), text.data() + text.size(), since);
      return reply(200, json{{"entries", log_.Since(since)}, {"count", log_.count()}});
    }
  }
  if (path == "/control/scenario") {
    // The market's state goes through text because the market's JSON type differs from the one
    // used here.
    if (method == "GET") return reply(200, json::parse(Dump(market_.ScenarioState())));
    if (method == "DELETE") {
      int watch;
      if (!watchParameter(watch)) return fail(400, "watch must be 0 to 7");
      market_.ClearScenario(watch);
      return reply(200, json{{"ok", true}});
    }
    if (method == "POST" || method == "PUT") {
      std::string error;
      int watch = body.value("watch", 0);
      if (!market_.SetScenario(watch, Json::parse(body.dump()), error)) return fail(400, error);
      return reply(200, json{{"ok", true}});
    }
  }
  if (path == "/control/fault") {
    if (method == "GET") return reply(200, faults_.ToJson());
    if (method == "DELETE") {
      int watch;
      auto name = QueryParameter(request.query, "endpoint");
      std::optional<Endpoint> endpoint = name ? EndpointFromName(*name) : std::nullopt;
      // An absent endpoint is allowed and passes nullopt, but a named one must be known.
      if (!watchParameter(watch) || (name && !endpoint)) {
        return fail(400, "endpoint is search or fetch, watch 0 to 7");
      }
      faults_.Clear(endpoint, watch);
      return reply(200, json{{"ok", true}});
    }
    if (method == "POST" || method == "PUT") {
      std::string error;
      auto fault = Fault::FromJson(body, error);
      if (!fault) return fail(400, error);
      faults_.Set(*fault);
      return reply(200, fault->ToJson());
    }
  }
  if (path == "/control/limiter") {
    if (method == "GET") return reply(200, limiter_.ToJson(LimiterClock::now()));
    if (method == "POST" || method == "PUT") {
      std::string error;
      // Starts from the current settings so a body may change only some keys. Configure then
      // forgets every client and both totals.
      RateLimiter::Config config = limiter_.config();
      if (!RateLimiter::Config::FromJson(body, config, error)) return fail(400, error);
      limiter_.Configure(config);
      return reply(200, limiter_.ToJson(LimiterClock::now()));
    }
  }
  if (path == "/control/latency") {
    if (method == "GET") return reply(200, latency_.settings().ToJson());
    if (method == "POST" || method == "PUT") {
      std::string error;
      // The same partial update as for the limiter, applied to the latency settings.
      Latency::Settings settings = latency_.settings();
      if (!Latency::Settings::FromJson(body, settings, error)) return fail(400, error);
      latency_.Configure(settings);
      return reply(200, settings.ToJson());
    }
  }
  // Reached by an unknown path and by a known path with a method it does not handle.
  fail(404, "no such control: " + method + " " + path);
}

}  // namespace vantrel::tradesim
