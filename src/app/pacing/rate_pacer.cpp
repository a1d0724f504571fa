/*
 * Turns the service's 429 and 503 answers into one shared pause of the watches. A Retry-After line
 * is found among the header lines, read as delta seconds or an HTTP date, and capped. A 429
 * without a usable value falls back to the doubling back-off. The pause is a single steady-clock
 * deadline guarded by the mutex, and it ends lazily, when a later call sees the deadline passed.
 * Each public member gathers the lines to report while it holds the lock and says them only after
 * the lock is released.
 */
#include "app/pacing/rate_pacer.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace vantrel {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Also drops a trailing CR, so the CR of a CR LF line end never becomes part of a name or value.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// A format counts only when strptime consumes the whole value; timegm reads the fields as UTC.
std::optional<std::time_t> ParseHttpDate(const std::string& value) {
  // The preferred form and the two obsolete forms that servers may still send.
  static const char* const kFormats[] = {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT",
                                         "%a %b %d %H:%M:%S %Y"};
  for (const char* format : kFormats) {
    std::tm parsed{};
    const char* end = strptime(value.c_str(), format, &parsed);
    if (end != nullptr && *end == '\0') return timegm(&parsed);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> HeaderLineValue(const Text& headers, std::string_view name) {
  std::string_view rest = headers.view();
  // The block is split at LF; a line without a colon is passed over, and the first matching line
  // wins.
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        EqualsIgnoringCase(Trimmed(line.substr(0, colon)), name)) {
      return std::string(Trimmed(line.substr(colon + 1)));
    }
  }
  return std::nullopt;
}

std::optional<std::chrono::seconds> RetryAfterDelay(std::string_view value,
                                                    std::chrono::system_clock::time_point now) {
  using std::chrono::seconds;
  value = Trimmed(value);
  if (value.empty()) return std::nullopt;
  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Delta seconds; anything longer than the longest pause is the longest pause.
    if (value.size() > 9) return RatePacer::kLongestPause;
    const long long delay = std::stoll(std::string(value));
    // "0" yields no delay, so a 429 falls back to the back-off; "7200" yields 3600 s.
    if (delay <= 0) return std::nullopt;
    return std::min(seconds(delay), RatePacer::kLongestPause);
  }
  const auto date = ParseHttpDate(std::string(value));
  if (!date) return std::nullopt;
  const auto delay =
      std::chrono::duration_cast<seconds>(std::chrono::system_clock::from_time_t(*date) - now);
  if (delay <= seconds(0)) return std::nullopt;
  return std::min(delay, RatePacer::kLongestPause);
}

RatePacer::Clock RatePacer::SystemClock() {
  return {[] { return std::chrono::steady_clock::now(); },
          [] { return std::chrono::system_clock::now(); }};
}

RatePacer::RatePacer(std::function<void(const std::string&)> report)
    : RatePacer(std::move(report), SystemClock()) {}

RatePacer::RatePacer(std::function<void(const std::string&)> report, Clock clock)
    : report_(std::move(report)), clock_(std::move(clock)) {}

void RatePacer::Say(const Lines& lines) const {
  if (!report_) return;
  for (const std::string& line : lines) report_(line);
}

bool RatePacer::OnAnswer(int status, const Text& headers) {
  if (status != 429 && status != 503) return false;
  Lines lines;
  bool started = false;
  {
    std::lock_guard lock(mutex_);
    const SteadyTime now = clock_.steadyNow();
    std::optional<Seconds> delay;
    if (auto value = HeaderLineValue(headers, "Retry-After")) {
      delay = RetryAfterDelay(*value, clock_.wallNow());
    }
    // Trace: the first 429 pauses 5 s and sets the next back-off to 10 s, then 20 s, 40 s and so
    // on up to 300 s. A 429 more than 600 s after the previous one starts again at 5 s. A 503
    // without a usable Retry-After leaves delay empty, so it starts no pause.
    if (status == 429) {
      if (last429_ && now - *last429_ > kQuietPeriod) nextBackOff_ = kFirstBackOff;
      last429_ = now;
      if (!delay) delay = nextBackOff_;
      nextBackOff_ = std::min(nextBackOff_ * 2, kLongestBackOff);
    }
    started = delay && PauseFor(*delay, now, lines);
  }
  Say(lines);
  return started;
}

// Returns false when an existing pause is only lengthened, so that case says nothing.
bool RatePacer::PauseFor(Seconds length, SteadyTime now, Lines& lines) {
  const SteadyTime until = now + length;
  // The previous pause may have run out before anyone asked; close it before the next.
  PausedLocked(now, lines);
  // A later answer may lengthen a pause, never shorten it.
  if (pausedUntil_ && *pausedUntil_ >= until) return false;
  const bool starting = !pausedUntil_;
  pausedUntil_ = until;
  if (starting) {
    lines.push_back("vantrel: the trade service asks to slow down; pausing all watches for " +
                    std::to_string(length.count()) + " s");
  }
  return starting;
}

// The only place a pause ends: clearing the deadline here makes the "pause over" line come exactly
// once.
bool RatePacer::PausedLocked(SteadyTime now, Lines& lines) {
  if (!pausedUntil_) return false;
  if (now < *pausedUntil_) return true;
  pausedUntil_.reset();
  lines.push_back("vantrel: pause over; watching again");
  return false;
}

bool RatePacer::Paused() {
  Lines lines;
  bool paused = false;
  {
    std::lock_guard lock(mutex_);
    paused = PausedLocked(clock_.steadyNow(), lines);
  }
  Say(lines);
  return paused;
}

std::chrono::milliseconds RatePacer::PauseLeft() {
  Lines lines;
  std::chrono::milliseconds left{0};
  {
    std::lock_guard lock(mutex_);
    const SteadyTime now = clock_.steadyNow();
    if (PausedLocked(now, lines)) {
      // Rounded up, so that a wait of this length outlasts the pause.
      left = std::chrono::ceil<std::chrono::milliseconds>(*pausedUntil_ - now);
    }
  }
  Say(lines);
  return left;
}

}  // namespace vantrel
