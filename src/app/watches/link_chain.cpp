/*
 * Walks a chain of symbolic links one read at a time, recording each path, and stops at the first
 * path that is no link or after kMaxLinksFollowed links.
 */
#include "app/watches/link_chain.h"

#include <filesystem>
#include <system_error>

namespace vantrel {

LinkChain FollowLinks(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path current = fs::absolute(path, error);
  if (error) current = path;
  LinkChain chain;
  chain.paths.push_back(current.string());
  for (int links = 0;; ++links) {
    const fs::path target = fs::read_symlink(current, error);
    if (error) return chain;  // no link (or not there): the end of the chain
    // Checked after a successful read: a chain of 40 links ends normally, and a 41st link sets
    // loops with 41 paths recorded.
    if (links == kMaxLinksFollowed) {
      chain.loops = true;
      return chain;
    }
    current = target.is_absolute() ? target : current.parent_path() / target;
    chain.paths.push_back(current.string());
  }
}

}  // namespace vantrel
