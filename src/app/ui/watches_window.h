#pragma once

// "监视列表": every watch of the watch file, disabled ones too, one row each with its
// number, category, suffix, limit, currency, whether it is enabled, its state, its last
// check and price and its next check. The player adds (a pasted search query in a
// dialog), edits, enables, disables, removes and reorders watches here, each change saved
// to the watch file at once through the WatchFileEditor; pauses and resumes all watching;
// opens a watch's price chart; and changes the alert settings. A change that meets a file
// changed on disk shows that file and asks before making the change to it; a failed write
// is said in the window's message line.
//
// The rows are refreshed once a second while the window is shown (its timer stops when
// it is hidden, so a closed window costs nothing) and at once after each change. Owned by
// its opener, as a window of its own; user-interface thread only.

#include <filesystem>
#include <functional>
#include <optional>

#include <QWidget>

#include "app/engine/watch_state.h"
#include "app/ui/watch_change.h"
#include "app/watches/watch_file.h"
#include "text/text.h"

class QLabel;
class QPushButton;
class QTableView;
class QTimer;

namespace vantrel {

class SettingsBox;
class WatchFileEditor;
class WatchRowsModel;

class WatchesWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRefreshMs = 1000;

  struct Services {
    // The watch engine's states as last published (asking for fresh ones).
    std::function<EngineStates()> states;
    // Holds all watching, or lets it go on.
    std::function<void(bool held)> setHeld;
    // Opens the price chart of the watch searching with `watchKey`.
    std::function<void(const Text& watchKey)> openChart;
    // Where the alert settings are kept; empty: nowhere.
    std::filesystem::path settingsFile;
  };

  WatchesWindow(WatchFileEditor& editor, Services services, QWidget* parent);
  ~WatchesWindow() override;

  // Shows the watches as the file now gives them, with the states last read.
  void refreshRows();

  // The actions, as the buttons run them, on the selected row.
  void addWatch();
  void editWatch();
  void setWatchEnabled(bool enabled);
  void removeWatch();
  void moveWatch(bool up);
  void openChart();
  void toggleHeld();

  // The selected row, -1 for none; selecting a row that does not exist selects none.
  int selectedRow() const;
  void selectRow(int row);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // Saves the change to the file as the player saw it at `seen`, asking `asker` first
  // when the file changed on disk meanwhile. Returns why it was not saved; empty when it
  // was saved, or when the player chose to drop it.
  QString save(const WatchChange& change, WatchFileSnapshot seen, QWidget* asker);
  bool askToChangeTheNewFile(const WatchChange& change, QWidget* asker);
  // A change of the selected row, as the player sees it.
  std::optional<WatchChange> changeOfSelected(WatchChange::Kind kind) const;
  void showStates(const EngineStates& states);
  void updateButtons();
  void say(const QString& words, bool failure);

  WatchFileEditor& editor_;
  Services services_;
  WatchFile shownFile_;
  WatchFileSnapshot shownSnapshot_;
  EngineStates states_;
  std::optional<bool> heldAsked_;  // until the engine says it holds (or not)

  QLabel* fileLine_ = nullptr;
  QTableView* table_ = nullptr;
  WatchRowsModel* model_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* edit_ = nullptr;
  QPushButton* enable_ = nullptr;
  QPushButton* disable_ = nullptr;
  QPushButton* remove_ = nullptr;
  QPushButton* up_ = nullptr;
  QPushButton* down_ = nullptr;
  QPushButton* chart_ = nullptr;
  QPushButton* hold_ = nullptr;
  SettingsBox* settings_ = nullptr;
  QLabel* message_ = nullptr;
  QTimer* timer_ = nullptr;
};

}  // namespace vantrel
