#pragma once

// What the program says on standard error when the service cannot be used: one line when
// a failure of a kind begins (the certificate refused, the service unreachable) and one
// when it ends, never one per request or per watch. A service is unreachable once a few
// cycles in a row found it so, so that one lost connection among working ones says
// nothing. A plain value on the watch engine's thread.

#include <string>

#include "app/engine/watch_cycle.h"

namespace vantrel {

class ServiceWord {
 public:
  // `host` names the service in the lines.
  explicit ServiceWord(std::string host) : host_(std::move(host)) {}

  void SetHost(std::string host) { host_ = std::move(host); }

  // Takes note of how a cycle ended; the line to say, or empty.
  std::string Note(CycleOutcome outcome);

 private:
  static constexpr int kUnreachableInARow = 3;
  enum class Trouble { None, Certificate, Unreachable };
  std::string host_;
  Trouble trouble_ = Trouble::None;
  int unreachableInARow_ = 0;
};

}  // namespace vantrel
