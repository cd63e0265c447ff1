/* The script engine, built from the distribution's Duktape source with two options on: the
 * interrupt counter and the execution time-out check, which asks the host whether the running
 * script is to stop (pwScriptShouldStop, host/script/script_engine.cpp). The distribution's
 * configuration is read first; the source then finds it already read and keeps these. */
#define DUK_COMPILING_DUKTAPE
#include "/usr/share/duktape/duk_config.h"

int pwScriptShouldStop(void* heapUserData);

#define DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) pwScriptShouldStop(udata)

#include "/usr/share/duktape/duktape.c"

/* The engine asks its time-out check only every quarter million instructions, which a loop of
 * long built-in calls takes minutes to reach. Called on the engine's own thread (from its
 * allocator or a host call) once the host knows the script is to stop: the check comes before
 * the next instruction. Counted as the engine's debugger counts a pause, so its instruction
 * count stays right. */
void pwScriptInterruptSoon(duk_context* ctx) {
  duk_hthread* thr;
  if (ctx == NULL) return;
  thr = ((duk_hthread*)ctx)->heap->curr_thread;
  if (thr == NULL || thr->interrupt_counter <= 0) return;
  thr->interrupt_init -= thr->interrupt_counter;
  thr->interrupt_counter = 0;
}
