/*
 * Builds a form of five fields in Field order, each with a label and a red note beside it, and
 * turns "保存" into a check of the typed draft with CheckWatchDraft. trySave writes a note beside
 * every field, puts mended category and suffix text into their fields, moves the focus to the
 * first field with a note, and only then hands a good entry to the saver. The dialog closes only
 * when the saver returns empty; editing a field clears its note. DraftFaultWords and
 * LabelMendWords turn check results into the sentences shown.
 */
#include "app/ui/watch_dialog.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/qt_text.h"
#include "app/ui/spoken_label.h"
#include "app/watches/watch_text.h"
#include "text/cell_text.h"

namespace vantrel {
namespace {

constexpr int kNoteWidth = 240;

// C0 controls below 0x20, plus DEL and the C1 range 0x7F to 0x9F.
bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

// line and column are used only for kNotJson and maxCharacters only for kTooLong; the other faults
// ignore them, so callers may leave them at 0.
QString DraftFaultWords(DraftFault fault, int line, int column, int maxCharacters) {
  switch (fault) {
    case DraftFault::kNone:
      return {};
    case DraftFault::kEmpty:
      return QStringLiteral("不能为空");
    case DraftFault::kNotWholeNumber:
      return QStringLiteral("不是整数");
    case DraftFault::kBelowOne:
      return QStringLiteral("须是 1 到 2147483647 之间的整数");
    case DraftFault::kTooLarge:
      return QStringLiteral("太大了，最大 2147483647");
    case DraftFault::kNotJson:
      return QStringLiteral("不是有效的 JSON（第 %1 行第 %2 列）").arg(line).arg(column);
    case DraftFault::kNotObject:
      return QStringLiteral("须是一个 JSON 对象，以 { 开头");
    case DraftFault::kTooLong:
      return QStringLiteral("太长了，最多 %1 个字符").arg(maxCharacters);
    case DraftFault::kOutsideCodePage:
      return QStringLiteral("含有无法发送的字符（可写成 \\u 转义）");
    case DraftFault::kControlCharacter:
      return QStringLiteral("含有控制字符");
  }
  // Reached only for a DraftFault value outside the enum.
  return {};
}

// Works the mends out again from the typed text: control characters are dropped first, and only
// the kept text is tested against the code page and the length limit.
QString LabelMendWords(const QString& typed) {
  QString kept;
  bool controls = false;
  for (const char32_t c : typed.toUcs4()) {
    if (IsControl(c)) {
      controls = true;
    } else {
      kept += QString::fromUcs4(&c, 1);
    }
  }
  QStringList changes;
  if (controls) changes << QStringLiteral("去掉了控制字符");
  if (FirstCharacterOutsideCodePage(kept.toStdString())) {
    changes << QStringLiteral("无法显示的字符换成了 ?");
  }
  // Counts code points, so a character outside the basic plane counts once, not as two UTF-16
  // units.
  if (kept.toUcs4().size() > kMaxCellCharacters) {
    changes << QStringLiteral("截短到 %1 个字符").arg(kMaxCellCharacters);
  }
  if (changes.isEmpty()) return {};
  return QStringLiteral("已修正：") + changes.join(QStringLiteral("，")) +
         QStringLiteral("。请看一下再保存");
}

WatchDialog::WatchDialog(const QString& title, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("监视对话框"));
  setWindowTitle(title);
  setAccessibleName(title);
  // Closing it, by save or cancel, deletes the dialog.
  setAttribute(Qt::WA_DeleteOnClose);

  const auto line = [this](Field field, const QString& placeholder) {
    auto* edit = new QLineEdit(this);
    edit->setPlaceholderText(placeholder);
    // Each line edit is stored at its Field index, so the loop below names and places every field
    // by Field.
    fields_[field] = edit;
    return edit;
  };
  category_ = line(kCategory, QStringLiteral("命中行的第 1 列，例如 通货"));
  suffix_ = line(kSuffix, QStringLiteral("接在第 3 列数值后，例如 崇高"));
  limit_ = line(kLimit, QStringLiteral("价格变到低于此整数时提醒"));
  currency_ = line(kCurrency, QStringLiteral("可不填：任意货币"));
  query_ = new QPlainTextEdit(this);
  query_->setPlaceholderText(QStringLiteral("粘贴交易网站搜索发送的 JSON"));
  query_->setTabChangesFocus(true);
  query_->setMinimumHeight(140);
  fields_[kQuery] = query_;

  auto* grid = new QGridLayout;
  // Row i of the grid is Field i: label, field, note; the note's fixed width makes long words wrap
  // instead of widening the column.
  for (int i = 0; i < kFieldCount; ++i) {
    const QString name = FieldName(static_cast<Field>(i));
    QWidget* field = fields_[static_cast<std::size_t>(i)];
    field->setObjectName(name);
    field->setAccessibleName(name);
    auto* label = new QLabel(name + QStringLiteral("："), this);
    label->setAccessibleName(name + QStringLiteral("标签"));
    label->setBuddy(field);
    auto* note = new QLabel(this);
    note->setObjectName(name + QStringLiteral("说明"));
    note->setAccessibleName(name + QStringLiteral("说明"));
    note->setWordWrap(true);
    note->setFixedWidth(kNoteWidth);
    note->setStyleSheet(QStringLiteral("color: #c62828;"));
    notes_[static_cast<std::size_t>(i)] = note;
    grid->addWidget(label, i, 0, Qt::AlignTop);
    grid->addWidget(field, i, 1);
    grid->addWidget(note, i, 2, Qt::AlignTop);
  }
  grid->setColumnStretch(1, 1);
  // The query row takes any extra height.
  grid->setRowStretch(kQuery, 1);

  outcome_ = new QLabel(this);
  outcome_->setObjectName(QStringLiteral("保存结果"));
  outcome_->setAccessibleName(QStringLiteral("保存结果"));
  outcome_->setWordWrap(true);
  outcome_->setStyleSheet(QStringLiteral("color: #c62828;"));

  auto* buttons = new QDialogButtonBox(this);
  buttons->setAccessibleName(QStringLiteral("对话框按钮"));
  save_ = buttons->addButton(QStringLiteral("保存"), QDialogButtonBox::AcceptRole);
  save_->setObjectName(QStringLiteral("保存"));
  save_->setAccessibleName(QStringLiteral("保存"));
  QPushButton* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("取消"));
  cancel->setAccessibleName(QStringLiteral("取消"));
  // accepted goes to trySave, not to accept, so the dialog stays open until the check and the
  // saver both succeed.
  connect(buttons, &QDialogButtonBox::accepted, this, &WatchDialog::trySave);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // A field's word goes when the player changes the field.
  for (QLineEdit* edit : {category_, suffix_, limit_, currency_}) {
    // The Field of this edit is its position in fields_.
    const auto field =
        static_cast<Field>(std::find(fields_.begin(), fields_.end(), edit) - fields_.begin());
    // textEdited comes only from typing, not from setText, so the mended text trySave puts in
    // keeps its note.
    connect(edit, &QLineEdit::textEdited, this, [this, field] { say(field, {}); });
  }
  connect(query_, &QPlainTextEdit::textChanged, this, [this] {
    // QPlainTextEdit has only textChanged, which setPlainText also fires; the focus test clears
    // the note only while the player types there.
    if (query_->hasFocus()) say(kQuery, {});
  });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(outcome_);
  layout->addWidget(buttons);
  resize(760, 420);
}

QString WatchDialog::FieldName(Field field) {
  // In Field order; each name is also the field's object and accessible name and the start of its
  // note's name.
  static constexpr std::array<const char*, kFieldCount> kNames{"类别", "后缀", "限价", "货币",
                                                               "查询"};
  return QString::fromUtf8(kNames[static_cast<std::size_t>(field)]);
}

void WatchDialog::setWatch(const WatchFileEntry& watch) {
  category_->setText(toQString(watch.categoryLabel));
  suffix_->setText(toQString(watch.valueSuffix));
  limit_->setText(QString::number(watch.priceLimit));
  currency_->setText(toQString(watch.currency));
  query_->setPlainText(toQString(watch.queryBody));
}

WatchDraft WatchDialog::draft() const {
  // Follows WatchDraft's member order, with currency last, unlike Field order.
  return {category_->text().toStdString(), suffix_->text().toStdString(),
          limit_->text().toStdString(), query_->toPlainText().toStdString(),
          currency_->text().toStdString()};
}

void WatchDialog::say(Field field, const QString& words) {
  // The note's accessible name becomes "NAME说明：words", or the bare name when words are empty.
  SetSpokenText(notes_[field], FieldName(field) + QStringLiteral("说明"), words);
  // A screen reader reads the field's word with the field.
  fields_[field]->setAccessibleDescription(words);
}

void WatchDialog::trySave() {
  const WatchDraftCheck check = CheckWatchDraft(draft());
  bool good = true;

  // Labels are mended, never refused: the player sees the mended text first.
  const std::array<std::pair<Field, const DraftField<Text>*>, 2> labels{
      {{kCategory, &check.category}, {kSuffix, &check.suffix}}};
  for (const auto& [field, value] : labels) {
    auto* edit = static_cast<QLineEdit*>(fields_[field]);
    const QString mended = toQString(*value->value);
    QString words;
    // When the check changed a label, the field gets the mended text and a note and this press
    // saves nothing; pressing again with the mended text passes this test.
    if (mended != edit->text()) {
      words = LabelMendWords(edit->text());
      // A general sentence when LabelMendWords names no change of its own.
      if (words.isEmpty()) words = QStringLiteral("已修正。请看一下再保存");
      edit->setText(mended);
      // Puts the cursor at the start so the beginning of a long mended label is in view.
      edit->setCursorPosition(0);
      good = false;
    }
    // Called for unchanged labels too, which clears a note left by an earlier press.
    say(field, words);
  }
  say(kLimit, DraftFaultWords(check.limit.fault));
  say(kCurrency, DraftFaultWords(check.currency.fault, 0, 0, kMaxCurrencyCharacters));
  say(kQuery, DraftFaultWords(check.query.fault, check.query.line, check.query.column,
                              kMaxDraftQueryCharacters));
  // The first field with a word beside it takes the focus.
  for (int i = 0; i < kFieldCount; ++i) {
    // Fields are tried in Field order, so the topmost noted field gets the focus.
    if (!notes_[static_cast<std::size_t>(i)]->text().isEmpty()) {
      fields_[static_cast<std::size_t>(i)]->setFocus();
      break;
    }
  }
  const std::optional<WatchFileEntry> watch = check.entry();
  // Nothing goes to the saver when a label was mended or entry() gives nullopt for a refused
  // field.
  if (!good || !watch) {
    SetSpokenText(outcome_, QStringLiteral("保存结果"),
                  QStringLiteral("未保存：请看各栏旁的说明。"));
    return;
  }
  // With no saver set, failed is empty and the dialog is accepted without the watch going
  // anywhere.
  const QString failed = saver_ ? saver_(*watch) : QString();
  // Shows the saver's reason, or clears an older outcome before accepting.
  SetSpokenText(outcome_, QStringLiteral("保存结果"), failed);
  if (failed.isEmpty()) accept();
}

}  // namespace vantrel
