// Decoding speed of binary XML values and of turning large-value chunks into
// SQL literals.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/binary_xml.h"
#include "engine/large_value.h"

namespace {

// Writes a one-byte character count (the count modulo 256), then each ASCII character as two
// bytes, the character and a zero, so "id" becomes 02 69 00 64 00.
void PutUnits(std::vector<uint8_t>& b, const std::string& ascii) {
  b.push_back(static_cast<uint8_t>(ascii.size()));
  for (char c : ascii) {
    b.push_back(static_cast<uint8_t>(c));
    b.push_back(0);
  }
}

// A document of `elements` elements, each with an attribute and a text, the
// shape of a catalog description.
std::vector<uint8_t> Document(int elements) {
  std::vector<uint8_t> b = {0xDF, 0xFF, 0x02, 0xB0, 0x04};
  for (const char* name : {"root", "p1", "Item", "id"}) {
    b.push_back(0xF0);
    PutUnits(b, name);
  }
  for (const std::vector<uint8_t>& q : {std::vector<uint8_t>{0xEF, 0, 0, 1}, {0xEF, 0, 2, 3}, {0xEF, 0, 0, 4}})
    b.insert(b.end(), q.begin(), q.end());
  b.insert(b.end(), {0xF8, 0x01});
  // Each element adds a fixed run of bytes plus its number's text: for i = 0, "0" adds 1 + 2
  // bytes.
  for (int i = 0; i < elements; ++i) {
    b.insert(b.end(), {0xF8, 0x02, 0xF6, 0x03, 0x11});
    PutUnits(b, std::to_string(i));
    b.push_back(0xF5);
    b.push_back(0x11);
    PutUnits(b, "Each frame is hand-crafted & tested <here>.");
    b.push_back(0xF7);
  }
  b.push_back(0xF7);
  return b;
}

void BM_DecodeBinaryXml(benchmark::State& state) {
  const std::vector<uint8_t> doc = Document(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string out;
    engine::DecodeBinaryXml(doc, out);
    benchmark::DoNotOptimize(out);
  }
  // Counts the encoded input, not the decoded text, so the reported rate is document bytes per
  // second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_DecodeBinaryXml)->Arg(50)->Arg(5000);

void BM_ChunksToLiteral(benchmark::State& state) {
  const uint8_t kind = static_cast<uint8_t>(state.range(0));
  std::vector<uint8_t> piece(8000);
  // A quote falls at every index divisible by 7 (0, 7, 14, ...); the other bytes cycle through 'a'
  // to 'z'.
  for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<uint8_t>(i % 7 == 0 ? '\'' : 'a' + i % 26);
  const int pieces = 100;
  for (auto _ : state) {
    // Building the 100 chunks is kept out of the timing, so only ChunksToLiteral is measured.
    state.PauseTiming();
    engine::LobReadState lob;
    for (int i = 0; i < pieces; ++i) {
      lob.chunks.push_back({piece});
      // Keeps collected equal to the sum of the chunk sizes, 800,000 bytes once the loop ends.
      lob.collected += static_cast<int64_t>(piece.size());
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(engine::ChunksToLiteral(lob, kind));
  }
  // Counts the input per iteration: 100 pieces × 8000 bytes = 800,000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * pieces * static_cast<int64_t>(piece.size()));
}
BENCHMARK(BM_ChunksToLiteral)->Arg(engine::kLiteralBinary)->Arg(engine::kLiteralAnsi)->Arg(engine::kLiteralUtf16);

}  // namespace
