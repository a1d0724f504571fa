#include "http/request_object.h"

#include <utility>

#include "http/curl_handles.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

using CurlUrl = unique_handle<CURLU, curl_url_cleanup>;

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// The scheme of an absolute http or https URL with a host; empty for anything else.
std::string webScheme(const std::string& url) {
  CurlUrl handle(curl_url());
  if (!handle) return {};
  if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return {};
  char* scheme = nullptr;
  char* host = nullptr;
  std::string result;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host) {
    result = scheme;
  }
  curl_free(scheme);
  curl_free(host);
  return result == "http" || result == "https" ? result : std::string();
}

}  // namespace

std::shared_ptr<RequestObject> RequestObject::Create() {
  CurlEasy easy = makeEasyHandle();
  if (!easy) return nullptr;
  return std::shared_ptr<RequestObject>(new RequestObject(easy.release()));
}

RequestObject::RequestObject(void* easy) : easy_(easy) {}

RequestObject::~RequestObject() { curl_easy_cleanup(easy_); }

bool RequestObject::fail(RequestError::Code code, std::string message) {
  lastError_ = RequestError(code, std::move(message));
  return false;
}

bool RequestObject::SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) {
  if (resolveMs < -1 || connectMs < -1 || sendMs < -1 || receiveMs < -1) {
    return fail(RequestError::Code::InvalidArgument, "a timeout below -1");
  }
  timeouts_ = {resolveMs, connectMs, sendMs, receiveMs};
  return true;
}

bool RequestObject::SetProxy(int setting, const Text& server) {
  if (setting < 0 || setting > kProxySettingNamed) {
    return fail(RequestError::Code::InvalidArgument, "unknown proxy setting");
  }
  useProxy_ = setting == kProxySettingNamed;
  proxyList_ = useProxy_ ? toUtf8(server) : std::string();
  return true;
}

bool RequestObject::Open(const Text& method, const Text& url, bool async) {
  opened_ = false;
  responseValid_ = false;
  response_ = {};
  headers_.clear();
  proxyHeaders_.clear();
  serverCredentials_.reset();
  proxyCredentials_.reset();
  if (async) return fail(RequestError::Code::InvalidArgument, "only synchronous requests");
  method_ = toUtf8(method);
  if (!validHeader(method_, {})) return fail(RequestError::Code::InvalidArgument, "bad method");
  url_ = toUtf8(url);
  const std::string scheme = webScheme(url_);
  if (scheme.empty()) return fail(RequestError::Code::InvalidUrl, "not an http or https URL");
  secure_ = scheme == "https";
  opened_ = true;
  return true;
}

bool RequestObject::Option(int index, int value) {
  switch (index) {
    case kOptionEnableRedirects:
      followRedirects_ = value != 0;
      return true;
    case kOptionSslErrorIgnoreFlags:
      sslErrorIgnoreFlags_ = value;
      return true;
    default:
      return fail(RequestError::Code::InvalidArgument, "unsupported option");
  }
}

int RequestObject::Option(int index) const {
  switch (index) {
    case kOptionEnableRedirects:
      return followRedirects_ ? 1 : 0;
    case kOptionSslErrorIgnoreFlags:
      return sslErrorIgnoreFlags_;
    default:
      return 0;
  }
}

bool RequestObject::SetCredentials(const Text& user, const Text& password, int flags) {
  if (!opened_) return fail(RequestError::Code::NotOpen, "credentials before Open");
  Credentials credentials{toUtf8(user), toUtf8(password)};
  if (flags == kCredentialsForServer) {
    serverCredentials_ = std::move(credentials);
  } else if (flags == kCredentialsForProxy) {
    proxyCredentials_ = std::move(credentials);
  } else {
    return fail(RequestError::Code::InvalidArgument, "unknown credential flags");
  }
  return true;
}

bool RequestObject::SetRequestHeader(const Text& name, const Text& value) {
  if (!opened_) return fail(RequestError::Code::NotOpen, "header before Open");
  if (name.empty()) return true;  // adds nothing
  const std::string utf8Name = toUtf8(name);
  const std::string utf8Value = toUtf8(value);
  if (!validHeader(utf8Name, utf8Value)) {
    return fail(RequestError::Code::InvalidHeader, "refused header " + utf8Name);
  }
  // Proxy credentials must never travel through a tunnel to the server.
  auto& list = equalsNoCase(utf8Name, "Proxy-Authorization") ? proxyHeaders_ : headers_;
  list.push_back(curlHeaderLine(utf8Name, utf8Value));
  return true;
}

bool RequestObject::Send(const Text& body) { return sendRaw(toUtf8(body)); }

bool RequestObject::Send(const Bytes& body) { return sendRaw(std::string(body.view())); }

bool RequestObject::sendRaw(std::string body) {
  responseValid_ = false;
  response_ = {};
  if (!opened_) return fail(RequestError::Code::NotOpen, "Send without a successful Open");

  TransferRequest request;
  request.method = method_;
  request.url = url_;
  request.headers = headers_;
  request.proxyHeaders = proxyHeaders_;
  request.body = std::move(body);
  if (useProxy_) request.proxy = proxyForScheme(proxyList_, secure_);
  request.serverCredentials = serverCredentials_;
  request.proxyCredentials = proxyCredentials_;
  request.followRedirects = followRedirects_;
  request.verifyPeer =
      (sslErrorIgnoreFlags_ & (kIgnoreUnknownCa | kIgnoreWrongUsage | kIgnoreCertDateInvalid)) !=
      (kIgnoreUnknownCa | kIgnoreWrongUsage | kIgnoreCertDateInvalid);
  request.verifyHost = (sslErrorIgnoreFlags_ & kIgnoreCertCnInvalid) == 0;
  request.timeouts = timeouts_;
  request.limits = limits_;

  response_ = performTransfer(easy_, request);
  if (response_.error) {
    lastError_ = response_.error;
    response_ = {};
    return false;
  }
  responseValid_ = true;
  return true;
}

Bytes RequestObject::ResponseBody() const {
  if (!responseValid_) return {};
  return Bytes(response_.body);
}

Text RequestObject::GetAllResponseHeaders() const {
  if (!responseValid_) return {};
  std::string all;
  for (const std::string& line : response_.headerLines) {
    all += line;
    all += "\r\n";
  }
  return fromUtf8(all);
}

int RequestObject::Status() const { return responseValid_ ? response_.status : 0; }

Text RequestObject::StatusText() const {
  if (!responseValid_) return {};
  // The status line is "HTTP/x.y NNN reason".
  const std::string& line = response_.statusLine;
  return line.size() > 13 ? fromUtf8(line.substr(13)) : Text();
}

}  // namespace vantrel
