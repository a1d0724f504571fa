#pragma once

// One running Vantrel per user session. The first start holds a lock on `vantrel.lock` and
// listens on the local socket `vantrel.socket`, both in $XDG_RUNTIME_DIR; a later start
// finds the lock held, connects to the socket, and the running one brings its window to
// the front and answers, so the later start can end at once. The kernel drops the lock
// of a process that ends in any way, so a socket left behind by one that crashed is
// taken over by the next start, and two starts at the same moment never both listen.
//
// With XDG_RUNTIME_DIR unset (or not an absolute path) the folder is /tmp/vantrel-UID,
// made for the user alone: used only when it is a folder of the user's that nobody else
// may enter, so another user cannot stand in for the running one.
//
// Claim runs on the main thread before Qt starts; the first instance's SingleInstance is
// then owned by main() and answers later starts on the user-interface thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantrel {

// The folder of the lock and the socket, or why there is none.
struct InstanceFolder {
  std::filesystem::path path;  // empty when none can be used
  std::string problem;         // one line when there is none
};

// From $XDG_RUNTIME_DIR (`runtimeDir`, may be null), else `fallbackParent`/vantrel-UID,
// made if missing.
InstanceFolder ChooseInstanceFolder(const char* runtimeDir,
                                    const std::filesystem::path& fallbackParent = "/tmp");

// How a start went.
enum class InstanceStart {
  First,         // no other runs: this one holds the lock and listens
  Shown,         // another runs and has shown its window: end with status 0
  NotAnswering,  // another holds the lock but did not answer in time
  Alone,         // the check could not be made (see the problem): run without it
};

struct InstanceClaim;

class SingleInstance {
 public:
  // How long a later start waits for the running one to answer.
  static constexpr std::chrono::milliseconds kAnswerWait{5000};

  // Becomes the first instance in `folder`, or asks the one running there to show its
  // window, waiting at most `answerWait` for it.
  static InstanceClaim ClaimIn(const std::filesystem::path& folder,
                               std::chrono::milliseconds answerWait = kAnswerWait);

  // The same in the folder that ChooseInstanceFolder(runtimeDir) gives.
  static InstanceClaim ClaimForSession(const char* runtimeDir);

  SingleInstance(SingleInstance&&) noexcept;
  SingleInstance& operator=(SingleInstance&&) noexcept;
  // Stops listening, removes the socket and lets go of the lock, in that order.
  ~SingleInstance();

  // From now on each later start runs `show` and is answered. Needs a running Qt event
  // loop on the calling thread (the user-interface thread); starts that came before wait
  // in the socket's queue until then.
  void Serve(std::function<void()> show);

  const std::filesystem::path& socketPath() const;

 private:
  struct State;
  explicit SingleInstance(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

struct InstanceClaim {
  InstanceStart start = InstanceStart::Alone;
  std::optional<SingleInstance> first;  // with InstanceStart::First
  std::string problem;                  // one line with NotAnswering and Alone
};

}  // namespace vantrel
