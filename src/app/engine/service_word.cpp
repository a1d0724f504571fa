/*
 * Turns each cycle's outcome into at most one status line, remembering the current trouble so that
 * a line is said only when the kind of trouble changes.
 */
#include "app/engine/service_word.h"

namespace vantrel {

std::string ServiceWord::Note(CycleOutcome outcome) {
  Trouble now = Trouble::None;
  switch (outcome) {
    case CycleOutcome::Certificate:
      now = Trouble::Certificate;
      break;
    case CycleOutcome::Unreachable:
      // With kUnreachableInARow at 3, the first two misses in a row return empty and leave
      // trouble_ as it was.
      if (++unreachableInARow_ < kUnreachableInARow) return {};
      now = Trouble::Unreachable;
      break;
    case CycleOutcome::Stopped:
      return {};  // says nothing of the service
    default:
      break;  // the service answered, however
  }
  // Answers and refused certificates break the run; Stopped returned above, keeping both.
  if (outcome != CycleOutcome::Unreachable) unreachableInARow_ = 0;
  if (now == trouble_) return {};
  const Trouble was = trouble_;
  trouble_ = now;
  switch (now) {
    case Trouble::Certificate:
      return "vantrel: the certificate of the trade service at " + host_ +
             " is not trusted; no price is read until it is (--ca-file or VANTREL_CA_FILE "
             "names a certificate to trust)";
    case Trouble::Unreachable:
      return "vantrel: the trade service at " + host_ + " cannot be reached; trying again";
    case Trouble::None:
      break;
  }
  return was == Trouble::Certificate
             ? "vantrel: the certificate of the trade service at " + host_ + " is trusted again"
             : "vantrel: the trade service at " + host_ + " answers again";
}

}  // namespace vantrel
