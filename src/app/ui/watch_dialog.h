#pragma once

// The dialog in which the player adds a watch or edits one: category, suffix, limit, the
// currency (optional) and the search query, pasted as the trade site's search sends it.
// "保存" checks every field (CheckWatchDraft) and says beside each one what is wrong with
// it, in plain words; a label it had to mend (control characters dropped, cut short, a
// character the program cannot show) is shown mended, with a word on what changed, for
// the player to look at before saving again. A good watch goes to the saver; when that
// fails the dialog stays open with what was typed and says why. Owned by the watches
// window (its child, deleted when closed); user-interface thread only.

#include <array>
#include <functional>

#include <QDialog>
#include <QString>

#include "app/watches/watch_draft.h"
#include "app/watches/watch_file.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vantrel {

class WatchDialog : public QDialog {
  Q_OBJECT

 public:
  // Saves the watch; returns empty when it was saved, else why not, in a sentence.
  using Saver = std::function<QString(const WatchFileEntry& watch)>;

  WatchDialog(const QString& title, QWidget* parent);

  // What "保存" hands a good watch to.
  void setSaver(Saver saver) { saver_ = std::move(saver); }

  // Fills the fields from a watch, to edit it.
  void setWatch(const WatchFileEntry& watch);

  // "保存": checks the fields and saves a good watch.
  void trySave();

 private:
  enum Field { kCategory, kSuffix, kLimit, kCurrency, kQuery, kFieldCount };

  static QString FieldName(Field field);
  WatchDraft draft() const;
  void say(Field field, const QString& words);

  Saver saver_;
  QLineEdit* category_ = nullptr;
  QLineEdit* suffix_ = nullptr;
  QLineEdit* limit_ = nullptr;
  QLineEdit* currency_ = nullptr;
  QPlainTextEdit* query_ = nullptr;
  std::array<QWidget*, kFieldCount> fields_{};  // the five above, in Field order
  std::array<QLabel*, kFieldCount> notes_{};
  QLabel* outcome_ = nullptr;
  QPushButton* save_ = nullptr;
};

// The words for a field the draft check refused, as the dialog shows them beside it.
QString DraftFaultWords(DraftFault fault, int line = 0, int column = 0, int maxCharacters = 0);

// What mending a typed label changes, in a few words ("去掉了控制字符"); empty when the
// label is kept as typed.
QString LabelMendWords(const QString& typed);

}  // namespace vantrel
