#pragma once

// Text crosses into Qt and back only here: Qt holds Unicode, the program code page 936.

#include <string_view>

#include <QByteArray>
#include <QString>

#include "text/codepage.h"
#include "text/text.h"

namespace vantrel {

inline QString toQString(const Text& text) { return QString::fromStdString(toUtf8(text)); }

inline Text fromQString(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return fromUtf8(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

}  // namespace vantrel
