#pragma once

// Why a request failed, carried as a value so that a caller or a test can see the reason
// where the request routines themselves stay quiet. A plain value: any thread may copy it.

#include <string>
#include <utility>

namespace vantrel {

class RequestError {
 public:
  enum class Code {
    None,
    CreateFailed,
    NotOpen,
    InvalidUrl,
    InvalidHeader,
    InvalidArgument,
    ResolveFailed,
    ConnectFailed,
    TlsFailed,
    Timeout,  // a phase went longer than its stall limit without progress
    SendFailed,
    ReceiveFailed,  // also a body cut short
    MalformedResponse,
    TooManyRedirects,
    BodyTooLarge,
    DeadlineExceeded,  // the whole request took longer than its total deadline
    Cancelled,         // the calling thread's stop signal was raised
    RedirectRefused,   // a redirect would have left HTTPS for plain HTTP
    Other,
  };

  RequestError() = default;
  RequestError(Code code, std::string message) : code_(code), message_(std::move(message)) {}

  Code code() const { return code_; }
  const std::string& message() const { return message_; }
  explicit operator bool() const { return code_ != Code::None; }

 private:
  Code code_ = Code::None;
  std::string message_;
};

}  // namespace vantrel
