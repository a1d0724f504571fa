/* Duktape itself, compiled with the configuration of duktape_config.h. duk_config.h must
 * know that it is compiling the engine (platform includes, date and time providers)
 * before duktape_config.h includes it. */
#define DUK_COMPILING_DUKTAPE
#include "duktape_config.h"

/* After the configuration, never before it. */
#include "duktape.c"

/* Makes the executor run its interrupt (and so the execution-timeout check) before the
 * next instruction, as a debugger pause does, instead of after the usual few hundred
 * thousand instructions: an allocation that fails costs the engine several garbage
 * collections, so a script that keeps failing them must not wait that long. */
void vantrel_duktape_interrupt_soon(duk_context* ctx) {
  duk_hthread* thr = ((duk_hthread*)ctx)->heap->curr_thread;
  if (thr == NULL) {
    return;
  }
  thr->interrupt_init -= thr->interrupt_counter;
  thr->interrupt_counter = 0;
}
