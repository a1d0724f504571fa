#include "app/pacing/rate_pacer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

using std::chrono::seconds;

// A pacer on a clock that the test moves by hand.
struct PacerFixture {
  RatePacer::SteadyTime steady{};
  std::chrono::system_clock::time_point wall =
      std::chrono::system_clock::from_time_t(1'700'000'000);
  std::vector<std::string> lines;
  RatePacer pacer{[this](const std::string& line) { lines.push_back(line); },
                  RatePacer::Clock{[this] { return steady; }, [this] { return wall; }}};

  void advance(seconds s) {
    steady += s;
    wall += s;
  }
  // How long the watches stay paused from now, to the second (probing forward).
  int pauseLength() {
    int waited = 0;
    while (pacer.Paused() && waited < 100000) {
      advance(seconds(1));
      ++waited;
    }
    return waited;
  }
};

Text Headers(const std::string& lines) { return Text::fromBytes(lines); }

TEST(RetryAfter, DelayFromValue) {
  const auto now = std::chrono::system_clock::from_time_t(784111777);  // Sun, 06 Nov 1994 08:49:37
  struct Case {
    const char* value;
    std::optional<int> seconds;
  };
  const Case cases[] = {
      {"120", 120},
      {" 7 ", 7},
      {"0", std::nullopt},
      {"-5", std::nullopt},
      {"12abc", std::nullopt},
      {"", std::nullopt},
      {"99999", 3600},
      {"99999999999999999999", 3600},
      {"Sun, 06 Nov 1994 08:50:37 GMT", 60},
      {"Sunday, 06-Nov-94 08:51:37 GMT", 120},
      {"Sun Nov  6 08:52:37 1994", 180},
      {"Sun, 06 Nov 1994 08:40:00 GMT", std::nullopt},  // in the past
      {"Sun, 06 Nov 2094 08:49:37 GMT", 3600},          // absurdly far
      {"tomorrow", std::nullopt},
  };
  for (const auto& c : cases) {
    auto delay = RetryAfterDelay(c.value, now);
    EXPECT_EQ(delay.has_value(), c.seconds.has_value()) << c.value;
    if (delay && c.seconds) {
      EXPECT_EQ(delay->count(), *c.seconds) << c.value;
    }
  }
}

TEST(RatePacer, PauseLengthPerAnswer) {
  struct Case {
    const char* name;
    int status;
    std::string headers;
    int pause;
  };
  const Case cases[] = {
      {"429 with seconds", 429, "Retry-After: 30\r\n", 30},
      {"name in other case", 429, "retry-after: 12\r\n", 12},
      {"503 with seconds", 503, "Content-Type: text/plain\r\nRetry-After: 9\r\n", 9},
      {"503 without Retry-After", 503, "", 0},
      {"429 without Retry-After backs off", 429, "", 5},
      {"429 with malformed value backs off", 429, "Retry-After: soon\r\n", 5},
      {"429 with negative value backs off", 429, "Retry-After: -30\r\n", 5},
      {"429 with huge value capped", 429, "Retry-After: 86400\r\n", 3600},
      {"200 changes nothing", 200, "Retry-After: 30\r\n", 0},
      {"no answer changes nothing", 0, "", 0},
  };
  for (const auto& c : cases) {
    PacerFixture f;
    f.pacer.OnAnswer(c.status, Headers(c.headers));
    EXPECT_EQ(f.pauseLength(), c.pause) << c.name;
    // A pause is reported when it starts and when it ends, once each.
    EXPECT_EQ(f.lines.size(), c.pause ? 2u : 0u) << c.name;
  }
}

TEST(RatePacer, BackOffDoublesAndIsForgotten) {
  PacerFixture f;
  std::vector<int> pauses;
  for (int i = 0; i < 9; ++i) {
    f.pacer.OnAnswer(429, {});
    pauses.push_back(f.pauseLength());
  }
  EXPECT_EQ(pauses, (std::vector<int>{5, 10, 20, 40, 80, 160, 300, 300, 300}));

  f.advance(RatePacer::kQuietPeriod + seconds(1));
  f.pacer.OnAnswer(429, {});
  EXPECT_EQ(f.pauseLength(), 5);
}

// Every 429 doubles the back-off that a later 429 without a usable Retry-After takes,
// also one whose Retry-After set its own pause, and keeps the back-off from being
// forgotten; a 503 leaves it as it is.
TEST(RatePacer, EveryTooManyRequestsCountsTowardsTheBackOff) {
  struct Answer {
    int secondsBefore;  // since the previous pause ended
    int status;
    const char* headers;
    int pause;
  };
  struct Case {
    const char* name;
    std::vector<Answer> answers;
  };
  const Case cases[] = {
      {"a Retry-After between bare ones",
       {{0, 429, "", 5}, {0, 429, "Retry-After: 30\r\n", 30}, {0, 429, "", 20}}},
      {"a Retry-After first", {{0, 429, "Retry-After: 30\r\n", 30}, {0, 429, "", 10}}},
      {"a 503 between bare ones",
       {{0, 429, "", 5}, {0, 503, "Retry-After: 30\r\n", 30}, {0, 429, "", 10}}},
      {"a Retry-After keeps the back-off",
       {{0, 429, "", 5}, {500, 429, "Retry-After: 30\r\n", 30}, {500, 429, "", 20}}},
      {"a quiet period forgets it",
       {{0, 429, "", 5}, {0, 429, "Retry-After: 30\r\n", 30}, {601, 429, "", 5}}},
  };
  for (const Case& c : cases) {
    PacerFixture f;
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      const Answer& a = c.answers[i];
      f.advance(seconds(a.secondsBefore));
      f.pacer.OnAnswer(a.status, Headers(a.headers));
      EXPECT_EQ(f.pauseLength(), a.pause) << c.name << ", answer " << i;
    }
  }
}

TEST(RatePacer, LaterAnswersNeverShortenAPause) {
  PacerFixture f;
  f.pacer.OnAnswer(429, Headers("Retry-After: 60\r\n"));
  f.advance(seconds(10));
  f.pacer.OnAnswer(429, Headers("Retry-After: 5\r\n"));  // an answer to an earlier request
  f.pacer.OnAnswer(200, {});
  EXPECT_EQ(f.pauseLength(), 50);
  EXPECT_EQ(f.lines.size(), 2u);
  EXPECT_FALSE(f.pacer.Paused());
}

TEST(RatePacer, PauseRunOutUnaskedIsClosedBeforeTheNext) {
  PacerFixture f;
  f.pacer.OnAnswer(429, Headers("Retry-After: 2\r\n"));
  f.advance(seconds(5));
  f.pacer.OnAnswer(429, Headers("Retry-After: 3\r\n"));
  EXPECT_EQ(f.pauseLength(), 3);
  EXPECT_EQ(f.lines.size(), 4u);  // start, end, start, end
}

// The report function runs with the pacer's lock released: one that asks the pacer
// again (as a slow or blocked standard error would hold the caller) neither deadlocks
// nor holds up the other threads.
TEST(RatePacer, ReportsWithoutHoldingItsLock) {
  RatePacer::SteadyTime steady{};
  std::vector<std::string> lines;
  std::vector<long long> leftWhenSaid;
  RatePacer* self = nullptr;
  RatePacer pacer{
      [&](const std::string& line) {
        leftWhenSaid.push_back(self->PauseLeft().count());
        lines.push_back(line);
      },
      RatePacer::Clock{[&] { return steady; }, [] { return std::chrono::system_clock::now(); }}};
  self = &pacer;
  EXPECT_TRUE(pacer.OnAnswer(429, Headers("Retry-After: 8\r\n")));
  EXPECT_EQ(pacer.PauseLeft(), std::chrono::milliseconds(8000));
  steady += std::chrono::milliseconds(7500);
  EXPECT_EQ(pacer.PauseLeft(), std::chrono::milliseconds(500));
  steady += seconds(1);
  EXPECT_EQ(pacer.PauseLeft(), std::chrono::milliseconds(0));
  EXPECT_FALSE(pacer.Paused());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(leftWhenSaid, (std::vector<long long>{8000, 0}));
}

TEST(HeaderLineValue, FindsTheFirstLine) {
  const Text headers = Headers("Date: x\r\nRetry-After:  4 \r\nRetry-After: 9\r\n");
  EXPECT_EQ(HeaderLineValue(headers, "retry-after"), "4");
  EXPECT_EQ(HeaderLineValue(headers, "Missing"), std::nullopt);
  EXPECT_EQ(HeaderLineValue(Headers("no colon here"), "no colon here"), std::nullopt);
}

}  // namespace
}  // namespace vantrel
