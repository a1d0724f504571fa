// One instance per session, in one process: the first claim listens, a later claim has it
// show its window and learns so, a socket left by an ended instance is taken over, a
// running one that never answers is given up on within the wait passed in, and the
// fall-back folder is used only when it is the user's alone.

#include "app/desktop/single_instance.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QtCore/qtestsupport_core.h>
#include <QCoreApplication>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>

#include "base/file_descriptor.h"
#include "support/child_process.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;

// Claims in `folder` on a thread of its own while this thread runs the event loop (where
// the first instance answers), and waits for the claim's end.
InstanceClaim ClaimBeside(const std::filesystem::path& folder,
                          std::chrono::milliseconds wait = SingleInstance::kAnswerWait) {
  std::future<InstanceClaim> claim =
      std::async(std::launch::async, [&] { return SingleInstance::ClaimIn(folder, wait); });
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return claim.wait_for(0s) == std::future_status::ready; }, 20000));
  return claim.get();
}

TEST(SingleInstance, ALaterStartHasTheFirstShowItsWindow) {
  TempFolder folder;
  InstanceClaim first = SingleInstance::ClaimIn(folder.path());
  ASSERT_EQ(first.start, InstanceStart::First) << first.problem;
  ASSERT_TRUE(first.first);
  EXPECT_EQ(first.first->socketPath(), std::filesystem::path(folder.path()) / "vantrel.socket");
  int shown = 0;
  first.first->Serve([&] { ++shown; });

  for (int start = 1; start <= 2; ++start) {
    const InstanceClaim later = ClaimBeside(folder.path());
    EXPECT_EQ(later.start, InstanceStart::Shown) << later.problem;
    EXPECT_FALSE(later.first);
    EXPECT_EQ(later.problem, "");
    EXPECT_EQ(shown, start);
  }

  // Once the first has ended, the next start is the first again.
  first.first.reset();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder.path()) / "vantrel.socket"));
  const InstanceClaim next = SingleInstance::ClaimIn(folder.path());
  EXPECT_EQ(next.start, InstanceStart::First) << next.problem;
}

TEST(SingleInstance, StartsWaitingBeforeTheFirstServesAreShownOnceItDoes) {
  TempFolder folder;
  InstanceClaim first = SingleInstance::ClaimIn(folder.path());
  ASSERT_EQ(first.start, InstanceStart::First) << first.problem;
  std::future<InstanceClaim> later =
      std::async(std::launch::async, [&] { return SingleInstance::ClaimIn(folder.path()); });
  // The later start waits: the first is still setting up (no event loop serves it).
  EXPECT_EQ(later.wait_for(200ms), std::future_status::timeout);
  int shown = 0;
  first.first->Serve([&] { ++shown; });
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return later.wait_for(0s) == std::future_status::ready; }, 20000));
  EXPECT_EQ(later.get().start, InstanceStart::Shown);
  EXPECT_EQ(shown, 1);
}

TEST(SingleInstance, ASocketLeftBehindIsTakenOver) {
  TempFolder folder;
  const std::filesystem::path socketPath = std::filesystem::path(folder.path()) / "vantrel.socket";
  {
    // What an instance that crashed leaves: a socket file nobody listens on, and the lock
    // file unlocked.
    FileDescriptor left(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(left.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::ofstream(std::filesystem::path(folder.path()) / "vantrel.lock") << "";
  }
  ASSERT_TRUE(std::filesystem::exists(socketPath));

  InstanceClaim first = SingleInstance::ClaimIn(folder.path());
  ASSERT_EQ(first.start, InstanceStart::First) << first.problem;
  int shown = 0;
  first.first->Serve([&] { ++shown; });
  EXPECT_EQ(ClaimBeside(folder.path()).start, InstanceStart::Shown);
  EXPECT_EQ(shown, 1);
}

TEST(SingleInstance, AFirstThatNeverAnswersIsGivenUpOnWithinTheWait) {
  TempFolder folder;
  InstanceClaim first = SingleInstance::ClaimIn(folder.path());
  ASSERT_EQ(first.start, InstanceStart::First);
  // Never served: it holds the lock and its socket takes connections, but nothing answers.
  const InstanceClaim later = SingleInstance::ClaimIn(folder.path(), 300ms);
  EXPECT_EQ(later.start, InstanceStart::NotAnswering);
  EXPECT_EQ(later.problem, "another Vantrel runs (it holds " + folder.path() +
                               "/vantrel.lock) but did not answer on " + folder.path() +
                               "/vantrel.socket");

  // The same when its socket is gone (removed by hand, say) while it holds the lock.
  std::filesystem::remove(std::filesystem::path(folder.path()) / "vantrel.socket");
  EXPECT_EQ(SingleInstance::ClaimIn(folder.path(), 300ms).start, InstanceStart::NotAnswering);
}

TEST(SingleInstance, AFolderThatCannotHoldItRunsAlone) {
  TempFolder folder;
  const InstanceClaim missing =
      SingleInstance::ClaimIn(std::filesystem::path(folder.path()) / "no");
  EXPECT_EQ(missing.start, InstanceStart::Alone);
  EXPECT_NE(missing.problem.find("cannot open"), std::string::npos) << missing.problem;
  EXPECT_NE(missing.problem.find("a second start will not find this one"), std::string::npos);

  const std::filesystem::path deep = std::filesystem::path(folder.path()) / std::string(120, 'd');
  std::filesystem::create_directories(deep);
  const InstanceClaim tooLong = SingleInstance::ClaimIn(deep);
  EXPECT_EQ(tooLong.start, InstanceStart::Alone);
  EXPECT_NE(tooLong.problem.find("the path is too long"), std::string::npos) << tooLong.problem;
}

TEST(InstanceFolder, TheRuntimeFolderElseOneOfTheUsersOwnUnderTheFallBack) {
  EXPECT_EQ(ChooseInstanceFolder("/run/user/1000").path, "/run/user/1000");

  TempFolder parent;
  const std::filesystem::path own =
      std::filesystem::path(parent.path()) / ("vantrel-" + std::to_string(::getuid()));
  for (const char* unset : {static_cast<const char*>(nullptr), "", "relative/run"}) {
    SCOPED_TRACE(unset ? unset : "(unset)");
    const InstanceFolder chosen = ChooseInstanceFolder(unset, parent.path());
    EXPECT_EQ(chosen.path, own);
    EXPECT_EQ(chosen.problem, "");
    struct stat info {};
    ASSERT_EQ(::lstat(own.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }

  // One that others may enter, or a link to somewhere else, is not used.
  ASSERT_EQ(::chmod(own.c_str(), 0755), 0);
  InstanceFolder refused = ChooseInstanceFolder(nullptr, parent.path());
  EXPECT_EQ(refused.path, "");
  EXPECT_EQ(refused.problem, own.string() +
                                 " is not a folder of this user's alone; a second start will "
                                 "not find this one");
  std::filesystem::remove(own);
  const std::filesystem::path elsewhere = std::filesystem::path(parent.path()) / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  ::chmod(elsewhere.c_str(), 0700);
  std::filesystem::create_directory_symlink(elsewhere, own);
  refused = ChooseInstanceFolder(nullptr, parent.path());
  EXPECT_EQ(refused.path, "");
  EXPECT_NE(refused.problem, "");
}

}  // namespace
}  // namespace vantrel

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
