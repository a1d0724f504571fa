// The tray icon on the offscreen platform: its colour for every state the watches can be
// in, and its menu's actions. (Whether the icon shows in a tray is the desktop's matter.)

#include "app/desktop/tray_icon.h"

#include <gtest/gtest.h>

#include <QtCore/qtestsupport_core.h>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <vector>

namespace vantrel {
namespace {

EngineStates WithConditions(std::vector<WatchCondition> conditions) {
  EngineStates states;
  for (WatchCondition condition : conditions) {
    states.watches.push_back({.queryBody = Text{}, .condition = condition});
  }
  return states;
}

TEST(TrayLight, TheWorstWatchOrTheEngineItselfDecides) {
  using C = WatchCondition;
  struct Case {
    const char* name;
    EngineStates states;
    TrayLight light;
  };
  EngineStates held = WithConditions({C::Held, C::Held});
  held.held = true;
  EngineStates heldWithoutWatches;
  heldWithoutWatches.held = true;
  EngineStates pausedByService = WithConditions({C::Checking});
  pausedByService.pausedUntil = std::chrono::system_clock::now();
  const Case cases[] = {
      {"no watch", {}, TrayLight::Green},
      {"all checked", WithConditions({C::Checking, C::Checking}), TrayLight::Green},
      {"waiting for the budget", WithConditions({C::Checking, C::WaitingForBudget}),
       TrayLight::Amber},
      {"held", held, TrayLight::Amber},
      {"held, no watch", heldWithoutWatches, TrayLight::Amber},
      {"paused by the service", WithConditions({C::PausedByService}), TrayLight::Amber},
      {"the engine paused by the service", pausedByService, TrayLight::Amber},
      {"answers refused", WithConditions({C::Checking, C::AnswersRefused}), TrayLight::Red},
      {"unreachable", WithConditions({C::Unreachable, C::WaitingForBudget}), TrayLight::Red},
      {"certificate refused", WithConditions({C::CertificateRefused}), TrayLight::Red},
      {"one failing among many waiting",
       WithConditions({C::PausedByService, C::WaitingForBudget, C::Unreachable, C::Held}),
       TrayLight::Red},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TrayLightFor(c.states), c.light);
  }
}

// The colour in the middle of the icon.
QColor Centre(const QIcon& icon) {
  const QImage image = icon.pixmap(32, 32).toImage();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

// A tray icon over states the test sets, recording what its menu asks for.
class TrayIconTest : public ::testing::Test {
 protected:
  TrayIconTest()
      : tray_(TrayIcon::Actions{
            .states = [this] { return states_; },
            .showWindow = [this] { ++shown_; },
            .setHeld = [this](bool held) { held_.push_back(held); },
            .quit = [this] { ++quit_; },
        }) {}

  QAction* Action(int index) { return tray_.menu()->actions().value(index); }
  QAction* HoldAction() { return Action(1); }

  EngineStates states_;
  int shown_ = 0;
  std::vector<bool> held_;
  int quit_ = 0;
  TrayIcon tray_;
};

TEST_F(TrayIconTest, TheIconTakesTheColourOfTheStatesAtEachRefresh) {
  EXPECT_EQ(tray_.light(), TrayLight::Green);
  const QColor green = Centre(tray_.icon());
  states_ = WithConditions({WatchCondition::Unreachable});
  tray_.Refresh();
  EXPECT_EQ(tray_.light(), TrayLight::Red);
  const QColor red = Centre(tray_.icon());
  states_ = WithConditions({WatchCondition::WaitingForBudget});
  tray_.Refresh();
  const QColor amber = Centre(tray_.icon());
  EXPECT_GT(green.green(), 2 * green.red());
  EXPECT_GT(red.red(), 2 * red.green());
  EXPECT_GT(amber.red(), 2 * amber.blue());
  EXPECT_GT(amber.green(), 2 * amber.blue());
  EXPECT_NE(amber, red);
}

TEST_F(TrayIconTest, TheTimerRefreshesOnItsOwn) {
  states_ = WithConditions({WatchCondition::CertificateRefused});
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return tray_.light() == TrayLight::Red; }, 3 * TrayIcon::kRefreshMs));
}

TEST_F(TrayIconTest, TheMenuShowsTheWindowHoldsAndResumesAndQuits) {
  const QStringList texts = {Action(0)->text(), HoldAction()->text(), Action(3)->text()};
  EXPECT_EQ(texts, (QStringList{"显示窗口", "暂停全部监视", "退出"}));

  Action(0)->trigger();
  EXPECT_EQ(shown_, 1);

  // Held at once, before the engine's states show it.
  HoldAction()->trigger();
  EXPECT_EQ(held_, std::vector<bool>{true});
  EXPECT_EQ(HoldAction()->text(), "继续全部监视");
  EXPECT_EQ(tray_.light(), TrayLight::Amber);
  tray_.Refresh();  // the states a second old: still watching
  EXPECT_EQ(HoldAction()->text(), "继续全部监视");
  EXPECT_EQ(tray_.light(), TrayLight::Amber);
  states_ = WithConditions({WatchCondition::Held});
  states_.held = true;
  tray_.Refresh();

  // Resumed at once, though the states still say held.
  HoldAction()->trigger();
  EXPECT_EQ(held_, (std::vector<bool>{true, false}));
  EXPECT_EQ(HoldAction()->text(), "暂停全部监视");
  EXPECT_EQ(tray_.light(), TrayLight::Green);
  tray_.Refresh();
  EXPECT_EQ(tray_.light(), TrayLight::Green);

  Action(3)->trigger();
  EXPECT_EQ(quit_, 1);
}

TEST_F(TrayIconTest, AHoldSomeoneElseMadeShowsOnceTheStatesSayIt) {
  states_.held = true;
  tray_.Refresh();
  EXPECT_EQ(HoldAction()->text(), "继续全部监视");
  EXPECT_EQ(tray_.light(), TrayLight::Amber);

  // The menu resumes, but the engine stays held (someone held it again): after a few
  // refreshes the states are believed.
  HoldAction()->trigger();
  for (int i = 0; i < 5; ++i) tray_.Refresh();
  EXPECT_EQ(HoldAction()->text(), "继续全部监视");
  EXPECT_EQ(tray_.light(), TrayLight::Amber);
}

}  // namespace
}  // namespace vantrel

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
