// The watch cycle's two requests as the program makes them: each one is held to a total
// deadline and a body cap of its own, in the blocking services and in the watch engine
// alike, however slowly a service trickles its answer (the engine's tests show a
// trickled request ending at the deadline it is given).

#include "app/engine/trade_requests.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/engine/watch_engine.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

TEST(TradeRequests, EachRequestHasADeadlineAndABodyCapOfItsOwn) {
  const ServiceTrust trust{.verify = false};
  SearchExchange search("https://127.0.0.1:9/api/trade/search/S11"_t, "{}"_t, trust);
  FetchExchange fetch("https://127.0.0.1:9/api/trade/fetch/a,b,c?query=q"_t, trust);
  const WatchEngine::Options engine;
  const struct {
    const char* name;
    const std::optional<TransferRequest>& request;
    RequestLimits limits;  // the program's for that request
    RequestLimits engines;
  } cases[] = {
      {"search", search.request(), SearchLimits(), engine.searchLimits},
      {"fetch", fetch.request(), FetchLimits(), engine.fetchLimits},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A deadline for the whole request, not only the stall limits of its phases: a
    // service that trickles a byte now and then never stalls.
    EXPECT_GT(c.limits.totalDeadline, 0ms);
    EXPECT_LE(c.limits.totalDeadline, 30s);
    // An answer of the service is far smaller than what the routines take by default.
    EXPECT_LT(c.limits.maxBodyBytes, kMaxResponseBodyBytes);
    ASSERT_TRUE(c.request.has_value());
    EXPECT_EQ(c.request->limits.totalDeadline, c.limits.totalDeadline);
    EXPECT_EQ(c.request->limits.maxBodyBytes, c.limits.maxBodyBytes);
    EXPECT_EQ(c.engines.totalDeadline, c.limits.totalDeadline);
    EXPECT_EQ(c.engines.maxBodyBytes, c.limits.maxBodyBytes);
  }
}

}  // namespace
}  // namespace vantrel
