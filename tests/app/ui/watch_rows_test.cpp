// What the watches window and the main window say of the watches: the rows made from the
// watch file and the engine's states, the words and colours of each state, the times of
// the checks, the state at a glance, and the item model the window's table reads.

#include "app/ui/watch_rows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBrush>
#include <QItemSelectionModel>
#include <ctime>

#include "app/ui/watch_rows_model.h"
#include "app/ui/watch_state_words.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using Condition = WatchCondition;

// 2026-12-12 10:00:00 UTC; the tests run in UTC.
const WallTime kNow = WallTime(std::chrono::seconds(1797069600));

// The query holds only the given type, so watches made with the same type have equal queries; the
// suffix "崇高" and limit 140 are the same for every watch, and an empty currency shows as "任意" in
// the rows below.
WatchFileEntry Watch(const char* type, const char* category, bool enabled = true,
                     const char* currency = "") {
  return {fromUtf8(std::string(R"({"query":{"type":")") + type + R"("}})"),
          fromUtf8(category),
          "崇高"_t,
          140,
          fromUtf8(currency),
          enabled};
}

// Only the query body and the condition are set; the times, price and status stay unset until a
// test fills them, which the rows show as "—".
WatchState State(const WatchFileEntry& watch, Condition condition) {
  WatchState state;
  state.queryBody = watch.queryBody;
  state.condition = condition;
  return state;
}

// Turns a UTF-8 literal into a QString, so that cells, words and expected texts are compared as
// QStrings.
QString q(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(WatchRows, EveryWatchOfTheFileWithTheStateOfItsSearch) {
  const WatchFileEntry a = Watch("崇高石", "通货", true, "chaos");
  const WatchFileEntry off = Watch("神圣石", "通货", false);
  const WatchFileEntry c = Watch("混沌石", "通货");
  const WatchFile file{"S11赛季"_t, {a, off, a, c}};

  // The engine runs the enabled ones; the two equal searches are told apart by order,
  // and the last watch is not running yet (a file the engine has not taken up).
  EngineStates states;
  // The last check, one second before kNow, shows as the clock time 09:59:59 in UTC; the next
  // check, 3 seconds ahead, is under a minute away and so shows as "3 秒后".
  WatchState first = State(a, Condition::Checking);
  first.lastCheck = kNow - 1s;
  first.lastPrice = 117.5;
  first.nextCheck = kNow + 3s;
  // This state belongs to row 3, the second enabled copy of the same query, not to the disabled
  // row 2; its next check is 90 seconds off, past the 59-second range, so it shows as 10:01:30.
  WatchState second = State(a, Condition::Unreachable);
  second.nextCheck = kNow + 90s;
  states.watches = {first, second};

  // The file has four watches but only two states: the disabled watch takes no state, and watch 4,
  // with none left, shows "启动中".
  const std::vector<WatchRow> rows = MakeWatchRows(file, states, kNow);
  ASSERT_EQ(rows.size(), 4u);
  // One row of cells per watch, in column order; the first column counts from 1.
  const std::vector<std::vector<const char*>> expected = {
      {"1", "通货", "崇高", "140", "chaos", "是", "正常", "09:59:59", "117.5", "3 秒后"},
      {"2", "通货", "崇高", "140", "任意", "否", "已停用", "—", "—", "—"},
      {"3", "通货", "崇高", "140", "chaos", "是", "无法连接", "—", "—", "10:01:30"},
      {"4", "通货", "崇高", "140", "任意", "是", "启动中", "—", "—", "—"},
  };
  // Checks every cell, and names the row and the column title when one differs.
  for (std::size_t row = 0; row < rows.size(); ++row) {
    for (int column = 0; column < kWatchColumnCount; ++column) {
      EXPECT_EQ(rows[row].cells[static_cast<std::size_t>(column)],
                q(expected[row][static_cast<std::size_t>(column)]))
          << "row " << row + 1 << ", " << WatchColumnTitle(column).toStdString();
    }
  }
  // A disabled watch and a watch with no state yet share the idle tone.
  EXPECT_EQ(rows[0].tone, StateTone::kNormal);
  EXPECT_EQ(rows[1].tone, StateTone::kIdle);
  EXPECT_EQ(rows[2].tone, StateTone::kFailing);
  EXPECT_EQ(rows[3].tone, StateTone::kIdle);
}

TEST(WatchRows, EachConditionHasItsWordsAndItsColour) {
  struct Case {
    Condition condition;
    int status;
    const char* words;
    StateTone tone;
  };
  // Refused answers show the status in brackets when it is non-zero, as with 503; with status 0
  // the words become "应答有误".
  const Case cases[] = {
      {Condition::Checking, 0, "正常", StateTone::kNormal},
      {Condition::WaitingForBudget, 0, "等待配额", StateTone::kWaiting},
      {Condition::Held, 0, "已暂停", StateTone::kWaiting},
      {Condition::PausedByService, 0, "服务要求暂停", StateTone::kWaiting},
      {Condition::AnswersRefused, 503, "服务拒绝 (503)", StateTone::kFailing},
      {Condition::AnswersRefused, 0, "应答有误", StateTone::kFailing},
      {Condition::Unreachable, 0, "无法连接", StateTone::kFailing},
      {Condition::CertificateRefused, 0, "证书不受信任", StateTone::kFailing},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConditionWords(c.condition, c.status), q(c.words));
    EXPECT_EQ(ToneOf(c.condition), c.tone) << c.words;
  }
  // Green, amber, red and grey are four colours.
  EXPECT_NE(ToneColour(StateTone::kNormal), ToneColour(StateTone::kWaiting));
  EXPECT_NE(ToneColour(StateTone::kWaiting), ToneColour(StateTone::kFailing));
  EXPECT_NE(ToneColour(StateTone::kFailing), ToneColour(StateTone::kIdle));
  // Besides being four different colours, normal leans green and failing leans red.
  EXPECT_GT(ToneColour(StateTone::kNormal).green(), ToneColour(StateTone::kNormal).red());
  EXPECT_GT(ToneColour(StateTone::kFailing).red(), ToneColour(StateTone::kFailing).green());
}

TEST(WatchRows, TimesAndPricesOfTheChecks) {
  struct Case {
    std::optional<WallTime> next;
    const char* text;
  };
  // A next check already past, or at most 500 ms away, reads "即将"; from 501 ms the seconds are
  // rounded up (2300 ms gives 3); from 60 s on, the clock time is shown instead.
  const Case nexts[] = {
      {std::nullopt, "—"},  // held: no next check
      {kNow - 5s, "即将"},  // due while the engine waits for its answer
      {kNow + 500ms, "即将"},       {kNow + 501ms, "1 秒后"},
      {kNow + 1s, "1 秒后"},        {kNow + 2300ms, "3 秒后"},  // rounded up
      {kNow + 59s, "59 秒后"},      {kNow + 60s, "10:01:00"},   // far off: the time
      {kNow + 3h + 5s, "13:00:05"},
  };
  for (const Case& c : nexts) EXPECT_EQ(NextCheckText(c.next, kNow), q(c.text)) << c.text;

  // Clock times are local; main sets TZ to UTC, so kNow plus 75 s reads 10:01:15.
  EXPECT_EQ(ClockText(kNow + 75s), q("10:01:15"));
  EXPECT_EQ(ClockText(std::nullopt), q("—"));
  // Prices drop trailing zeros, so 120.0 reads "120", and 2147483647 prints in full with no
  // exponent.
  EXPECT_EQ(PriceText(117.5), q("117.5"));
  EXPECT_EQ(PriceText(120.0), q("120"));
  EXPECT_EQ(PriceText(0.1), q("0.1"));
  EXPECT_EQ(PriceText(2147483647.0), q("2147483647"));
  EXPECT_EQ(PriceText(std::nullopt), q("—"));
}

TEST(WatchRows, GlanceSaysHowManyRunAndTheWorstState) {
  const WatchFileEntry a = Watch("崇高石", "通货");
  // Every state carries the same query; the glance reads only the conditions and the engine-wide
  // fields.
  const auto states = [&](std::vector<Condition> conditions) {
    EngineStates s;
    for (Condition c : conditions) s.watches.push_back(State(a, c));
    return s;
  };
  struct Case {
    const char* name;
    EngineStates states;
    const char* summary;
    const char* state;
    StateTone tone;
  };
  // The status is set on the refused state alone, so the glance shows "服务拒绝 (503)".
  EngineStates refused = states({Condition::Checking, Condition::AnswersRefused});
  refused.watches[1].status = 503;
  // pausedUntil, 125 s after 10:00:00, gives the "至 10:02:05" in the state text.
  EngineStates paused = states({Condition::PausedByService, Condition::PausedByService});
  paused.pausedUntil = kNow + 125s;
  // With held set, the summary says "3 个监视" with no "运行中", even though three states are reported.
  EngineStates held = states({Condition::Held, Condition::Held, Condition::Held});
  held.held = true;
  // The worst condition wins: failing beats waiting, and waiting beats normal, whatever the order
  // of the states; no states at all reads "正在启动" with an empty summary.
  const Case cases[] = {
      {"before the engine has told", EngineStates{}, "", "正在启动", StateTone::kIdle},
      {"all checked", states({Condition::Checking, Condition::Checking}), "2 个监视运行中", "正常",
       StateTone::kNormal},
      {"one waits", states({Condition::Checking, Condition::WaitingForBudget}), "2 个监视运行中",
       "等待配额", StateTone::kWaiting},
      {"one refused", refused, "2 个监视运行中", "服务拒绝 (503)", StateTone::kFailing},
      {"the worst counts",
       states({Condition::CertificateRefused, Condition::WaitingForBudget, Condition::Checking}),
       "3 个监视运行中", "证书不受信任", StateTone::kFailing},
      {"paused by the service", paused, "2 个监视运行中", "服务要求暂停至 10:02:05",
       StateTone::kWaiting},
      {"held by the player", held, "3 个监视", "已暂停", StateTone::kWaiting},
  };
  for (const Case& c : cases) {
    const StateGlanceText text = GlanceText(c.states);
    EXPECT_EQ(text.summary, q(c.summary)) << c.name;
    EXPECT_EQ(text.state, q(c.state)) << c.name;
    EXPECT_EQ(text.tone, c.tone) << c.name;
  }
}

// The table's model: the cells as text, the state's colour, and an update that keeps the
// player's selection unless the rows come and go.
TEST(WatchRowsModel, UpdatesCellsInPlaceAndResetsOnlyWhenTheCountChanges) {
  const WatchFileEntry a = Watch("崇高石", "通货");
  const WatchFileEntry b = Watch("神圣石", "饰品");
  WatchFile file{"S11赛季"_t, {a, b}};
  EngineStates states;
  states.watches = {State(a, Condition::Checking), State(b, Condition::Checking)};

  WatchRowsModel model;
  model.setRows(MakeWatchRows(file, states, kNow));
  ASSERT_EQ(model.rowCount(), 2);
  ASSERT_EQ(model.columnCount(), kWatchColumnCount);
  EXPECT_EQ(model.headerData(kStateColumn, Qt::Horizontal).toString(), q("状态"));
  EXPECT_EQ(model.data(model.index(1, kCategoryColumn)).toString(), q("饰品"));
  EXPECT_EQ(model.data(model.index(1, kStateColumn), Qt::ForegroundRole).value<QBrush>().color(),
            ToneColour(StateTone::kNormal));
  // A row past the end gives an invalid value, not an empty string.
  EXPECT_FALSE(model.data(model.index(2, 0)).isValid());

  // A selected row 1 lets the test show that an in-place update keeps the selection.
  QItemSelectionModel selection(&model);
  selection.select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Records the first and last index of each dataChanged, to check which cells an update reports.
  std::vector<std::pair<QModelIndex, QModelIndex>> changed;
  int resets = 0;
  QObject::connect(
      &model, &QAbstractItemModel::dataChanged,
      [&](const QModelIndex& from, const QModelIndex& to) { changed.emplace_back(from, to); });
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });

  // The same rows: nothing told. Watch 2 fails: its row alone is told, the selection stays.
  model.setRows(MakeWatchRows(file, states, kNow));
  EXPECT_TRUE(changed.empty());
  // Only watch 2's condition changes, so a single dataChanged covers row 1, reaching the last
  // column, and no reset is sent.
  states.watches[1].condition = Condition::Unreachable;
  model.setRows(MakeWatchRows(file, states, kNow));
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].first.row(), 1);
  EXPECT_EQ(changed[0].second.row(), 1);
  EXPECT_EQ(changed[0].second.column(), kWatchColumnCount - 1);
  EXPECT_EQ(model.data(model.index(1, kStateColumn)).toString(), q("无法连接"));
  EXPECT_EQ(model.data(model.index(1, kStateColumn), Qt::ForegroundRole).value<QBrush>().color(),
            ToneColour(StateTone::kFailing));
  EXPECT_TRUE(selection.isRowSelected(1));
  EXPECT_EQ(resets, 0);

  // A watch added: the table starts over.
  file.watches.push_back(Watch("混沌石", "通货"));
  // A different row count resets the model, dropping the selection, instead of reporting changed
  // cells.
  model.setRows(MakeWatchRows(file, states, kNow));
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(model.rowCount(), 3);
}

}  // namespace
}  // namespace vantrel

int main(int argc, char* argv[]) {
  // Widgets and colours run with no display on the offscreen platform.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // TZ must be set and tzset called before any clock text is made, so that local times match the
  // UTC times expected above.
  qputenv("TZ", "UTC");
  tzset();
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
