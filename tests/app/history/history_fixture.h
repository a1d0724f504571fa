/*
 * A gtest fixture that gives each test a fresh temporary folder and a history file path inside it.
 * It also has helpers that open that file through HistoryStore for writing or reading, and one
 * that reads a file's raw bytes. Starts and Extends build checks under one fixed category: the
 * first opens a new price point, the second extends the current one.
 */
#pragma once

// A history file in a fresh temporary folder, with helpers to write and read it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/history/history_store.h"
#include "support/child_process.h"
#include "text/codepage.h"

namespace vantrel::testing {

class HistoryFileTest : public ::testing::Test {
 protected:
  // The vantrel folder under the temporary folder is not made here; opening the store for writing
  // is what makes it.
  std::filesystem::path file() const {
    return std::filesystem::path(folder_.path()) / "vantrel" / "history.sqlite3";
  }

  // EXPECT rather than ASSERT, so a refusal is reported and the null store is still returned for
  // the caller to ASSERT_TRUE on.
  std::unique_ptr<HistoryStore> openForWriting(HistoryTime keptSpan = HistoryStore::kKeptSpan) {
    HistoryStore::Opened opened = HistoryStore::OpenForWriting(file(), keptSpan);
    EXPECT_EQ(opened.problem, "");
    return std::move(opened.store);
  }

  // Gives an empty list when the file cannot be opened. A missing file also gives a null store
  // with no problem, so a key nobody wrote and an absent file read the same.
  std::vector<PricePoint> pointsOf(const Text& key, HistoryTime from = 0) {
    HistoryStore::Opened opened = HistoryStore::OpenForReading(file());
    EXPECT_EQ(opened.problem, "");
    if (!opened.store) return {};
    return opened.store->Points(key, from);
  }

  // Read in binary mode so that a before-and-after comparison sees every byte unchanged.
  static std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  TempFolder folder_;
};

// startsPoint is true here and false in Extends; that flag alone separates a new price point from
// a repeat of the current one.
inline PriceCheck Starts(const char* key, HistoryTime time, double price) {
  return {fromUtf8(key), fromUtf8("崇高石"), time, price, true};
}
inline PriceCheck Extends(const char* key, HistoryTime time, double price) {
  return {fromUtf8(key), fromUtf8("崇高石"), time, price, false};
}

}  // namespace vantrel::testing
