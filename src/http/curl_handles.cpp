#include "http/curl_handles.h"

#include <array>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "http/transfer_seam.h"

namespace vantrel {
namespace {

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

// Easy handles kept between requests. Plain static storage that outlives every static
// object, so that a thread handing one back while the program ends finds it closed
// instead of gone.
struct KeptHandles {
  std::mutex mutex;
  std::array<CURL*, 8> handles{};
  std::size_t count = 0;
  bool closed = false;
};
static_assert(std::is_trivially_destructible_v<KeptHandles>);
constinit KeptHandles keptHandles;

// Releases the kept handles when the program ends; later ones are released at once.
struct KeptHandlesCloser {
  ~KeptHandlesCloser() {
    std::lock_guard lock(keptHandles.mutex);
    while (keptHandles.count > 0) curl_easy_cleanup(keptHandles.handles[--keptHandles.count]);
    keptHandles.closed = true;
  }
} keptHandlesCloser;

}  // namespace

void CurlEasyCleanup::operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }

bool curlAvailable() {
  static const bool available = initialiseCurl();
  return available;
}

CurlEasy makeEasyHandle() {
  if (!curlAvailable() || transfer_seam::stepFails(TransferStep::Handle)) return nullptr;
  {
    std::lock_guard lock(keptHandles.mutex);
    if (keptHandles.count > 0) return CurlEasy(keptHandles.handles[--keptHandles.count]);
  }
  return CurlEasy(curl_easy_init());
}

void keepEasyHandle(CurlEasy easy) {
  if (!easy) return;
  // Nothing of the last request stays behind: no options, no pointers into its state.
  curl_easy_reset(easy.get());
  std::lock_guard lock(keptHandles.mutex);
  if (keptHandles.closed || keptHandles.count == keptHandles.handles.size()) return;
  keptHandles.handles[keptHandles.count++] = easy.release();
}

bool appendLine(CurlSlist& list, const char* line) {
  curl_slist* extended = curl_slist_append(list.get(), line);
  if (!extended) return false;
  (void)list.release();  // curl_slist_append extended the same list in place
  list.reset(extended);
  return true;
}

}  // namespace vantrel
