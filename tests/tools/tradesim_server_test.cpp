// vantrel-tradesim as a program: each test starts its own simulator on a free port and talks
// to it over HTTPS with libcurl, as Vantrel does.
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tradesim_process.h"

namespace vantrel::tradesim::testing {
namespace {

// Stop returns the exit status, so 0 here means the simulator exited on its own after SIGTERM;
// being killed by the signal would give 128 plus the signal number, and a forced kill after 5 s
// would give -1.
TEST_F(TradesimServer, AnnouncesItsPortAndEndsCleanlyOnSigterm) {
  Simulator sim;
  ASSERT_GT(sim.port(), 0) << sim.firstLine();
  EXPECT_EQ(sim.firstLine(), "listening on 127.0.0.1:" + std::to_string(sim.port()));
  double seconds = 0;
  EXPECT_EQ(sim.Stop(&seconds), 0);
  // The 1 s bound is far under Stop's 5 s limit, so a shutdown that only finished because of the
  // forced kill also fails this check.
  EXPECT_LT(seconds, 1.0);
}

TEST_F(TradesimServer, EachWatchBodyGetsListingsOfItsOwn) {
  Simulator sim;
  // The watches are sent in order, one search then one fetch each, and the log check at the end
  // relies on that order.
  for (std::size_t w = 0; w < std::size(kWatches); ++w) {
    // The trace numbers watches from 1, as the log's "watch" field does.
    SCOPED_TRACE("watch " + std::to_string(w + 1));
    Reply search = sim.Search(kWatches[w].body);
    ASSERT_EQ(search.status, 200);
    EXPECT_EQ(search.Header("Content-Type"), "application/json");
    json answer = search.Json();
    ASSERT_TRUE(answer["id"].is_string());
    // Fetch asks for the first three ids, so at least three must exist.
    ASSERT_GE(answer["result"].size(), 3u);
    ASSERT_GE(answer["total"].get<int>(), 3);

    Reply fetch = sim.Fetch(answer);
    ASSERT_EQ(fetch.status, 200);
    json listings = fetch.Json()["result"];
    ASSERT_EQ(listings.size(), 3u);
    for (const json& listing : listings) {
      // The fetch answer keeps a null in the place of an id that is no longer listed, so the count
      // stays 3 while single entries may be null.
      if (listing.is_null()) continue;  // sold between search and fetch
      // The four values the watch cycle reads.
      const json& item = listing["item"];
      if (kWatches[w].typeLine) {
        EXPECT_EQ(item["typeLine"], kWatches[w].typeLine);
      }
      EXPECT_FALSE(item["typeLine"].get<std::string>().empty());
      // The first value of the first property must be a string, as in the scenario's "5/20".
      EXPECT_TRUE(item["properties"][0]["values"][0][0].is_string());
      if (item.contains("note")) {
        EXPECT_TRUE(item["note"].is_string());
      }
      const json& amount = listing["listing"]["price"]["amount"];
      ASSERT_TRUE(amount.is_number());
      // Prices stay between half and double the watch's limit; for the first watch, with limit
      // 140, that is above 70 and below 280.
      EXPECT_GT(amount.get<double>(), kWatches[w].limit * 0.5);
      EXPECT_LT(amount.get<double>(), kWatches[w].limit * 2.0);
    }
  }
  // The log names the watch of each search, and of the fetch that used its search id.
  json log = sim.Log();
  // Seven watches, each with one search and one fetch, give 14 entries in the order they were
  // sent; entry i belongs to watch i/2+1, so entry 5 is the fetch of watch 3.
  ASSERT_EQ(log.size(), 14u);
  for (std::size_t i = 0; i < 14; ++i) {
    EXPECT_EQ(log[i]["watch"], i / 2 + 1);
    EXPECT_EQ(log[i]["endpoint"], i % 2 ? "fetch" : "search");
  }
}

TEST_F(TradesimServer, OtherQueriesAndBadRequests) {
  Simulator sim;
  // A query that matches no watch still gets listings, built from the "type" it asks for.
  Reply other = sim.Search(R"({"query":{"type":"测试物品"},"sort":{"price":"asc"}})");
  ASSERT_EQ(other.status, 200);
  Reply fetch = sim.Fetch(other.Json());
  ASSERT_EQ(fetch.status, 200);
  const json listings = fetch.Json()["result"];
  for (const json& listing : listings) {
    if (!listing.is_null()) {
      EXPECT_EQ(listing["item"]["typeLine"], "测试物品");
    }
  }
  // Watch 0 marks a search that matches none of the seven bodies.
  EXPECT_EQ(sim.Log()[0]["watch"], 0);

  struct Case {
    Request request;
    long status;
  };
  // Each request is expected to fail with the given status: unparsable or query-less bodies, the
  // wrong method, an unknown league, a fetch without a search id, eleven ids in one fetch, a raw
  // non-encoded target, and control bodies with an unknown kind, wrong types or an unknown watch.
  const Case cases[] = {
      {{.method = "POST", .path = kSearchPath, .body = "not json"}, 400},
      {{.method = "POST", .path = kSearchPath, .body = R"({"sort":{}})"}, 400},
      {{.method = "GET", .path = kSearchPath}, 405},
      {{.method = "POST", .path = "/api/trade/search/Other", .body = kWatches[0].body}, 404},
      {{.path = "/api/trade/fetch/a1,b2,c3"}, 400},  // no search id
      {{.path = "/api/trade/fetch/1,2,3,4,5,6,7,8,9,10,11?query=Q9"}, 400},
      {{.method = "POST", .path = "/api/trade/fetch/a1?query=Q9"}, 405},
      {{.path = "/somewhere"}, 404},
      {{.method = "POST",
        .path = kSearchPath,
        .body = kWatches[0].body,
        .target = "/api/trade/search/S11赛季"},  // not percent-encoded
       400},
      {{.method = "POST",
        .path = "/control/fault",
        .body = R"({"endpoint":"search","kind":"boom"})"},
       400},
      {{.method = "POST", .path = "/control/fault", .body = "{"}, 400},
      {{.method = "POST", .path = "/control/fault", .body = R"({"endpoint":"fetch","kind":5})"},
       400},
      {{.method = "POST", .path = "/control/scenario", .body = R"({"watch":"1","listings":[]})"},
       400},
      {{.method = "POST", .path = "/control/limiter", .body = R"({"search":{"window_s":"x"}})"},
       400},
      {{.method = "POST", .path = "/control/scenario", .body = R"({"watch":9,"listings":[]})"},
       400},
  };
  // Each case uses its own connection, so a failure cannot affect the next case.
  for (const Case& c : cases) {
    Reply reply = sim.Send(c.request);
    EXPECT_EQ(reply.status, c.status) << c.request.method << " " << c.request.path;
    // Error answers are JSON objects too, not just a status line.
    EXPECT_TRUE(reply.Json().is_object()) << reply.body;
  }
  // Unknown ids come back null, in place.
  Reply unknown = sim.Send({.path = "/api/trade/fetch/a1,b2,c3?query=Q9"});
  // The ids and the query id Q9 are unknown, yet the answer is 200, with one null for each id in
  // the order asked.
  EXPECT_EQ(unknown.Json(), json::parse(R"({"result":[null,null,null]})"));
}

// The log keeps what came off the wire: the raw target, the header lines in their order and
// the body bytes, also when they are not UTF-8.
TEST_F(TradesimServer, LogKeepsTheRequestAsSent) {
  Simulator sim;
  // The same percent escapes in lower case: the target differs byte for byte from kSearchPath but
  // decodes to the same path.
  const std::string lowerCasePath = "/api/trade/search/S11%e8%b5%9b%e5%ad%a3";
  const std::vector<std::string> headers = {
      "Content-Type: application/json", "Accept: */*",
      "Referer: https://example/api/trade/search/S11%E8%B5%9B%E5%AD%A3", "Accept-Language: zh-cn",
      "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"};
  Reply reply = sim.Send(
      {.method = "POST", .path = lowerCasePath, .body = kWatches[2].body, .headers = headers});
  ASSERT_EQ(reply.status, 200);                // the path is matched decoded
  // These bytes are not valid UTF-8, so the log cannot store them as a JSON string.
  const std::string gbk = "\xB3\xE7\xB8\xDF";  // not UTF-8
  sim.Send({.method = "POST", .path = kSearchPath, .body = gbk});

  // Both requests are logged, including the one refused with 400.
  json log = sim.Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["target"], lowerCasePath);
  EXPECT_EQ(log[0]["method"], "POST");
  EXPECT_EQ(log[0]["body"], kWatches[2].body);
  EXPECT_EQ(log[0]["watch"], 3);
  EXPECT_EQ(log[0]["status"], 200);
  // The time is checked only to be a wall-clock millisecond stamp from the epoch, not a small
  // counter from the start of the process.
  EXPECT_GT(log[0]["time_ms"].get<long long>(), 1700000000000LL);
  std::vector<std::string> sent;
  for (const auto& line : log[0]["headers"]) {
    std::string text = line.get<std::string>();
    // libcurl adds Host and Content-Length itself, so they are dropped before the other lines are
    // compared, in order, with those that were sent.
    if (text.rfind("Host:", 0) != 0 && text.rfind("Content-Length:", 0) != 0) sent.push_back(text);
  }
  EXPECT_EQ(sent, headers);
  EXPECT_TRUE(log[1]["body"].is_null());
  // A body that is not UTF-8 is logged as base64, with "body" left null.
  EXPECT_EQ(log[1]["body_base64"], "s+e43w==");
  EXPECT_EQ(log[1]["status"], 400);

  // Deleting the log answers 200, and the next Log() call returns an empty list.
  EXPECT_EQ(sim.Control("DELETE", "/control/log")["http_status"], 200);
  EXPECT_TRUE(sim.Log().empty());
}

TEST_F(TradesimServer, ScenarioFixesAWatchUntilCleared) {
  Simulator sim;
  // Listings may leave fields out; the second one gives only a price, so the simulator fills in
  // the rest.
  json scenario = json::parse(R"({"watch":1,"listings":[
      {"price":120,"typeLine":"崇高石","value":"5/20","note":"~价格 120 金币"},
      {"price":130},
      {"price":135,"value":"7/20","note":null}]})");
  ASSERT_EQ(sim.Control("POST", "/control/scenario", scenario)["http_status"], 200);
  // Two rounds show that the scenario is not used up after one search.
  for (int cycle = 0; cycle < 2; ++cycle) {  // the same answer every time
    json answer = sim.Search(kWatches[0].body).Json();
    ASSERT_EQ(answer["result"].size(), 3u);
    json listings = sim.Fetch(answer).Json()["result"];
    EXPECT_EQ(listings[0]["item"]["note"], "~价格 120 金币");
    EXPECT_EQ(listings[0]["item"]["properties"][0]["values"][0][0], "5/20");
    EXPECT_EQ(listings[2]["listing"]["price"]["amount"], 135);
    EXPECT_EQ(listings[2]["item"]["properties"][0]["values"][0][0], "7/20");
    // A null note leaves the key out of the item instead of storing null.
    EXPECT_FALSE(listings[2]["item"].contains("note"));
  }

  // A null listing, and fewer ids than listings.
  sim.Control("POST", "/control/scenario",
              json::parse(R"({"watch":1,"listings":[{"price":1},{"price":2},null]})"));
  json answer = sim.Search(kWatches[0].body).Json();
  // A null in the scenario list comes back as a null listing in that place.
  EXPECT_TRUE(sim.Fetch(answer).Json()["result"][2].is_null());
  sim.Control(
      "POST", "/control/scenario",
      json::parse(R"({"watch":1,"listings":[{"price":1},{"price":2},{"price":3}],"ids":2})"));
  // With "ids":2, only two of the three listings get ids, and "total" shrinks with them.
  answer = sim.Search(kWatches[0].body).Json();
  EXPECT_EQ(answer["result"].size(), 2u);
  EXPECT_EQ(answer["total"], 2);
  // Watch 2 still gets the default answer of 10 ids.
  EXPECT_EQ(sim.Search(kWatches[1].body).Json()["result"].size(), 10u);  // others unaffected

  sim.Control("DELETE", "/control/scenario?watch=1");
  // After the clear, watch 1 is back to the default 10 ids.
  EXPECT_EQ(sim.Search(kWatches[0].body).Json()["result"].size(), 10u);
}

// Every fault kind, on the endpoint it is set for.
TEST_F(TradesimServer, FaultsShapeTheAnswer) {
  Simulator sim;
  struct Case {
    const char* fault;
    const char* endpoint;
    long timeoutMs;
    // Each check gets the reply of the one request that the fault applied to.
    std::function<void(const Reply&)> check;
  };
  const Case cases[] = {
      {R"({"kind":"slow","delay_ms":400})", "search", 5000,
       [](const Reply& r) {
         EXPECT_EQ(r.status, 200);
         EXPECT_GE(r.seconds, 0.4);
         EXPECT_GE(r.Json()["result"].size(), 3u);
       }},
      {R"({"kind":"trickle","chunk":1000,"delay_ms":100})", "fetch", 5000,
       [](const Reply& r) {
         EXPECT_EQ(r.status, 200);
         // Chunks of 1000 bytes with a 100 ms pause take at least 0.2 s, which means the answer
         // needed at least two pauses.
         EXPECT_GE(r.seconds, 0.2);
         EXPECT_EQ(r.Json()["result"].size(), 3u);
       }},
      {R"({"kind":"hang"})", "fetch", 500,
       [](const Reply& r) {
         EXPECT_EQ(r.code, CURLE_OPERATION_TIMEDOUT);
         // Under "hang" no status line arrives before the 500 ms timeout, so the status stays 0.
         EXPECT_EQ(r.status, 0);
       }},
      {R"({"kind":"stall"})", "search", 500,
       [](const Reply& r) {
         EXPECT_EQ(r.code, CURLE_OPERATION_TIMEDOUT);
         // Under "stall" the status and part of the body arrive, then the answer stops; libcurl
         // reports 200 and still times out.
         EXPECT_EQ(r.status, 200);
         EXPECT_FALSE(r.body.empty());
       }},
      {R"({"kind":"status","status":503,"headers":{"Retry-After":"Wed, 21 Oct 2037 07:28:00 GMT"}})",
       "search", 5000,
       [](const Reply& r) {
         EXPECT_EQ(r.status, 503);
         EXPECT_EQ(r.Header("Retry-After"), "Wed, 21 Oct 2037 07:28:00 GMT");
         EXPECT_EQ(r.Json()["error"]["code"], 503);
       }},
      {R"({"kind":"malformed"})", "fetch", 5000,
       [](const Reply& r) {
         EXPECT_EQ(r.status, 200);
         EXPECT_FALSE(r.body.empty());
         EXPECT_FALSE(json::accept(r.body));
       }},
      {R"({"kind":"empty"})", "fetch", 5000,
       [](const Reply& r) {
         EXPECT_EQ(r.status, 200);
         EXPECT_TRUE(r.body.empty());
       }},
      {R"({"kind":"deep","depth":50000})", "search", 5000,
       [](const Reply& r) {
         EXPECT_EQ(r.status, 200);
         // The nesting adds at least one opening and one closing bracket per level, so 50000
         // levels come to over 100000 bytes and still parse as JSON.
         EXPECT_GT(r.body.size(), 100000u);
         EXPECT_TRUE(json::accept(r.body));
       }},
      {R"({"kind":"script"})", "fetch", 5000,
       [](const Reply& r) { EXPECT_EQ(r.body, "while(1){}"); }},
      {R"({"kind":"huge_string","size":1048576})", "search", 5000,
       [](const Reply& r) {
         // The size sets the length of the whole body, 1048576 bytes, and the answer still holds
         // its three results.
         EXPECT_EQ(r.body.size(), 1048576u);
         json answer = r.Json();
         EXPECT_EQ(answer["result"].size(), 3u);
       }},
      {R"({"kind":"few_ids","count":2})", "search", 5000,
       [](const Reply& r) {
         EXPECT_EQ(r.Json()["result"].size(), 2u);
         EXPECT_EQ(r.Json()["total"], 2);
       }},
      {R"({"kind":"few_ids","count":1})", "fetch", 5000,
       [](const Reply& r) { EXPECT_EQ(r.Json()["result"].size(), 1u); }},
      {R"({"kind":"drop"})", "fetch", 5000,
       [](const Reply& r) {
         // "drop" closes the connection without an answer, so libcurl fails and the status stays
         // 0.
         EXPECT_NE(r.code, CURLE_OK);
         EXPECT_EQ(r.status, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.endpoint) + " " + c.fault);
    json fault = json::parse(c.fault);
    fault["endpoint"] = c.endpoint;
    fault["times"] = 1;
    ASSERT_EQ(sim.Control("POST", "/control/fault", fault)["http_status"], 200);
    const bool onSearch = std::string(c.endpoint) == "search";
    Reply reply = onSearch ? sim.Search(kWatches[0].body, c.timeoutMs)
                           : sim.Fetch(sim.Search(kWatches[0].body).Json(), 3, c.timeoutMs);
    c.check(reply);
    EXPECT_TRUE(sim.Control("GET", "/control/fault")["list"].empty());  // used up
  }
}

// A hanging answer holds no server resources once the client gives up, and does not stop
// the process from ending at once.
TEST_F(TradesimServer, HangingAnswersEndWithTheClientOrTheServer) {
  Simulator sim;
  // This fault has no "times", so it also catches the seven searches further down.
  sim.Control("POST", "/control/fault", json{{"endpoint", "search"}, {"kind", "hang"}});
  EXPECT_EQ(sim.Search(kWatches[0].body, 300).code, CURLE_OPERATION_TIMEDOUT);
  const auto deadline = Clock::now() + 2s;
  json log;
  do {
    log = sim.Log();
  } while (log[0]["status"] != -1 && Clock::now() < deadline);
  EXPECT_EQ(log[0]["status"], -1);  // the handler saw the client leave
  EXPECT_EQ(log[0]["fault"], "hang");

  std::vector<std::thread> clients;
  for (int i = 0; i < 7; ++i) {
    // Each client waits up to 10 s on a search that hangs, so all seven are held on the server
    // together.
    clients.emplace_back([&] { sim.Search(kWatches[0].body, 10000); });
  }
  json status;
  for (auto until = Clock::now() + 5s; Clock::now() < until;) {
    status = sim.Control("GET", "/control/status");
    // in_flight counts the searches held now; the control request itself does not appear in it.
    if (status["in_flight"] == 7) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(status["in_flight"], 7);
  EXPECT_EQ(status["max_in_flight"], 7);
  double seconds = 0;
  // Stop comes before join: the clients return only when the server ends or after their own 10 s,
  // and SIGTERM must still end the process in under a second.
  EXPECT_EQ(sim.Stop(&seconds), 0);
  EXPECT_LT(seconds, 1.0);
  for (auto& client : clients) client.join();
}

TEST_F(TradesimServer, FaultForOneWatchLeavesTheOthersAlone) {
  // The command-line fault has no "times", so it stays in force for watch 3 only.
  Simulator sim({"--fault", "search=status,status=500,watch=3"});
  EXPECT_EQ(sim.Search(kWatches[2].body).status, 500);
  EXPECT_EQ(sim.Search(kWatches[0].body).status, 200);
  EXPECT_EQ(sim.Search(kWatches[2].body).status, 500);  // until switched off
  sim.Control("DELETE", "/control/fault?endpoint=search&watch=3");
  EXPECT_EQ(sim.Search(kWatches[2].body).status, 200);
  // A reset brings back the faults of the command line and clears the log.
  sim.Control("POST", "/control/reset");
  EXPECT_EQ(sim.Search(kWatches[2].body).status, 500);
  // The reset cleared the log, so only the search after it is listed.
  EXPECT_EQ(sim.Log().size(), 1u);
}

TEST_F(TradesimServer, HugeBodyIsStreamedWhole) {
  Simulator sim;
  sim.Control("POST", "/control/fault", json{{"endpoint", "fetch"}, {"kind", "huge"}});
  json search = sim.Search(kWatches[0].body).Json();
  Request request{.path = "/api/trade/fetch/" + search["result"][0].get<std::string>() +
                          "?query=" + search["id"].get<std::string>(),
                  .timeoutMs = 20000,
                  .keepBody = false};
  Reply reply = sim.Send(request);
  ASSERT_EQ(reply.code, CURLE_OK);
  // 64 MiB plus 1 MiB gives 68157440 bytes.
  const std::string expected = std::to_string((64u << 20) + (1u << 20));
  EXPECT_EQ(reply.Header("Content-Length"), expected);
  // With keepBody false, Perform stores the byte count as text in place of the body, which is why
  // it can equal the Content-Length value.
  EXPECT_EQ(reply.body, expected);  // the byte count
}

// Budget 3 searches per 2 s: a client that waits as told is served again; one that keeps
// sending while restricted, past the grace, is refused for the penalty.
TEST_F(TradesimServer, RateLimiterRefusesThenPenalises) {
  Simulator sim(
      {"--limit-search", "3/2", "--limit-fetch", "100/1", "--grace-ms", "1500", "--penalty", "3"});
  // The budget of 3 searches per 2 s is used up here.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(sim.Search(kWatches[0].body).status, 200);
  Reply refused = sim.Search(kWatches[0].body);
  ASSERT_EQ(refused.status, 429);
  const int retryAfter = std::stoi(refused.Header("Retry-After").value_or("0"));
  // It depends on how far the 2 s window has run: it has room again after 1 or 2 whole seconds.
  EXPECT_TRUE(retryAfter == 1 || retryAfter == 2) << retryAfter;  // the window has room then
  EXPECT_EQ(refused.Json()["error"]["code"], 3);
  // This request is the second while restricted, but it comes within the 1500 ms grace, so it is
  // refused without a penalty.
  EXPECT_EQ(sim.Search(kWatches[1].body).status, 429);  // already under way: within the grace
  // Fetches count against their own budget of 100 per second, and unknown ids still get 200.
  EXPECT_EQ(sim.Send({.path = "/api/trade/fetch/a,b,c?query=x"}).status, 200);  // own budget
  std::this_thread::sleep_for(std::chrono::seconds(retryAfter));
  ASSERT_EQ(sim.Search(kWatches[0].body).status, 200);
  // The client waited as the Retry-After header told it, so no penalty was counted.
  EXPECT_EQ(sim.Control("GET", "/control/status")["penalties"], 0);

  // New settings forget every client.
  json settings =
      json::parse(R"({"search":{"budget":3,"window_s":3},"grace_ms":200,"penalty_s":3})");
  ASSERT_EQ(sim.Control("POST", "/control/limiter", settings)["http_status"], 200);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(sim.Search(kWatches[0].body).status, 200);
  ASSERT_EQ(sim.Search(kWatches[0].body).status, 429);
  // The 400 ms wait passes the 200 ms grace while the 3 s window is still full, so the next search
  // earns the penalty.
  std::this_thread::sleep_for(400ms);
  Reply penalised = sim.Search(kWatches[0].body);
  EXPECT_EQ(penalised.status, 429);
  // During a penalty, Retry-After gives the penalty's 3 s.
  EXPECT_EQ(penalised.Header("Retry-After"), "3");
  EXPECT_EQ(sim.Control("GET", "/control/status")["penalties"], 1);
  json log = sim.Log();
  int penalties = 0;
  // Only the last log entry, the penalised search, has penalty set.
  for (const auto& entry : log) penalties += entry["penalty"].get<bool>();
  EXPECT_EQ(penalties, 1);
  EXPECT_TRUE(log.back()["penalty"].get<bool>());
  EXPECT_TRUE(log.back()["limited"].get<bool>());
}

TEST_F(TradesimServer, RateLimiterSwitchedOnByControl) {
  Simulator sim;
  // The limiter is off unless a command-line limit or a control request turns it on, so 20
  // searches in a row are served.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(sim.Search(kWatches[0].body).status, 200);  // off
  json settings = json::parse(R"({"enabled":true,"search":{"budget":1,"window_s":10}})");
  ASSERT_EQ(sim.Control("POST", "/control/limiter", settings)["http_status"], 200);
  EXPECT_EQ(sim.Search(kWatches[0].body).status, 200);
  Reply refused = sim.Search(kWatches[0].body);
  EXPECT_EQ(refused.status, 429);
  // One search used the budget of 1, so the client must wait the whole 10 s window.
  EXPECT_EQ(refused.Header("Retry-After"), "10");
  json state = sim.Control("GET", "/control/limiter");
  EXPECT_EQ(state["refused"], 1);
  // Clients are tracked by their address, and this test makes all of its requests from 127.0.0.1.
  EXPECT_EQ(state["clients"][0]["client"], "127.0.0.1");
}

}  // namespace
}  // namespace vantrel::tradesim::testing
