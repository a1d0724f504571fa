// The main window with the hot-key thread, for end-to-end tests of the F1, F2 and F3
// keys: appends one row (cells "", argv[1], argv[2], "值", argv[3], a time) and prints
// "window <id>" once the window is shown, then "copy <bytes>" for every clipboard copy.

#include <QApplication>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/desktop/key_thread.h"
#include "app/ui/main_window.h"
#include "text/codepage.h"

namespace {

// Passes everything to the window and reports each copy on standard output.
class ReportingPort : public vantrel::WindowPort {
 public:
  explicit ReportingPort(vantrel::WindowPort& window) : window_(window) {}
  void appendRow(const vantrel::ListRow& row) override { window_.appendRow(row); }
  vantrel::Text editBoxText(int box) const override { return window_.editBoxText(box); }
  void setClipboardText(const vantrel::Text& text) override {
    window_.setClipboardText(text);
    std::printf("copy %d\n", text.size());
    std::fflush(stdout);
  }

 private:
  vantrel::WindowPort& window_;
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: hotkey_window CATEGORY ITEM NOTE\n");
    return 2;
  }
  vantrel::MainWindow window;
  ReportingPort port(window);
  std::optional<vantrel::KeyThread> keys;
  window.setHotkeyStarter([&port, &keys] { keys.emplace(port); });
  window.appendRow({vantrel::Text(), vantrel::fromUtf8(argv[1]), vantrel::fromUtf8(argv[2]),
                    vantrel::fromUtf8("值"), vantrel::fromUtf8(argv[3]),
                    vantrel::fromUtf8("2026-01-01 12:00:00")});
  window.show();
  QTimer::singleShot(200, [&window] {
    std::printf("window %llu\n", static_cast<unsigned long long>(window.winId()));
    std::fflush(stdout);
  });
  const int status = application.exec();
  keys.reset();
  return status;
}
