#include "http/curl_handles.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

namespace vantrel {
namespace {

std::atomic<bool> easyInitFails{false};
std::atomic<bool> sharingEnabled{true};

bool initialiseCurl() {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (!info || !info->protocols) return false;
  bool http = false;
  bool https = false;
  for (const char* const* protocol = info->protocols; *protocol; ++protocol) {
    if (std::strcmp(*protocol, "http") == 0) http = true;
    if (std::strcmp(*protocol, "https") == 0) https = true;
  }
  return http && https;
}

// One lock per kind of shared data, as libcurl asks of a share handle used by many threads.
class ShareLocks {
 public:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<ShareLocks*>(user)->at(data).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<ShareLocks*>(user)->at(data).unlock();
  }

 private:
  std::mutex& at(curl_lock_data data) {
    auto index = static_cast<std::size_t>(data);
    return mutexes_[index < mutexes_.size() ? index : 0];
  }
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

CURLSH* makeShare() {
  if (!curlAvailable()) return nullptr;
  CURLSH* share = curl_share_init();
  if (!share) return nullptr;
  auto* locks = new ShareLocks;  // lives as long as the share handle: for the whole run
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &ShareLocks::lock);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &ShareLocks::unlock);
  curl_share_setopt(share, CURLSHOPT_USERDATA, locks);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  return share;
}

}  // namespace

bool curlAvailable() {
  static const bool available = initialiseCurl();
  return available;
}

CurlEasy makeEasyHandle() {
  if (easyInitFails || !curlAvailable()) return nullptr;
  return CurlEasy(curl_easy_init());
}

CurlMulti makeMultiHandle() {
  if (!curlAvailable()) return nullptr;
  return CurlMulti(curl_multi_init());
}

CURLSH* sharedCaches() {
  if (!sharingEnabled) return nullptr;
  static CURLSH* const share = makeShare();
  return share;
}

void setSharedCachesEnabled(bool enabled) { sharingEnabled = enabled; }

void setCurlEasyInitFailsForTesting(bool fails) { easyInitFails = fails; }

}  // namespace vantrel
