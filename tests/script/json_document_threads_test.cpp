// Documents used on many threads at once; in a file of its own so that the
// ThreadSanitizer build runs it without the rest of the document's tests.

#include <gtest/gtest.h>

#include <atomic>
#include <string_view>
#include <thread>
#include <vector>

#include "script/json_document.h"
#include "support/text_printer.h"
#include "text/text_ops.h"

namespace vantrel {
namespace {

Text Ascii(std::string_view s) { return Text::fromBytes(s); }

// Documents on eight threads at once: each thread loads and reads its own answers, and
// none sees another's values.
TEST(JsonDocument, DocumentsOnEightThreadsAreIndependent) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 25;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &mismatches] {
      for (int round = 0; round < kRounds; ++round) {
        const Text id = integerToText(t * 1000 + round);
        JsonDocument document;
        JsonDocument copy = document;
        if (!document.Parse(Ascii(R"({"id": ")") + id + Ascii(R"(", "result": [)") + id +
                            Ascii(", 2, 3]}"))) {
          ++mismatches;
          continue;
        }
        copy.SetValue(Ascii("thread"), integerToText(t));
        if (document.GetCount(Ascii("result")) != 3 || document.GetText(Ascii("id")) != id ||
            document.GetText(Ascii("result[0]")) != id || copy.GetText(Ascii("id")) != Text{} ||
            copy.GetText(Ascii("thread")) != integerToText(t)) {
          ++mismatches;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace vantrel
