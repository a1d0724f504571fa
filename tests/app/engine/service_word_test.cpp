// The lines said of the service: once when a trouble begins, once when it ends, none for
// each failed request or for one lost answer among good ones.

#include "app/engine/service_word.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

using O = CycleOutcome;

// Each case runs a fresh ServiceWord through its outcomes in order and expects a line, or an empty
// string, after each one. The cases show that an unreachable service is reported only on the third
// Unreachable in a row, and that Refused ends that spell. They also show that a Stopped cycle
// neither ends a certificate trouble nor says it again.
TEST(ServiceWord, SaysEachTroubleOnceWhenItBeginsAndOnceWhenItEnds) {
  struct Case {
    const char* name;
    std::vector<CycleOutcome> outcomes;
    std::vector<std::string> lines;  // said after each outcome, empty for none
  };
  const std::string notTrusted =
      "vantrel: the certificate of the trade service at h:1 is not trusted; no price is read "
      "until it is (--ca-file or VANTREL_CA_FILE names a certificate to trust)";
  const std::string trusted =
      "vantrel: the certificate of the trade service at h:1 is trusted again";
  const std::string unreachable =
      "vantrel: the trade service at h:1 cannot be reached; trying again";
  const std::string answers = "vantrel: the trade service at h:1 answers again";
  const Case cases[] = {
      {"all well", {O::Checked, O::FewResults, O::Refused, O::Broken}, {"", "", "", ""}},
      {"a certificate refused, then trusted",
       {O::Certificate, O::Certificate, O::Certificate, O::Checked, O::Checked},
       {notTrusted, "", "", trusted, ""}},
      {"one lost connection among good answers",
       {O::Checked, O::Unreachable, O::Checked, O::Unreachable, O::Unreachable, O::Checked},
       {"", "", "", "", "", ""}},
      {"unreachable three times in a row",
       {O::Unreachable, O::Unreachable, O::Unreachable, O::Unreachable, O::Refused},
       {"", "", unreachable, "", answers}},
      {"a stopped cycle says nothing",
       {O::Certificate, O::Stopped, O::Certificate},
       {notTrusted, "", ""}},
      {"from one trouble to the other",
       {O::Certificate, O::Unreachable, O::Unreachable, O::Unreachable},
       {notTrusted, "", "", unreachable}},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so a trouble left by an earlier case can neither silence nor add a
    // line.
    ServiceWord word("h:1");
    for (std::size_t i = 0; i < c.outcomes.size(); ++i) {
      EXPECT_EQ(word.Note(c.outcomes[i]), c.lines[i]) << c.name << ", outcome " << i;
    }
  }
}

}  // namespace
}  // namespace vantrel
