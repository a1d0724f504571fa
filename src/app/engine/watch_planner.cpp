#include "app/engine/watch_planner.h"

#include <algorithm>

namespace vantrel {

WatchPlanner::WatchPlanner(Time start, RatePacer& pacer, std::chrono::milliseconds tick)
    : pacer_(pacer), tick_(tick), nextTick_(start + tick) {}

void WatchPlanner::SetWatchCount(int count) { count_ = std::max(0, count); }

void WatchPlanner::SetHeld(bool held, Time now) {
  if (held == held_) return;
  held_ = held;
  slots_.clear();
  if (!held_) nextTick_ = now;
}

std::chrono::microseconds WatchPlanner::Stagger() const {
  // 20 ms apart while every watch fits in the tick at that pace, else spread evenly.
  return count_ * kStagger <= tick_
             ? std::chrono::duration_cast<std::chrono::microseconds>(kStagger)
             : std::chrono::duration_cast<std::chrono::microseconds>(tick_) / std::max(count_, 1);
}

void WatchPlanner::PlanTick(Time tick) {
  if (count_ == 0) return;
  // A tick without a slot refused by the budget ends its binding.
  budgetBinds_ = refusedThisTick_;
  refusedThisTick_ = false;
  const auto stagger = Stagger();
  for (int number = 1; number <= count_; ++number) {
    const Slot slot{tick + stagger * number, number};
    slots_.insert(std::upper_bound(slots_.begin(), slots_.end(), slot,
                                   [](const Slot& a, const Slot& b) { return a.due < b.due; }),
                  slot);
  }
}

bool WatchPlanner::Paused(Time now) {
  const std::chrono::milliseconds left = pacer_.PauseLeft();
  if (left.count() <= 0) return false;
  // Nothing starts before the pause ends; the first tick comes when it does.
  slots_.clear();
  nextTick_ = now + left;
  return true;
}

std::vector<int> WatchPlanner::TakeStarts(Time now, const std::function<bool(int)>& idle) {
  std::vector<int> starts;
  if (held_ || count_ == 0 || Paused(now)) return starts;
  // A tick long past (the watches were held, or there were none) is not made up for.
  if (now - nextTick_ > LateStartLimit()) nextTick_ += (now - nextTick_) / tick_ * tick_;
  while (nextTick_ <= now) {
    PlanTick(nextTick_);
    nextTick_ += tick_;
  }

  // A watch started at an earlier slot of this call runs from then on.
  const auto free = [&](int i) {
    return std::find(starts.begin(), starts.end(), i) == starts.end() && idle(i);
  };
  const auto due = std::find_if(slots_.begin(), slots_.end(),
                                [now](const Slot& slot) { return slot.due > now; });
  for (auto slot = slots_.begin(); slot != due; ++slot) {
    if (now - slot->due >= LateStartLimit()) continue;
    const int number = slot->number;
    if (number > count_) continue;
    if (resumeFrom_ != 0) {
      if (number < resumeFrom_) continue;
      if (number == resumeFrom_) resumeFrom_ = 0;  // its turn has come: the order is normal
    }
    if (const std::optional<int> admitted = turns_.Admit(number - 1, count_, free, now)) {
      starts.push_back(*admitted);
    } else if (turns_.Announced() && !turns_.Fits(now)) {
      refusedThisTick_ = true;
      budgetBinds_ = true;
    }
  }
  slots_.erase(slots_.begin(), due);
  return starts;
}

WatchPlanner::Time WatchPlanner::NextWake(Time now) {
  if (held_ || count_ == 0) return Time::max();
  if (Paused(now)) return nextTick_;
  Time next = nextTick_;
  if (!slots_.empty()) next = std::min(next, slots_.front().due);
  return next;
}

void WatchPlanner::NoteAnswer(int position, int status, const Text& headers) {
  // A watch still waiting for its turn from an earlier pause keeps it.
  if (pacer_.OnAnswer(status, headers) && resumeFrom_ == 0) resumeFrom_ = position + 1;
}

void WatchPlanner::SearchAnswered(int position, int status, const Text& headers, Time now) {
  NoteAnswer(position, status, headers);
  turns_.SearchAnswered(status, headers, now);
}

void WatchPlanner::FetchAnswered(int position, int status, const Text& headers, Time now) {
  NoteAnswer(position, status, headers);
  turns_.FetchAnswered(status, headers, now);
}

void WatchPlanner::FetchDropped() { turns_.FetchDropped(); }

void WatchPlanner::CycleDropped() { turns_.CycleDropped(); }

bool WatchPlanner::MayFetch() { return !pacer_.Paused(); }

std::chrono::milliseconds WatchPlanner::PauseLeft() { return pacer_.PauseLeft(); }

std::optional<WatchPlanner::Time> WatchPlanner::NextSlotOf(int position, Time now) {
  if (held_ || count_ == 0 || position < 0 || position >= count_) return std::nullopt;
  if (!Paused(now)) {
    for (const Slot& slot : slots_) {
      if (slot.number == position + 1 && slot.due >= now) return slot.due;
    }
  }
  return nextTick_ + Stagger() * (position + 1);
}

std::string WatchPlanner::TakeReport() { return turns_.TakeReport(count_); }

}  // namespace vantrel
