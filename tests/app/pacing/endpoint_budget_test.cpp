#include "app/pacing/endpoint_budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using Time = EndpointBudget::Time;
using Knowledge = EndpointBudget::Knowledge;

// A steady clock has long been running when the program starts.
const Time kStart = Time{} + 24h;

Text Lines(const std::string& s) { return Text::fromBytes(s); }

std::string Rules(const std::string& names) { return "X-Rate-Limit-Rules: " + names + "\r\n"; }
std::string Line(const std::string& rule, const std::string& value) {
  return "X-Rate-Limit-" + rule + ": " + value + "\r\n";
}

struct Sent {
  std::vector<Time> sent;
  std::size_t mostInFlight = 0;
};

// Drives a budget as the watch engine does, for `length` of simulated time: every
// 100 ms as many requests start as fit (at most three, the engine's threads, and one
// while no answer has come), each reserved as it starts and answered 40 ms later with
// `headers`.
Sent Drive(const std::string& headers, std::chrono::seconds length) {
  const Text answer = Lines(headers);
  EndpointBudget budget;
  std::deque<Time> due;  // the answers to come
  Sent run;
  for (Time now = kStart; now < kStart + length; now += 100ms) {
    while (!due.empty() && due.front() <= now) {
      budget.Answered(200, answer, due.front());
      due.pop_front();
    }
    const std::size_t threads = budget.knowledge() == Knowledge::Unknown ? 1 : 3;
    while (due.size() < threads && budget.Fits(1, now)) {
      budget.Reserve();
      due.push_back(now + 40ms);
      run.sent.push_back(now);
      run.mostInFlight = std::max(run.mostInFlight, due.size());
    }
  }
  return run;
}

// The most requests sent within any `period`.
std::int64_t MostWithin(const std::vector<Time>& sent, std::chrono::seconds period) {
  std::int64_t most = 0;
  auto first = sent.begin();
  for (auto last = sent.begin(); last != sent.end(); ++last) {
    while (*last - *first >= period) ++first;
    most = std::max<std::int64_t>(most, last - first + 1);
  }
  return most;
}

// For every announcement, the fastest pace the program takes: never faster than the
// strictest limit that can be read allows (with the margin of one request it keeps), and
// one request at a time when the announcement cannot be read whole.
TEST(EndpointBudget, NeverFasterThanTheStrictestReadableLimit) {
  std::string eightGenerous;
  std::string eightNames;
  for (int i = 1; i <= 8; ++i) {
    eightNames += "R" + std::to_string(i) + ",";
    eightGenerous += Line("R" + std::to_string(i), "100:1:60");
  }
  // 20 rules of 10 generous limits each, and a strict limit among them.
  std::string manyNames;
  std::string manyRules;
  for (int r = 0; r < 20; ++r) {
    std::string limits;
    for (int l = 0; l < 10; ++l) {
      const bool strict = r == 17 && l == 7;
      limits +=
          (l ? "," : "") + (strict ? std::string("5:60:60") : std::to_string(900 + l) + ":1:1");
    }
    manyNames += (r ? ",M" : "M") + std::to_string(r);
    manyRules += Line("M" + std::to_string(r), limits);
  }
  std::string tooManyLines;
  for (int i = 0; i < 5; ++i) {
    tooManyLines += Line("Pad" + std::to_string(i), std::string(4000, '9'));
  }

  struct Case {
    const char* name;
    std::string headers;
    std::chrono::seconds length;
    std::vector<RateLimit> announced;  // each limit as announced, to keep within
    std::size_t most;                  // the most requests the run may send
    std::size_t least;                 // and the fewest: no needless stop
    std::size_t inFlight;              // the most requests in flight at once
  };
  const Case cases[] = {
      // Three at a time, every 100 ms (the first alone): as fast as the run goes.
      {"no budget announced", "Content-Type: application/json\r\n", 60s, {}, 1798, 1798, 3},
      {"a strict rule", Rules("Ip") + Line("Ip", "2:10:60"), 60s, {{2, 10, 0}}, 6, 6, 1},
      {"eight generous rules before a strict one",
       Rules(eightNames + "Strict") + eightGenerous + Line("Strict", "2:10:60"),
       60s,
       {{2, 10, 0}},
       6,
       6,
       1},
      {"a ninth limit",
       Rules("Ip") + Line("Ip",
                          "100:1:1,100:2:1,100:3:1,100:4:1,100:5:1,100:6:1,100:7:1,"
                          "100:8:1,2:10:60"),
       60s,
       {{2, 10, 0}},
       6,
       6,
       1},
      {"many rules, many limits", Rules(manyNames) + manyRules, 600s, {{5, 60, 0}}, 40, 40, 3},
      {"huge values",
       Rules("Ip") + Line("Ip", "99999999999999999999:10:99999999999"),
       60s,
       {{1'000'000, 10, 0}},
       1798,
       1798,
       3},
      {"one request an hour", Rules("Ip") + Line("Ip", "1:3600:3600"), 2h, {{1, 3600, 0}}, 2, 2, 1},
      // 19 every two hours, not every hour.
      {"20:7200", Rules("Ip") + Line("Ip", "20:7200:60"), 3h, {{20, 7200, 0}}, 38, 38, 3},
      // Read as one a day: the program remembers a day.
      {"1:172800", Rules("Ip") + Line("Ip", "1:172800:0"), 2h, {{1, 172800, 0}}, 1, 1, 1},
      // Read as 10 a day.
      {"20:172800", Rules("Ip") + Line("Ip", "20:172800:0"), 3h, {{20, 172800, 0}}, 9, 9, 3},
      // One at a time, one every 100 ms.
      {"garbage", Rules("Ip") + Line("Ip", "lots"), 60s, {}, 600, 600, 1},
      {"zero hits", Rules("Ip") + Line("Ip", "0:10:60"), 60s, {}, 600, 600, 1},
      {"a rule without limits", Rules("Ip,Account") + Line("Ip", "1000:1:1"), 60s, {}, 600, 600, 1},
      // Both: the readable rule's 30 per 10 s, and one at a time.
      {"a malformed limit in one rule keeps the other rule",
       Rules("Account,Ip") + Line("Account", "5:x:60") + Line("Ip", "31:10:60"),
       60s,
       {{31, 10, 0}},
       180,
       170,
       1},
      {"a malformed limit keeps the other limits of its rule",
       Rules("Ip") + Line("Ip", "5:x:60,31:10:60"),
       60s,
       {{31, 10, 0}},
       180,
       170,
       1},
      {"an unusable rule name",
       Rules("Ip,I p") + Line("Ip", "31:10:60"),
       60s,
       {{31, 10, 0}},
       180,
       170,
       1},
      {"an over-long value",
       Rules("Ip") + Line("Ip", "1000:1:1," + std::string(5000, ' ') + "1:1:1"),
       60s,
       {},
       600,
       600,
       1},
      {"over-long rate-limit lines",
       Rules("Ip") + Line("Ip", "1000:1:1") + tooManyLines,
       60s,
       {},
       600,
       600,
       1},
      // The answer that says so holds every request for the restriction.
      {"a state that says restricted",
       Rules("Ip") + Line("Ip", "1000:1:1") + Line("Ip-State", "1:1:30"),
       60s,
       {},
       4,
       4,
       3},
      {"restricted on a period no limit has",
       Rules("Ip") + Line("Ip", "1000:1:1") + Line("Ip-State", "1:7:30"),
       60s,
       {},
       4,
       4,
       3},
      {"restricted for two days, read as one",
       Rules("Ip") + Line("Ip", "1000:1:1") + Line("Ip-State", "1:1:172800"),
       2h,
       {},
       1,
       1,
       1},
      // Another client's 99 requests fill the limit until the period after each report.
      {"a state above the limit",
       Rules("Ip") + Line("Ip", "5:10:60") + Line("Ip-State", "99:10:0"),
       60s,
       {{5, 10, 0}},
       16,
       16,
       3},
  };
  for (const Case& c : cases) {
    const Sent run = Drive(c.headers, c.length);
    for (const RateLimit& limit : c.announced) {
      EXPECT_LE(MostWithin(run.sent, std::chrono::seconds(limit.periodSeconds)), UsableHits(limit))
          << c.name << ": " << limit.hits << " per " << limit.periodSeconds << " s";
    }
    EXPECT_LE(run.sent.size(), c.most) << c.name;
    EXPECT_GE(run.sent.size(), c.least) << c.name;
    EXPECT_EQ(run.mostInFlight, c.inFlight) << c.name;
  }
}

// What a budget makes of a sequence of answers, driven by hand.
struct BudgetFixture {
  EndpointBudget budget;
  Time now = kStart;

  // A request sent and answered with `headers`; true when the budget changed.
  bool Answer(const std::string& headers) {
    budget.Reserve();
    return budget.Answered(200, Lines(headers), now);
  }
  // How many requests may start at once now, up to ten.
  int Startable() {
    int n = 0;
    while (n < 10 && budget.Fits(n + 1, now)) ++n;
    return n;
  }
  std::string Binding() const {
    const auto b = budget.Binding();
    return b ? std::to_string(b->hits) + ":" + std::to_string(b->periodSeconds) : "none";
  }
};

// An announcement that cannot be read whole never loosens the budget: it adds what it
// could read to the last whole one, and one request at a time holds until a whole
// announcement comes, through answers that announce nothing.
TEST(EndpointBudget, UnreadableAnnouncementsHoldUntilAWholeOneComes) {
  struct Step {
    std::string headers;
    bool changed;
    int startable;
    const char* binding;
  };
  const std::string generous = Rules("Ip") + Line("Ip", "50:1:1");
  const std::string strict = Rules("Ip") + Line("Ip", "4:1:1");
  const Step steps[] = {
      {generous, true, 10, "50:1"},
      // The strict limit read beside the malformed one counts, and so does the last whole one.
      {Rules("Ip,Account") + Line("Ip", "9:1:1,oops") + Line("Account", "90:1:1"), true, 1, "9:1"},
      {"Content-Type: text/plain\r\n", false, 1, "9:1"},
      // A looser limit in a broken announcement leaves the last whole one in force.
      {Rules("Ip") + Line("Ip", "80:1:1,x"), true, 1, "50:1"},
      {generous, true, 10, "50:1"},
      {strict, true, 3, "4:1"},
      {Rules("Ip") + Line("Ip", "99:1:1," + std::string(5000, ' ') + "99:1:1"), true, 1, "4:1"},
      {generous, true, 10, "50:1"},
  };
  BudgetFixture f;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    f.now += 2s;  // the earlier answers leave the one-second periods
    EXPECT_EQ(f.Answer(s.headers), s.changed) << "step " << i;
    f.now += 2s;
    EXPECT_EQ(f.Startable(), s.startable) << "step " << i;
    EXPECT_EQ(f.Binding(), s.binding) << "step " << i;
  }

  BudgetFixture first;
  first.Answer(Rules("Ip") + Line("Ip", "1:1"));
  EXPECT_EQ(first.budget.knowledge(), Knowledge::Announced);
  EXPECT_EQ(first.Startable(), 1);
  EXPECT_EQ(first.Binding(), "none");
  first.budget.Reserve();
  EXPECT_FALSE(first.budget.Fits(1, first.now));
  first.budget.Release();
  EXPECT_TRUE(first.budget.Fits(1, first.now));
}

}  // namespace
}  // namespace vantrel
