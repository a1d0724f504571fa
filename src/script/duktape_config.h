#pragma once

// The one way our code includes Duktape: its own duk_config.h, then the two options we
// switch on, then duktape.h. duk_config.h #undef's both options unconditionally, so they
// cannot come from the command line; including it first (it has an include guard) and
// defining them afterwards makes duktape.c and our callers see the same configuration.
//
// DUK_USE_EXEC_TIMEOUT_CHECK(udata) is evaluated by the bytecode executor every few
// hundred thousand instructions with the heap's user data; a true result throws a
// RangeError ("execution timeout") until the call has unwound out of the engine.

#include "duk_config.h"

#define DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) vantrel_duktape_exec_timeout(udata)

#ifdef __cplusplus
extern "C" {
#endif
// Defined in engine_heap.cpp: true once the current engine call is over its budget or
// its thread is asked to stop.
duk_bool_t vantrel_duktape_exec_timeout(void* udata);
// Defined in duktape_build.c: the executor checks the budget before its next instruction.
void vantrel_duktape_interrupt_soon(duk_context* ctx);
#ifdef __cplusplus
}
#endif

#include "duktape.h"
