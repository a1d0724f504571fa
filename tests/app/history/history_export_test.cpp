// The CSV export against a known history file.

#include "app/history/history_export.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "history_fixture.h"

namespace vantrel::testing {
namespace {

// Sets the process's time zone for one test.
class TimeZone {
 public:
  // Saves TZ as it was, or notes that it was unset, then applies the new zone. tzset is what makes
  // the local-time conversions see the change at once.
  explicit TimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    if (old) old_ = old;
    had_ = old != nullptr;
    setenv("TZ", zone, 1);
    tzset();
  }
  // Puts TZ back, or removes it when it had been unset, and calls tzset again so later tests
  // convert times as before.
  ~TimeZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string old_;
  // Kept apart from old_ because an empty old_ cannot tell "unset" from "set to an empty string".
  bool had_ = false;
};

// 2026-12-12 10:00:00 UTC.
constexpr HistoryTime kTen = 1797069600000LL;

class HistoryExportTest : public HistoryFileTest {
 protected:
  // Six checks. The helmet's second check only extends its 120 point, so it adds no row to the
  // export. q-gone belongs to no current watch. The ring's label holds a comma and quotes to
  // exercise CSV quoting.
  void SetUp() override {
    auto store = openForWriting();
    ASSERT_TRUE(store);
    const std::vector<PriceCheck> checks{
        {fromUtf8("q-helmet"), fromUtf8("头盔"), kTen, 120, true},
        {fromUtf8("q-ring"), fromUtf8("戒指, \"好\""), kTen, 30, true},
        {fromUtf8("q-helmet"), fromUtf8("头盔"), kTen + 5000, 120, false},
        {fromUtf8("q-gone"), fromUtf8("旧的"), kTen + 1000, 9, true},
        {fromUtf8("q-helmet"), fromUtf8("头盔"), kTen + 61500, 95, true},
        {fromUtf8("q-ring"), fromUtf8("戒指, \"好\""), kTen + 62000, 27.25, true},
    };
    // Write returns an empty string when the batch was stored.
    ASSERT_EQ(store->Write(checks), "");
  }

  // The watch file of today: the ring is watch 1, the helmet (whose label was edited)
  // watch 3, after a disabled one.
  std::vector<ExportWatch> watches() const {
    // The export labels rows with these current labels, not the stored ones. So the helmet shows
    // as 好头盔, and its empty suffix gives an empty column.
    return {{1, fromUtf8("q-ring"), fromUtf8("戒指, \"好\""), fromUtf8("镶嵌")},
            {3, fromUtf8("q-helmet"), fromUtf8("好头盔"), {}}};
  }

  // Runs the export into string streams and hands back its exit status, what it wrote and what it
  // said.
  int exportCsv(std::optional<int> watch, std::string& out, std::string& err) {
    std::ostringstream o, e;
    const int status = ExportHistoryCsv(file(), watches(), watch, o, e);
    out = o.str();
    err = e.str();
    return status;
  }
};

TEST_F(HistoryExportTest, WritesEveryPointInTimeOrderInLocalTime) {
  TimeZone zone("CST-8");
  std::string out, err;
  ASSERT_EQ(exportCsv(std::nullopt, out, err), 0);
  // In POSIX TZ syntax CST-8 is eight hours east, so kTen shows as 18:00:00+08:00. The ring comes
  // before the helmet at the same time, in the order written. Each quote in its label is doubled
  // inside a quoted field.
  EXPECT_EQ(out,
            "time,watch,category,suffix,price\n"
            "2026-12-12T18:00:00+08:00,1,\"戒指, \"\"好\"\"\",镶嵌,30\n"
            "2026-12-12T18:00:00+08:00,3,好头盔,,120\n"
            "2026-12-12T18:00:01+08:00,,旧的,,9\n"
            "2026-12-12T18:01:01+08:00,3,好头盔,,95\n"
            "2026-12-12T18:01:02+08:00,1,\"戒指, \"\"好\"\"\",镶嵌,27.25\n");
  EXPECT_EQ(err, "");
}

TEST_F(HistoryExportTest, OneWatchOnlyAndANegativeHalfHourOffset) {
  // NST+3:30 is three and a half hours west. kTen + 61500 ms is 61.5 s after kTen, which is shown
  // as 06:31:01-03:30 with the half second cut off.
  TimeZone zone("NST+3:30");
  std::string out, err;
  ASSERT_EQ(exportCsv(3, out, err), 0);
  EXPECT_EQ(out,
            "time,watch,category,suffix,price\n"
            "2026-12-12T06:30:00-03:30,3,好头盔,,120\n"
            "2026-12-12T06:31:01-03:30,3,好头盔,,95\n");
}

TEST_F(HistoryExportTest, AWatchNumberThatNamesNoWatchIsAnError) {
  // 0 is below every watch, 2 is the gap where the disabled watch was, and 4 is past the last.
  // Each gives status 2, no output, and an error that quotes the option.
  for (int number : {0, 2, 4}) {
    std::string out, err;
    EXPECT_EQ(exportCsv(number, out, err), 2);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("--watch " + std::to_string(number)), std::string::npos) << err;
  }
}

TEST_F(HistoryExportTest, NoHistoryFileGivesTheHeaderOnly) {
  // With the whole folder gone the export still succeeds, writing just the header, and it does not
  // create the file.
  std::filesystem::remove_all(file().parent_path());
  std::string out, err;
  EXPECT_EQ(exportCsv(std::nullopt, out, err), 0);
  EXPECT_EQ(out, "time,watch,category,suffix,price\n");
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(HistoryExportTest, AFileThatIsNotAHistoryIsSaidAndFails) {
  std::filesystem::remove_all(file().parent_path());
  std::filesystem::create_directories(file().parent_path());
  // Plain text in place of the history gives status 1, no CSV output, and exactly one line of
  // error.
  std::ofstream(file()) << "not a database at all, just some text to be kept";
  std::string out, err;
  EXPECT_EQ(exportCsv(std::nullopt, out, err), 1);
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("not an SQLite database"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST(PriceTextTest, IsTheShortestTextThatReadsBackAsTheSamePrice) {
  const std::pair<double, const char*> cases[]{
      {117.5, "117.5"},
      {120, "120"},
      {0.1, "0.1"},
      {0, "0"},
      {2147483647, "2147483647"},
      {0.1 + 0.2, "0.30000000000000004"},
  };
  // 0.1 + 0.2 is not 0.3 as a double, so its text needs all seventeen digits to read back the
  // same.
  for (const auto& [price, text] : cases) EXPECT_EQ(PriceText(price), text);
  // Multiplying by 1.37 and adding 0.003 walks prices from 0.01 up to just under 1e7 through many
  // magnitudes. Each one's text must parse back to exactly the same double.
  for (double price = 0.01; price < 1e7; price = price * 1.37 + 0.003) {
    EXPECT_EQ(std::strtod(PriceText(price).c_str(), nullptr), price) << PriceText(price);
  }
}

}  // namespace
}  // namespace vantrel::testing
