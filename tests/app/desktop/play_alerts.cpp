// Plays the alert as the watch cycle does, for tests that need it in a process of its
// own (with no audio server, say): "play_alerts FOLDER COUNT GAP_MS" plays COUNT alerts
// of the tone found for a program in FOLDER, GAP_MS milliseconds apart, then waits as
// long again so the last one can end.

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/desktop/alert_sound.h"

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: play_alerts FOLDER COUNT GAP_MS\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int count = std::stoi(argv[2]);
  const std::chrono::milliseconds gap(std::stoi(argv[3]));
  for (int i = 0; i < count; ++i) {
    vantrel::PlayAlertFrom(folder, vantrel::AlertFileName());
    std::this_thread::sleep_for(gap);
  }
  return 0;
}
