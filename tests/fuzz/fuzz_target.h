// What every fuzz target file (FOLDER/fuzz/NAME_fuzzer.cpp) defines, and the
// check that ends a run when a property does not hold.
//
// One file per target holds both halves:
//   LLVMFuzzerTestOneInput   decodes one input and checks the properties;
//   KxdFuzzStartInputs       hands over the target's start inputs: small
//                            extracts of the real files (when the folder of
//                            real files is there) and inputs built in code.
// tests/fuzz/fuzz.cmake builds each file twice: with libFuzzer under clang
// (the test command fuzzes it for a few seconds) and with the normal
// compiler under the sanitizers (the test command runs it over the start
// inputs and the target's regressions/NAME folder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>

namespace fuzz_support {

// Takes one start input; its bytes are copied.
using StartInputSink = std::function<void(std::span<const uint8_t> input)>;

// Ends the run with the broken property's text (libFuzzer keeps the input).
inline void Check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "fuzz property broken: %s\n", property);
  std::abort();
}

}  // namespace fuzz_support

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// `testdataDir` is the folder of real files; empty or missing when absent.
void KxdFuzzStartInputs(const std::string& testdataDir, const fuzz_support::StartInputSink& sink);
