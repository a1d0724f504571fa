#include "failing_engine.h"

#include "script/duktape_config.h"

namespace {

thread_local bool failing = false;

}  // namespace

// The link maps the engine layer's calls of duk_push_thread_raw here
// (-Wl,--wrap=duk_push_thread_raw) and __real_duk_push_thread_raw to the engine's. The
// engine layer calls it inside a protected call, which catches the error thrown here.
extern "C" duk_idx_t __real_duk_push_thread_raw(duk_context* ctx, duk_uint_t flags);
extern "C" duk_idx_t __wrap_duk_push_thread_raw(duk_context* ctx, duk_uint_t flags) {
  if (failing) return duk_error(ctx, DUK_ERR_RANGE_ERROR, "no memory for a new environment");
  return __real_duk_push_thread_raw(ctx, flags);
}

namespace vantrel {

FailingEngine::FailingEngine() { failing = true; }
FailingEngine::~FailingEngine() { failing = false; }

}  // namespace vantrel
