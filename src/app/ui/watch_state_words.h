#pragma once

// How the watches window and the main window word a watch's state: a few words for its
// condition, a tone that colours them (green, amber, red), and the times and price of its
// checks. Every text of the watches is Chinese, like the rest of the window. Free
// functions over values; the user-interface thread calls them, but any thread may.

#include <chrono>
#include <optional>

#include <QColor>
#include <QString>

#include "app/engine/watch_state.h"

namespace vantrel {

using WallTime = std::chrono::system_clock::time_point;

// How a state looks at a glance.
enum class StateTone {
  kNormal,   // green: checked as it should be
  kWaiting,  // amber: waiting for the budget, paused by the player or the service
  kFailing,  // red: no usable answer comes
  kIdle,     // grey: disabled, or not running yet
};

StateTone ToneOf(WatchCondition condition);
QColor ToneColour(StateTone tone);

// "正常", "等待配额", "已暂停", "服务要求暂停", "服务拒绝 (503)", "应答有误", "无法连接",
// "证书不受信任". `status` is the refusing status of AnswersRefused (0: a broken answer).
QString ConditionWords(WatchCondition condition, int status = 0);

// The words of a watch that does not run: "已停用"; and of an enabled watch the engine
// has not told of yet: "启动中".
QString DisabledWords();
QString StartingWords();

// When a watch is checked next, seen at `now`: "—" for never (held), "即将" within half a
// second (or past), "N 秒后" within a minute, else the local time "HH:mm:ss".
QString NextCheckText(std::optional<WallTime> next, WallTime now);

// A local time as "HH:mm:ss"; "—" for none.
QString ClockText(std::optional<WallTime> time);

// A price as the service wrote it, in its shortest form: 117.5, 120; "—" for none.
QString PriceText(std::optional<double> price);

// The few words the main window shows of the running watches: how many run and the worst
// state among them, with its tone. `summary` is "7 个监视运行中" ("7 个监视" while the
// player holds them); `state` the worst
// state's words, with the pause's end when the service asked for one ("服务要求暂停至
// 12:03:05"). Before the engine has told of any watch: "正在启动", grey.
struct StateGlanceText {
  QString summary;
  QString state;
  StateTone tone = StateTone::kIdle;
};
StateGlanceText GlanceText(const EngineStates& states);

}  // namespace vantrel
