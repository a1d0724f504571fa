#include "http/curl_handles.h"

#include <cstring>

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

}  // namespace

void CurlEasyCleanup::operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }

bool curlAvailable() {
  static const bool available = initialiseCurl();
  return available;
}

CurlEasy makeEasyHandle() {
  if (!curlAvailable() || transfer_seam::stepFails(TransferStep::Handle)) return nullptr;
  return CurlEasy(curl_easy_init());
}

bool appendLine(CurlSlist& list, const char* line) {
  curl_slist* extended = curl_slist_append(list.get(), line);
  if (!extended) return false;
  (void)list.release();  // curl_slist_append extended the same list in place
  list.reset(extended);
  return true;
}

}  // namespace vantrel
