// Fuzz target of the compressed (CD) record decoder and the page
// compression tables.
//
// Input: one page (cut or zero-filled to 8192 bytes), taken as
// page-compressed whatever its header says. The compression-information
// record, anchor and dictionary are parsed; every record in the CD format
// gets its CD header parsed and becomes a row of a table that has every
// storage class, each value rendered.
// Properties: anchor columns, dictionary entries and the stored bytes of
// every CD column lie inside the page's record data; every value lies
// inside its row and names a column; a CD integer of 1 to 8 bytes decodes.
// Start inputs: pages made with the page builder (no real file has
// compressed pages): anchor and dictionary, rows of every CD code, ghost
// rows, long data with a complex value, rows without page tables.
#include "engine/compressed_record.h"
#include "engine/fuzz/row_fuzzing.h"
#include "engine/page.h"
#include "engine/record_header.h"
#include "support/page_builder.h"

using namespace engine;
using testing_support::Bytes;
using fuzz_support::Check;

namespace {

void CheckColumnsInside(const CdHeader& header, uint32_t bound, const char* property) {
  for (const CdColumn& c : header.columns) Check(uint64_t{c.offset} + c.length <= bound, property);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Page page = fuzzing::PageOf(data, size);
  page[page_header::kTypeFlags] |= page_header::kCompressedFlag;
  const uint32_t slotCount = PageSlotCount(page);
  if (!SlotCountPossible(slotCount)) return 0;
  const uint32_t end = kPageSize - SlotArraySize(slotCount);

  CompressionState state;
  const bool tables = PreparePageCompression(state, page);
  if (tables) {
    Check(state.dataEnd == end, "compression tables bounded by the slot array");
    CheckColumnsInside(state.anchor, end, "anchor values inside the record data");
    for (const DictionaryEntry& e : state.dictionary)
      Check(uint64_t{e.offset} + e.length <= end, "dictionary entry inside the record data");
  }
  CTaskContext& task = fuzzing::FuzzTask();
  for (uint32_t slot = 0; slot < slotCount; ++slot) {
    RecordHeaderInfo h;
    if (!ParseRecordHeader(h, SlotArraySize(slotCount), page, slot) || !h.cdFlag) continue;
    CdHeader header;
    if (ParseCompressedRowHeader(state, h.recordOffset, end, header)) {
      CheckColumnsInside(header, end, "CD column bytes inside the record data");
      for (const CdColumn& c : header.columns) {
        if (c.kind != CdKind::kShort || c.length == 0 || c.length > 8) continue;
        Check(DecodeCompressedInt(std::span<const uint8_t>(page).subspan(c.offset, c.length)).has_value(),
              "a CD integer of 1 to 8 bytes decodes");
      }
    }
    fuzzing::DecodeRecord(task, page, h, state, tables);
  }
  return 0;
}

void KxdFuzzStartInputs(const std::string&, const fuzz_support::StartInputSink& sink) {
  using testing_support::CdRecordBuilder;
  using testing_support::CompressionInfoRecord;
  using testing_support::PageBuilder;
  const Bytes anchor = CdRecordBuilder().Short({'a', 'b', 'c'}).Null().Long({'x', 'y', 'z'}).Build();
  sink(PageBuilder()
           .TypeFlags(0x80)
           .Place(0x60, CompressionInfoRecord(anchor, std::vector<Bytes>{{1, 2, 3}, {0x02, 'q'}}))
           .AddRecord(CdRecordBuilder().Short({0x02, 'z'}).Symbol(1).Long({0x01, 'k'}).BitTrue().Build())
           .AddRecord(CdRecordBuilder().Empty().Symbol(0).Long(Bytes(24, 9), true).Build())
           .AddRecord(CdRecordBuilder().Type(kGhostDataRecord).Short({0x81, 0x02}).Null().Build())
           .Build());
  sink(PageBuilder()
           .TypeFlags(0x80)
           .Place(0x60, CompressionInfoRecord(std::nullopt, std::vector<Bytes>{{0x80, 0x01}, Bytes(40, 'd')}))
           .AddRecord(CdRecordBuilder().Symbol(0).Symbol(1).Short({0x7F}).Build())
           .Build());
  sink(PageBuilder()
           .TypeFlags(0x80)
           .Place(0x60, CompressionInfoRecord(anchor, std::nullopt))
           .AddRecord(CdRecordBuilder().Empty().Empty().Empty().Build())
           .Build());
  sink(PageBuilder()
           .AddRecord(CdRecordBuilder().Short({1, 2, 3, 4}).Null().Long({'l', 'o', 'n', 'g'}).Build())
           .AddRecord(CdRecordBuilder().Type(kGhostDataRecord).Short({5}).Build())
           .Build());
}
