#pragma once

// The alert sound: `PlayAlert` and the hidden media player `媒体播放1` that plays it.

#include <memory>
#include <string>

#include "text/text.h"

namespace vantrel {

// File name of the alert that the watch cycle plays on a hit ("发现目标.mp3").
Text AlertFileName();

// The hidden media player of the main window: one GStreamer playbin (audio only). The
// program owns one (main() makes it before the watches start and ends it after they
// have stopped); `instance()` is one for callers without a player of their own, kept until
// the process ends. Any thread may call it: its commands are serialised by one mutex and
// take about a millisecond, since the sound plays on GStreamer's own threads. Once a
// sound has played to its end, the player rests (GStreamer's threads for it end), when
// a GLib main loop runs in the process (Qt's event loop is one).
//
// Without an audio server or sound card the sound goes nowhere, silently, and one line
// says so on standard error, once per process. Every other failure (no such file, a file
// that is empty or cannot be decoded) is silent: the bus drops every message.
class MediaPlayer {
 public:
  static MediaPlayer& instance();

  // Sets nothing up yet: Start, or the first command, does.
  MediaPlayer();
  ~MediaPlayer();

  // Sets GStreamer and the playbin up, once: on a machine where it has not run before,
  // GStreamer scans every plugin it has first. A command that comes meanwhile waits.
  void Start();
  MediaPlayer(const MediaPlayer&) = delete;
  MediaPlayer& operator=(const MediaPlayer&) = delete;

  // Stops and closes what was open, then opens the file at `path` (a file-system path,
  // UTF-8 or any other bytes the file system uses), ready to play from its start. True
  // when the file exists and can be read; whether it decodes shows only when it plays.
  bool OpenMedia(const std::string& path);

  // Plays the open file once without waiting for its end: -1 from the current position
  // (right after `OpenMedia`, the start), any other value from that position in
  // milliseconds. True when the play command was taken.
  bool PlayMedia(int position);

  // The loudness of every sound started from now on: 0.0 (silent) to 1.0 (as the file has
  // it, the start); values outside are taken as the nearer end. Never waits for the
  // player's set-up.
  void SetVolume(double volume);

  // What the player's GStreamer callbacks share with it.
  struct State;

 private:
  void StartLocked();
  std::shared_ptr<State> state_;  // shared with the rest scheduled after a sound's end
};

// The folder that holds the program file (from /proc/self/exe), without a trailing "/".
std::string ProgramDirectory();

// Where the sound file `fileName` is looked for: beside the program in `data/` (the
// build folder), else in the installed data folder `../share/vantrel/` relative to the
// program's folder. When neither holds a readable file, the first path, which then
// fails to open silently.
std::string AlertFilePath(const std::string& programDirectory, const Text& fileName);

// Plays the file at AlertFilePath(programDirectory, fileName) once, from its start, and
// returns at once while the sound plays on. Every failure is silent.
void PlayAlertFrom(const std::string& programDirectory, const Text& fileName);

// Plays the sound file `fileName` that belongs to the program (see AlertFilePath).
void PlayAlert(const Text& fileName);

// The same, on `player`.
void PlayAlertOn(MediaPlayer& player, const Text& fileName);

}  // namespace vantrel
