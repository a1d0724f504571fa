// Plays the alert as the watch cycle does, in a process of its own, for tests that
// change its environment (no audio server, say) or measure what it costs:
//   play_alerts FOLDER COUNT GAP_MS
// plays COUNT alerts of the tone found for a program in FOLDER, GAP_MS milliseconds
// apart, then waits as long again so the last one can end. It prints the resident
// memory after the first 20 alerts (by then GStreamer has loaded what it needs) and
// after the last:
//   resident KB after 20: N
//   resident KB after COUNT: M

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "app/desktop/alert_sound.h"

namespace {

long ResidentKilobytes() {
  long pages = 0;
  long resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

constexpr int kWarmUp = 20;

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: play_alerts FOLDER COUNT GAP_MS\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int count = std::stoi(argv[2]);
  const std::chrono::milliseconds gap(std::stoi(argv[3]));
  for (int i = 1; i <= count; ++i) {
    vantrel::PlayAlertFrom(folder, vantrel::AlertFileName());
    std::this_thread::sleep_for(gap);
    if (i == kWarmUp || i == count)
      std::printf("resident KB after %d: %ld\n", i, ResidentKilobytes());
  }
  std::this_thread::sleep_for(gap);
  return 0;
}
