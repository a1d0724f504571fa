/*
 * Keeps a bounded, numbered log of service requests and renders it as JSON. Add numbers each entry
 * from next_ and drops the oldest past kCapacity, so the kept entries hold consecutive numbers.
 * Update relies on that to find an entry by subtraction, and Since scans for numbers above the
 * last one a reader saw. IsValidUtf8 and EncodeBase64 decide how a body is shown.
 */
#include "request_log.h"

namespace vantrel::tradesim {

// Checks the lead byte's form and that enough continuation bytes follow. It then rejects overlong
// forms (a value below the minimum for its length, such as a two-byte form of a value under 0x80),
// values above 0x10FFFF and UTF-16 surrogates.
bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t extra;
    std::uint32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + extra, so that index must be inside the view.
    if (i + extra >= bytes.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string EncodeBase64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters per three bytes, rounded up: 4 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16 |
                      static_cast<unsigned char>(bytes[i + 1]) << 8 |
                      static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One or two bytes remain. One gives two characters and "=="; two give three characters and "=".
  if (i < bytes.size()) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::uint64_t RequestLog::Add(LogEntry entry) {
  std::lock_guard lock(mutex_);
  entry.seq = next_++;
  entries_.push_back(std::move(entry));
  // Only the front is ever removed, so the kept numbers stay consecutive.
  if (entries_.size() > kCapacity) entries_.pop_front();
  return entries_.back().seq;
}

void RequestLog::Update(std::uint64_t seq, const std::function<void(LogEntry&)>& change) {
  std::lock_guard lock(mutex_);
  // A number below the oldest kept one was evicted or cleared. Otherwise it is found by
  // subtraction: with front 101, seq 105 is index 4.
  if (entries_.empty() || seq < entries_.front().seq) return;
  std::size_t index = seq - entries_.front().seq;
  if (index < entries_.size()) change(entries_[index]);
}

nlohmann::json RequestLog::Since(std::uint64_t since) {
  std::lock_guard lock(mutex_);
  nlohmann::json list = nlohmann::json::array();
  for (const LogEntry& entry : entries_) {
    if (entry.seq <= since) continue;
    const HttpRequest& r = entry.request;
    // The body is cut again here, so a longer body passed to Add still shows at most kBodyBytes.
    std::string_view body = std::string_view(r.body).substr(0, kBodyBytes);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(r.received.time_since_epoch());
    // "body" is null when the kept bytes are not valid UTF-8, while "body_base64" carries them
    // either way. A body cut inside a multi-byte character therefore shows only as base64.
    nlohmann::json item = {
        {"seq", entry.seq},
        {"time_ms", ms.count()},
        {"client", r.remoteAddress + ":" + std::to_string(r.remotePort)},
        {"method", r.method},
        {"target", r.target},
        {"path", r.path},
        {"query", r.query},
        {"version", r.version},
        {"headers", r.headerLines},
        {"body", IsValidUtf8(body) ? nlohmann::json(body) : nlohmann::json(nullptr)},
        {"body_base64", EncodeBase64(body)},
        {"body_size", entry.bodySize},
        {"endpoint", entry.endpoint},
        {"watch", entry.watch},
        {"status", entry.status},
        {"fault", entry.fault.empty() ? nlohmann::json(nullptr) : nlohmann::json(entry.fault)},
        {"limited", entry.limited},
        {"penalty", entry.penalty},
        {"elapsed_ms", entry.elapsedMs}};
    list.push_back(std::move(item));
  }
  return list;
}

// next_ is kept, so numbering continues after a clear and a reader's `since` still works.
void RequestLog::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::uint64_t RequestLog::count() {
  std::lock_guard lock(mutex_);
  // Counts every entry ever added, evicted and cleared ones included.
  return next_ - 1;
}

}  // namespace vantrel::tradesim
