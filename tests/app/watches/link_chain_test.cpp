// Following the links from the watch file's path to the file at the end of the chain.

#include "app/watches/link_chain.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/child_process.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

TEST(LinkChain, FollowsEachLinkFromItsOwnFolder) {
  testing::TempFolder folder;
  const std::string root = folder.path();
  fs::create_directories(root + "/a/b");
  fs::create_symlink("b/real.json", root + "/a/relative.json");  // from a/, not from the cwd
  fs::create_symlink(root + "/a/relative.json", root + "/absolute.json");
  fs::create_symlink("gone/x.json", root + "/dangling.json");
  fs::create_symlink("loop2", root + "/loop1");
  fs::create_symlink("loop1", root + "/loop2");

  struct Case {
    std::string path;
    std::vector<std::string> chain;
    bool loops;
  };
  const Case cases[] = {
      {root + "/plain.json", {root + "/plain.json"}, false},
      {root + "/absolute.json",
       {root + "/absolute.json", root + "/a/relative.json", root + "/a/b/real.json"},
       false},
      {root + "/dangling.json", {root + "/dangling.json", root + "/gone/x.json"}, false},
  };
  for (const Case& c : cases) {
    const LinkChain chain = FollowLinks(c.path);
    EXPECT_EQ(chain.paths, c.chain) << c.path;
    EXPECT_EQ(chain.loops, c.loops) << c.path;
  }

  const LinkChain loop = FollowLinks(root + "/loop1");
  EXPECT_TRUE(loop.loops);
  EXPECT_EQ(loop.paths.size(), static_cast<std::size_t>(kMaxLinksFollowed) + 1);

  // A relative path starts from the current folder.
  const fs::path before = fs::current_path();
  fs::current_path(root);
  const LinkChain relative = FollowLinks("absolute.json");
  fs::current_path(before);
  EXPECT_EQ(relative.file(), root + "/a/b/real.json");
}

}  // namespace
}  // namespace vantrel
