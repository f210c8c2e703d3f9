// Fuzz target of the SCSU decoder and of the values of compressed records
// that go through it.
//
// Input: an SCSU stream, copied into a buffer of exactly its size.
// Properties: a decoded stream gives whole 16-bit units, at most two per
// byte; a stream of ASCII bytes alone gives those characters; an
// nvarchar(n) value of a compressed record is the decoded stream at an odd
// length (shown as hexadecimal exactly when the stream does not decode or
// ends in U+0000) and the stored UTF-16 at an even one; an nchar value is
// padded to its column's length. Every value renders.
// Start inputs: streams of every tag in both modes, built by hand.
#include <algorithm>
#include <vector>

#include "engine/compressed_record.h"
#include "engine/render.h"
#include "engine/scsu.h"
#include "engine/task_context.h"
#include "engine/types.h"
#include "tests/fuzz/fuzz_target.h"

using namespace engine;
using fuzz_support::Check;

namespace {

ColumnInfo Column(uint8_t xtype, uint16_t length) {
  ColumnInfo c;
  c.hid = c.cid = 1;
  c.xtype = xtype;
  c.length = length;
  c.type = TypeNameBytes(xtype);
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> input(data, data + size);
  const std::span<const uint8_t> stream(input);
  const std::optional<std::vector<uint8_t>> text = DecodeScsu(stream);
  if (text) {
    Check(text->size() % 2 == 0, "whole 16-bit units");
    Check(text->size() <= 4 * size, "at most two units a byte");
  }
  if (std::all_of(input.begin(), input.end(), [](uint8_t b) { return b >= 0x20 && b < 0x80; })) {
    std::vector<uint8_t> wide;
    for (uint8_t b : input) wide.insert(wide.end(), {b, 0});
    Check(text && *text == wide, "ASCII is itself");
  }

  std::vector<uint8_t> restored;
  const CdValueCase nvarchar = UncompressCdValue(Column(231, 8000), stream, false, restored);
  if (size % 2 == 0) {
    Check(nvarchar == CdValueCase::kRestored && restored == input, "an even value is UTF-16 as stored");
  } else {
    const bool endsInNul = text && text->size() >= 2 && text->back() == 0 && (*text)[text->size() - 2] == 0;
    Check((nvarchar == CdValueCase::kRestored) == (text && !endsInNul), "an odd value decodes or is hexadecimal");
    if (nvarchar == CdValueCase::kRestored) Check(restored == *text, "an odd value is its SCSU text");
  }
  if (UncompressCdValue(Column(239, 64), stream, false, restored) == CdValueCase::kRestored)
    Check(restored.size() >= 64, "nchar padded to its length");

  static CTaskContext task;
  Row row;
  ColumnValue v;
  v.flags = ColumnValue::kCompressed;
  row.Append(v, stream);
  for (const auto& [xtype, length] : {std::pair<uint8_t, uint16_t>{231, 8000}, {231, 0xFFFF}, {239, 64},
                                      {175, 16}, {173, 16}, {106, 9}, {62, 8}}) {
    (void)RenderColumnValue(task, Column(xtype, length), row, row.values[0], "t", kRenderDisplay);
    (void)RenderColumnValue(task, Column(xtype, length), row, row.values[0], "t", kRenderSql);
  }
  return 0;
}

void KxdFuzzStartInputs(const std::string&, const fuzz_support::StartInputSink& sink) {
  const std::vector<std::vector<uint8_t>> streams = {
      {0xD6, 0x6C, 0x20, 0x66, 0x6C, 0x69, 0x65, 0xDF, 0x74},
      {0x12, 0x9C, 0xBE, 0xC1, 0xBA, 0xB2, 0xB0},
      {0x08, 0x00, 0x1B, 0x4C, 0xEA, 0x16, 0xCA, 0xD3, 0x94, 0x0F, 0x53, 0xEF, 0x61, 0x1B, 0xE5, 0x84, 0xC4},
      {0x0B, 0x21, 0xEC, 0x80, 0x0E, 0xD8, 0x3D, 0x02, 0x81, 0x18, 0xF9, 0x80},
      {0x0F, 0xF0, 0xE0, 0x00, 0xE9, 0xFA, 0x80, 0x0F, 0xF1, 0x21, 0xEC, 0x80, 0x0F, 0x4E, 0x2D, 0xE2, 0x85},
      {'a', 'b', 'c'},
      {0x61, 0x00, 0x62, 0x00},
  };
  for (const auto& s : streams) sink(s);
}
