// main() of a fuzz target built without libFuzzer:
//   kxd_fuzz_NAME --start-inputs OUT_DIR TESTDATA_DIR
//       writes the target's start inputs to OUT_DIR (emptied first);
//   kxd_fuzz_NAME PATH...
//       runs the target once over every file of the folders (and files)
//       given, each input in a buffer of exactly its size, so that a read
//       one byte past it is caught by the address sanitizer.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "tests/fuzz/fuzz_target.h"

namespace fs = std::filesystem;

namespace {

int WriteStartInputs(const fs::path& out, const std::string& testdata) {
  std::error_code ec;
  fs::remove_all(out, ec);
  fs::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "cannot make %s\n", out.c_str());
    return 1;
  }
  int count = 0;
  bool ok = true;
  KxdFuzzStartInputs(testdata, [&](std::span<const uint8_t> input) {
    char name[32];
    std::snprintf(name, sizeof name, "start-%04d", count++);
    std::ofstream f(out / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    ok = ok && f.good();
  });
  std::printf("%d start inputs in %s\n", count, out.c_str());
  return ok ? 0 : 1;
}

void RunFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Exactly sized, like libFuzzer's own copy of an input.
  auto input = std::make_unique<uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), input.get());
  LLVMFuzzerTestOneInput(input.get(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--start-inputs") return WriteStartInputs(argv[2], argv[3]);
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<fs::path> files;
    if (fs::is_directory(argv[i])) {
      for (const auto& e : fs::directory_iterator(argv[i]))
        if (e.is_regular_file()) files.push_back(e.path());
      std::sort(files.begin(), files.end());
    } else if (fs::is_regular_file(argv[i])) {
      files.emplace_back(argv[i]);
    }
    for (const fs::path& f : files) {
      std::printf("%s\n", f.c_str());
      std::fflush(stdout);
      RunFile(f);
      ++count;
    }
  }
  std::printf("%d inputs ran\n", count);
  return 0;
}
