// Whole files read back by tests: what a command or a writer produced, or a
// real file beside the project.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// Every byte of the file; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);
// The same bytes as a string.
std::string ReadFileText(const std::string& path);
// Writes `bytes` as the whole file (a damaged copy made by a test); false
// when it cannot be written.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace testing_support
