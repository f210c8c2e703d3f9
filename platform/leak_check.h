// The leak check of the sanitizer build, run when the program's own work is
// done instead of at exit.
//
// Why not at exit: the address sanitizer of GCC 12 records where each
// thread's storage for the thread-local variables of a library loaded with
// dlopen lies, taking the bounds from the block glibc allocated for it; when
// that block starts 16 bytes into a page, it takes the 16 bytes before it for
// the block header of an old glibc and records a start and size that are
// not the block's. The leak check scans every range recorded for a live
// thread, so it then reads memory that is not there, and the process ends
// with "Tracer caught signal 11" and "LeakSanitizer has encountered a fatal
// error" although nothing leaked. GnuTLS, which the FreeTDS ODBC driver
// loads, first touches its thread-local variables in the main thread in its
// library destructor, which runs at exit before the check: about one run in
// fifty of the shell tests' group that loads the driver failed so on a busy
// machine (with ASAN_OPTIONS=verbosity=2 and LSAN_OPTIONS=log_threads=1:
// "__tls_get_addr: glibc >=2.19 suspected; tls={0x124ab 0x1000001102}" for a
// block at 0x602000286010, then "DTLS 10 at 0x0000000124ab-0x0010000135ad"
// and the fault). Run here, the check sees every thread of the program as it
// is when main ends and comes before any library destructor.
#pragma once

namespace platform {

// Runs the leak check now, with the options and suppressions it would have
// at exit; it does not run again at exit. Ends the process (the sanitizer's
// exit code) when it finds a leak. Nothing in a build without the sanitizer.
void RunLeakCheckNow();

}  // namespace platform
