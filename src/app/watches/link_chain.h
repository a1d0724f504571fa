#pragma once

// The chain of symbolic links from a path to the file it names, for a watch file kept
// elsewhere (a dotfiles folder, say) behind one link or several. The file changes when
// any link of the chain changes, so whoever follows the file follows every path of the
// chain, and whoever replaces the file replaces the file at its end, keeping the links.
// A free function, any thread.

#include <string>
#include <vector>

namespace vantrel {

// At most this many links are followed, as the system follows them.
inline constexpr int kMaxLinksFollowed = 40;

// `path` made absolute, then the target of each link in turn (a relative target taken
// from the folder of the link): the last path is the one that is no link, which may be
// missing. A chain that goes on past kMaxLinksFollowed links (a loop) ends there, and
// `loops` says so.
struct LinkChain {
  std::vector<std::string> paths;
  bool loops = false;
  const std::string& file() const { return paths.back(); }
};
LinkChain FollowLinks(const std::string& path);

}  // namespace vantrel
