/*
 * Runs the sanitizer's leak check on request; without the sanitizer the function is empty.
 */
#include "platform/leak_check.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace platform {

void RunLeakCheckNow() {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
}

}  // namespace platform
