/*
 * Settings members store their values in fields, and Open resets the request and the last response
 * before it checks the method and URL. Credentials and headers need a successful Open and build up
 * in request_. Send copies request_, adds the object-wide settings in PrepareSend, runs it on the
 * object's own handle, and keeps the result through TakeResponse only when it carries no error.
 * Each refusal goes through fail, which records lastError_ and returns false, and the read members
 * give empties until a response is valid.
 */
#include "http/request_object.h"

#include <utility>

#include "base/ascii.h"
#include "http/http_syntax.h"
#include "http/request_common.h"
#include "text/codepage.h"

namespace vantrel {

std::shared_ptr<RequestObject> RequestObject::Create() {
  CurlEasy easy = makeEasyHandle();
  if (!easy) return nullptr;
  // The constructor is private, so std::make_shared cannot reach it and the object is built with
  // new instead.
  return std::shared_ptr<RequestObject>(new RequestObject(std::move(easy)));
}

RequestObject::RequestObject(CurlEasy easy) : easy_(std::move(easy)) {}

RequestObject::~RequestObject() {
  // A handle whose cookie engine ran may hold this object's cookies, so only a handle that never
  // ran it is handed back to keepEasyHandle.
  if (!cookieEngineRan_) keepEasyHandle(std::move(easy_));
}

// Lets a member end with return fail(...), and nothing clears lastError_ on a later success.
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
  // A refused setting leaves the earlier proxy choice in place.
  if (setting < 0 || setting > kProxySettingNamed) {
    return fail(RequestError::Code::InvalidArgument, "unknown proxy setting");
  }
  useProxy_ = setting == kProxySettingNamed;
  proxyList_ = useProxy_ ? toUtf8(server) : std::string();
  return true;
}

bool RequestObject::Open(const Text& method, const Text& url, bool async) {
  // Clearing everything before the checks makes any refused Open leave the object unopened, so the
  // next Send fails with NotOpen.
  opened_ = false;
  responseValid_ = false;
  response_ = {};
  request_ = {};
  if (async) return fail(RequestError::Code::InvalidArgument, "only synchronous requests");
  request_.method = toUtf8(method);
  if (!isToken(request_.method)) return fail(RequestError::Code::InvalidArgument, "bad method");
  request_.url = toUtf8(url);
  const std::optional<bool> secure = webUrlIsSecure(request_.url);
  if (!secure) return fail(RequestError::Code::InvalidUrl, "not an http or https URL");
  secure_ = *secure;
  opened_ = true;
  return true;
}

bool RequestObject::Option(int index, int value) {
  switch (index) {
    case kOptionEnableRedirects:
      followRedirects_ = value != 0;
      return true;
    case kOptionSslErrorIgnoreFlags:
      toleratedCertificateErrors_ = value;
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
      return toleratedCertificateErrors_;
    default:
      return 0;
  }
}

bool RequestObject::SetCredentials(const Text& user, const Text& password, int flags) {
  if (!opened_) return fail(RequestError::Code::NotOpen, "credentials before Open");
  if (flags != kCredentialsForServer && flags != kCredentialsForProxy) {
    return fail(RequestError::Code::InvalidArgument, "unknown credential flags");
  }
  setCredentials(
      request_, flags == kCredentialsForServer ? CredentialTarget::Server : CredentialTarget::Proxy,
      {toUtf8(user), toUtf8(password)});
  return true;
}

bool RequestObject::SetRequestHeader(const Text& name, const Text& value) {
  if (!opened_) return fail(RequestError::Code::NotOpen, "header before Open");
  if (name.empty()) return true;  // adds nothing
  HeaderField field{toUtf8(name), toUtf8(value)};
  if (!validHeader(field.name, field.value)) {
    return fail(RequestError::Code::InvalidHeader, "refused header " + field.name);
  }
  // Proxy credentials must never travel through a tunnel to the server.
  auto& fields = equalsIgnoringAsciiCase(field.name, "Proxy-Authorization") ? request_.proxyHeaders
                                                                            : request_.headers;
  fields.push_back(std::move(field));
  return true;
}

bool RequestObject::Send(const Text& body) { return sendRaw(toUtf8(body)); }

bool RequestObject::Send(const Bytes& body) { return sendRaw(std::string(body.view())); }

bool RequestObject::sendRaw(std::string body) {
  std::optional<TransferRequest> request = PrepareSend(std::move(body));
  if (!request) return false;
  // These are the same three steps that a caller with its own loop runs through PrepareSend,
  // Handle and TakeResponse.
  return TakeResponse(performTransfer(easy_.get(), *request));
}

std::optional<TransferRequest> RequestObject::PrepareSend(std::string body) {
  responseValid_ = false;
  response_ = {};
  if (!opened_) {
    fail(RequestError::Code::NotOpen, "Send without a successful Open");
    return std::nullopt;
  }
  // The request is a copy, so a later Send after the same Open starts from the same method, URL,
  // headers and credentials.
  TransferRequest request = request_;
  request.body = std::move(body);
  // secure_ from Open picks the list entry meant for the URL's scheme.
  if (useProxy_) request.proxy = proxyForScheme(proxyList_, secure_);
  request.followRedirects = followRedirects_;
  tolerateCertificateErrors(request, toleratedCertificateErrors_);
  request.timeouts = timeouts_;
  request.limits = limits_;
  // The flag sticks: once any sent request turned the cookie engine on, the handle is kept from
  // keepEasyHandle for good.
  cookieEngineRan_ = cookieEngineRan_ || request.cookieEngine;
  return request;
}

bool RequestObject::TakeResponse(TransferResult result) {
  response_ = std::move(result);
  if (response_.error) {
    lastError_ = response_.error;
    // A failed result is dropped whole, so the read members answer empty rather than with a
    // partial body.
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
  // 13 is the length of "HTTP/1.1 200 ", so "HTTP/1.1 404 Not Found" gives "Not Found", and a line
  // of 13 characters or fewer gives nothing.
  return line.size() > 13 ? fromUtf8(line.substr(13)) : Text();
}

}  // namespace vantrel
