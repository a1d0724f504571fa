#pragma once

// "提醒": the player's settings as the watches window shows them: desktop notifications on
// or off, the alert tone on or off, and its volume. Each change is written at once with
// WriteSettings (the volume when the slider is let go), and `said` tells whether it was
// kept; a file that cannot be read is said too. Owned by the watches window (its child);
// user-interface thread only.

#include <filesystem>

#include <QGroupBox>

#include "app/desktop/settings.h"

class QCheckBox;
class QLabel;
class QSlider;

namespace vantrel {

class SettingsBox : public QGroupBox {
  Q_OBJECT

 public:
  // Reads the settings from `file` (empty: nowhere; the defaults are shown and changes
  // cannot be kept).
  SettingsBox(std::filesystem::path file, QWidget* parent);

  const Settings& settings() const { return settings_; }

 signals:
  // A sentence saying that the settings were kept, or why they could not be read or kept.
  void said(const QString& words, bool failure);

 private:
  void showSettings(const Settings& settings);
  void save();

  std::filesystem::path file_;
  Settings settings_;
  QCheckBox* notifications_ = nullptr;
  QCheckBox* tone_ = nullptr;
  QSlider* volume_ = nullptr;
  QLabel* volumeText_ = nullptr;
};

}  // namespace vantrel
