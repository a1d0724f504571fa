#include "app/desktop/alert_sound.h"

#include <gst/gst.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "base/unique_handle.h"
#include "text/codepage.h"

namespace vantrel {

namespace {

using GstElementHandle = unique_handle<GstElement, gst_object_unref>;
using GstBusHandle = unique_handle<GstBus, gst_object_unref>;
using GlibString = unique_handle<gchar, g_free>;
using GlibError = unique_handle<GError, g_error_free>;

// playbin's "flags": audio only, so a file with pictures never opens a video window, and a
// volume of playbin's own where the audio sink has none (a sound server's sink has one:
// the stream's volume), so the volume always counts.
constexpr guint kPlayAudio = 0x2;
constexpr guint kSoftVolume = 0x10;

void ReportNoAudioOutput(const char* reason) {
  static std::atomic<bool> reported{false};
  if (!reported.exchange(true)) {
    std::fprintf(stderr, "vantrel: %s; alerts are silent\n", reason);
  }
}

}  // namespace

struct MediaPlayer::State {
  std::mutex mutex;
  GstElementHandle playbin;  // null when GStreamer or its playbin is missing
  bool open = false;
  std::atomic<bool> failed{false};  // set from GStreamer's threads on an error
  std::atomic<unsigned> plays{0};   // PlayMedia calls so far
  bool started = false;             // GStreamer and the playbin were set up (or failed)
  // playbin's "volume": 1.0 plays the file as it is. Set without the lock, taken by the
  // next sound.
  std::atomic<double> volume{1.0};
  std::weak_ptr<State> self;  // for the rest scheduled after a sound's end
};

namespace {

// A rest asked for when a sound ended, to run on the main loop's thread.
struct Rest {
  std::weak_ptr<MediaPlayer::State> state;
  unsigned plays;  // the plays when the sound ended: a later play cancels the rest
};

// Stops the playbin that played a sound to its end (READY keeps the file and the audio
// output but ends the streaming threads), unless a sound has started since.
gboolean RestAfterSound(gpointer data) noexcept {
  const std::unique_ptr<Rest> rest(static_cast<Rest*>(data));
  if (const std::shared_ptr<MediaPlayer::State> state = rest->state.lock()) {
    std::lock_guard lock(state->mutex);
    if (state->playbin && state->plays.load() == rest->plays) {
      gst_element_set_state(state->playbin.get(), GST_STATE_READY);
    }
  }
  return G_SOURCE_REMOVE;
}

// Nobody runs a bus watch for the player, so every message is dropped where it is posted
// instead of piling up on the bus. An error (a file that cannot be decoded) is noted
// first: it leaves the playbin unable to play again until it is reset to NULL. The end of
// a sound asks the main loop for a rest: the streaming thread that posts it may not
// change the playbin's state itself. A sync handler that drops a message owns it and must
// release it: each message holds its source element, so a kept one would keep a whole
// decoding chain (about 80 KB an alert) alive.
GstBusSyncReply DropMessage(GstBus*, GstMessage* message, gpointer data) noexcept {
  auto* state = static_cast<MediaPlayer::State*>(data);
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) state->failed.store(true);
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS &&
      GST_MESSAGE_SRC(message) == GST_OBJECT(state->playbin.get())) {
    g_idle_add(RestAfterSound, new Rest{state->self, state->plays.load()});
  }
  gst_message_unref(message);
  return GST_BUS_DROP;
}

const char* FactoryName(GstElement* element) {
  GstElementFactory* factory = gst_element_get_factory(element);
  return factory ? GST_OBJECT_NAME(factory) : "";
}

// The automatic audio sink falls back to a sink that discards the sound when neither a
// sound server nor a sound card answers: that is the one failure worth a line.
void OnElementAdded(GstBin*, GstBin* parent, GstElement* element, gpointer) noexcept {
  if (g_str_equal(FactoryName(element), "fakesink") &&
      g_str_equal(FactoryName(GST_ELEMENT(parent)), "autoaudiosink")) {
    ReportNoAudioOutput("no audio output (no sound server or sound card)");
  }
}

bool IsReadableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), R_OK) == 0;
}

}  // namespace

MediaPlayer& MediaPlayer::instance() {
  // Never destroyed: watch threads may still call it while the process exits.
  static MediaPlayer* const player = new MediaPlayer;
  return *player;
}

MediaPlayer::MediaPlayer() : state_(std::make_shared<State>()) { state_->self = state_; }

void MediaPlayer::Start() {
  std::lock_guard lock(state_->mutex);
  StartLocked();
}

void MediaPlayer::StartLocked() {
  if (state_->started) return;
  state_->started = true;
  GError* rawError = nullptr;
  if (!gst_init_check(nullptr, nullptr, &rawError)) {
    GlibError error(rawError);
    ReportNoAudioOutput("GStreamer cannot start");
    return;
  }
  GstElement* playbin = gst_element_factory_make("playbin", "alert-player");
  if (!playbin) {
    ReportNoAudioOutput("GStreamer has no playbin (gstreamer1.0-plugins-base)");
    return;
  }
  state_->playbin.reset(GST_ELEMENT(gst_object_ref_sink(playbin)));
  g_object_set(playbin, "flags", kPlayAudio | kSoftVolume, "volume", state_->volume.load(),
               nullptr);
  g_signal_connect(playbin, "deep-element-added", G_CALLBACK(OnElementAdded), nullptr);
  GstBusHandle bus(gst_element_get_bus(playbin));
  gst_bus_set_sync_handler(bus.get(), DropMessage, state_.get(), nullptr);
}

MediaPlayer::~MediaPlayer() {
  std::lock_guard lock(state_->mutex);
  // The playbin ends its threads and lets go of the sound output before it goes.
  if (state_->playbin) gst_element_set_state(state_->playbin.get(), GST_STATE_NULL);
}

bool MediaPlayer::OpenMedia(const std::string& path) {
  std::lock_guard lock(state_->mutex);
  StartLocked();
  GstElement* playbin = state_->playbin.get();
  if (!playbin) return false;
  // READY stops the sound and closes the file, but keeps the audio output connected;
  // after an error only NULL makes the playbin usable again.
  bool failed = state_->failed.exchange(false);
  gst_element_set_state(playbin, failed ? GST_STATE_NULL : GST_STATE_READY);
  state_->open = false;
  if (!IsReadableFile(path)) return false;
  GError* rawError = nullptr;
  GlibString uri(gst_filename_to_uri(path.c_str(), &rawError));
  GlibError error(rawError);
  if (!uri) return false;
  g_object_set(playbin, "uri", uri.get(), nullptr);
  state_->open = true;
  return true;
}

bool MediaPlayer::PlayMedia(int position) {
  std::lock_guard lock(state_->mutex);
  StartLocked();
  GstElement* playbin = state_->playbin.get();
  if (!playbin || !state_->open) return false;
  if (position >= 0) {
    // A seek needs the file prerolled; wait for that, but never for long.
    if (gst_element_set_state(playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ||
        gst_element_get_state(playbin, nullptr, nullptr, GST_SECOND) != GST_STATE_CHANGE_SUCCESS ||
        !gst_element_seek_simple(playbin, GST_FORMAT_TIME,
                                 GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                 gint64(position) * GST_MSECOND)) {
      return false;
    }
  }
  state_->plays.fetch_add(1);
  // A sound server's sink takes the volume for its next stream only: each sound gets its own.
  g_object_set(playbin, "volume", state_->volume.load(), nullptr);
  return gst_element_set_state(playbin, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void MediaPlayer::SetVolume(double volume) {
  // NaN is no loudness at all: silent rather than whatever a comparison makes of it.
  volume = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
  // Not under the lock: the player may be setting GStreamer up meanwhile (its first start
  // scans every plugin), and the window's thread that calls this must not wait for it.
  // Every sound sets the volume on the playbin as it starts.
  state_->volume.store(volume);
}

std::string ProgramDirectory() {
  std::string path(4096, '\0');
  ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return ".";
  path.resize(static_cast<size_t>(length));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  path.resize(slash == 0 ? 1 : slash);
  return path;
}

std::string AlertFilePath(const std::string& programDirectory, const Text& fileName) {
  std::string folder = programDirectory;
  if (folder.empty() || folder.back() != '/') folder += '/';
  const std::string name = toUtf8(fileName);
  const std::string besideTheProgram = folder + "data/" + name;
  if (IsReadableFile(besideTheProgram)) return besideTheProgram;
  const std::string installed = folder + "../share/vantrel/" + name;
  if (IsReadableFile(installed)) return installed;
  return besideTheProgram;
}

void PlayAlertFrom(const std::string& programDirectory, const Text& fileName) {
  MediaPlayer& player = MediaPlayer::instance();
  player.OpenMedia(AlertFilePath(programDirectory, fileName));
  player.PlayMedia(-1);
}

void PlayAlertOn(MediaPlayer& player, const Text& fileName) {
  static const std::string directory = ProgramDirectory();
  player.OpenMedia(AlertFilePath(directory, fileName));
  player.PlayMedia(-1);
}

void PlayAlert(const Text& fileName) { PlayAlertOn(MediaPlayer::instance(), fileName); }

Text AlertFileName() { return "发现目标.mp3"_t; }

}  // namespace vantrel
