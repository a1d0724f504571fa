// Plays the alert as the watch cycle does on a hit: from a thread of its own that ends
// while the sound plays. "alert_play N": N alerts, a second apart. The player is made at
// start, as the program makes it at start-up. Prints how long each call took, then stays
// alive 1.5 s so that the last sound can end.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/desktop/alert_sound.h"

int main(int argc, char* argv[]) {
  using namespace std::chrono;
  int alerts = argc > 1 ? std::atoi(argv[1]) : 1;
  vantrel::MediaPlayer::instance();
  for (int i = 0; i < alerts; ++i) {
    if (i > 0) std::this_thread::sleep_for(1s);
    std::thread watch([] {
      auto start = steady_clock::now();
      vantrel::PlayAlert(vantrel::AlertFileName());
      auto took = duration_cast<microseconds>(steady_clock::now() - start).count();
      std::printf("alert returned after %lld us\n", static_cast<long long>(took));
      std::fflush(stdout);
    });
    watch.join();
  }
  std::this_thread::sleep_for(1500ms);
  return 0;
}
