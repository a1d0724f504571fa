/*
 * Builds the "提醒" group of two check boxes and a volume slider with its percentage label, fills
 * them from the settings file, and writes the whole Settings back through WriteSettings after each
 * toggle or slider release. showSettings puts values into the controls with their signals blocked,
 * so filling them never causes a save. Each handler updates settings_ first and then calls save,
 * which reports the outcome through `said`. A read problem is said from the event loop rather than
 * from the constructor.
 */
#include "app/ui/settings_box.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>

#include "app/ui/spoken_label.h"

namespace vantrel {

SettingsBox::SettingsBox(std::filesystem::path file, QWidget* parent)
    : QGroupBox(QStringLiteral("提醒"), parent), file_(std::move(file)) {
  setObjectName(QStringLiteral("提醒"));
  setAccessibleName(QStringLiteral("提醒设置"));
  notifications_ = new QCheckBox(QStringLiteral("桌面通知"), this);
  notifications_->setObjectName(QStringLiteral("桌面通知"));
  notifications_->setAccessibleName(QStringLiteral("桌面通知"));
  tone_ = new QCheckBox(QStringLiteral("提示音"), this);
  tone_->setObjectName(QStringLiteral("提示音"));
  tone_->setAccessibleName(QStringLiteral("提示音"));
  auto* volumeLabel = new QLabel(QStringLiteral("音量"), this);
  volumeLabel->setAccessibleName(QStringLiteral("音量标签"));
  volume_ = new QSlider(Qt::Horizontal, this);
  volume_->setObjectName(QStringLiteral("音量"));
  volume_->setAccessibleName(QStringLiteral("音量"));
  volume_->setRange(0, 100);
  volume_->setPageStep(10);
  volume_->setTracking(false);  // written when let go, not at every step of a drag
  volume_->setMinimumWidth(120);
  volumeLabel->setBuddy(volume_);
  volumeText_ = new QLabel(this);
  volumeText_->setObjectName(QStringLiteral("音量数值"));
  volumeText_->setAccessibleName(QStringLiteral("音量数值"));
  volumeText_->setMinimumWidth(40);

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(notifications_);
  layout->addWidget(tone_);
  layout->addSpacing(12);
  layout->addWidget(volumeLabel);
  layout->addWidget(volume_, 1);
  layout->addWidget(volumeText_);

  // With an empty path nothing is read: a default SettingsReading gives the default Settings and
  // an empty problem, so nothing is said at start.
  const SettingsReading reading = file_.empty() ? SettingsReading{} : ReadSettings(file_);
  // Runs before the handlers below are connected, and with signals blocked as well, so opening the
  // box never writes the file.
  showSettings(reading.settings);

  connect(notifications_, &QCheckBox::toggled, this, [this](bool on) {
    settings_.notifications = on;
    save();
  });
  connect(tone_, &QCheckBox::toggled, this, [this](bool on) {
    settings_.tone = on;
    // The slider is usable only while the tone is on; showSettings keeps the same rule when
    // filling the controls.
    volume_->setEnabled(on);
    save();
  });
  // With tracking off, valueChanged comes only on release, so this keeps the shown percentage live
  // during a drag without saving.
  connect(volume_, &QSlider::sliderMoved, this, [this](int value) {
    SetSpokenText(volumeText_, QStringLiteral("音量数值"), QStringLiteral("%1%").arg(value));
  });
  connect(volume_, &QSlider::valueChanged, this, [this](int value) {
    SetSpokenText(volumeText_, QStringLiteral("音量数值"), QStringLiteral("%1%").arg(value));
    settings_.toneVolume = value;
    save();
  });

  if (!reading.problem.empty()) {
    // Said once the window has connected to `said`.
    QTimer::singleShot(0, this, [this, words = QString::fromStdString(reading.problem)] {
      emit said(QStringLiteral("设置文件有误，显示的是默认值：") + words, true);
    });
  }
}

void SettingsBox::showSettings(const Settings& settings) {
  settings_ = settings;
  // The blockers last until the function returns, so setChecked and setValue emit no toggled or
  // valueChanged and save is not reached; settings_ is assigned first so it matches the controls.
  const QSignalBlocker blockNotifications(notifications_);
  const QSignalBlocker blockTone(tone_);
  const QSignalBlocker blockVolume(volume_);
  notifications_->setChecked(settings.notifications);
  tone_->setChecked(settings.tone);
  volume_->setValue(settings.toneVolume);
  volume_->setEnabled(settings.tone);
  SetSpokenText(volumeText_, QStringLiteral("音量数值"),
                QStringLiteral("%1%").arg(settings.toneVolume));
}

void SettingsBox::save() {
  // Without a file, each change still updates settings_ in memory, but every one is reported as a
  // failure.
  if (file_.empty()) {
    emit said(QStringLiteral("设置没有保存：HOME 和 XDG_CONFIG_HOME 都没有设置。"), true);
    return;
  }
  // WriteSettings returns an empty string on success, else the reason, which goes into the failure
  // sentence.
  const std::string failed = WriteSettings(file_, settings_);
  if (failed.empty()) {
    emit said(QStringLiteral("提醒设置已保存。"), false);
  } else {
    emit said(QStringLiteral("设置没有保存：") + QString::fromStdString(failed), true);
  }
}

}  // namespace vantrel
