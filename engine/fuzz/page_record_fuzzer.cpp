// Fuzz target of the page and record decoders.
//
// Input: one page of a data file (cut or zero-filled to 8192 bytes). The page
// header readers, the torn-bit restore, the boot-page and file-header
// parsers and the plausibility test run on it; then every slot's record
// header, and each accepted record becomes a row of a table that has every
// storage class (the page's compression tables are used when the page says
// it is page-compressed), and each value is rendered.
// Properties: an accepted header lies inside the record data of the page;
// every value lies inside its row and names a column.
// Start inputs: a few pages of every page type from each real file.
#include <map>

#include "engine/compressed_record.h"
#include "engine/fuzz/row_fuzzing.h"
#include "engine/page.h"
#include "engine/record_header.h"
#include "support/real_pages.h"

using namespace engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Page page = fuzzing::PageOf(data, size);
  (void)PageHeaderVersion(page), (void)PageTypeOf(page), (void)PageObjectId(page), (void)PageIndexId(page);
  (void)PageIdMatchesOffset(0, PagePageId(page)), (void)PageFileId(page);
  RestoreTornBitsIfFlagged(page);
  (void)IsPlausiblePage(page);
  {
    Page copy = page;
    BootPageRecord boot;
    if (ParseBootPage(copy, boot)) {
      fuzz_support::Check(boot.nameLength <= BootPageRecord::kNameBytes, "database name inside the boot record");
      (void)Utf16BytesToString(boot.Name());
    }
    FileHeaderBytes header;
    copy = page;
    (void)ParseFileHeaderPage(copy, header);
  }

  const uint32_t slotCount = PageSlotCount(page);
  CTaskContext& task = fuzzing::FuzzTask();
  CompressionState state;
  const bool tables = PageIsCompressed(page) && PreparePageCompression(state, page);
  for (uint32_t slot = 0; slot < slotCount && slot < kMaxSlotCount; ++slot) {
    RecordHeaderInfo h;
    if (!ParseRecordHeader(h, SlotArraySize(slotCount), page, slot)) continue;
    fuzzing::CheckHeaderInsidePage(page, h, slotCount);
    fuzzing::DecodeRecord(task, page, h, state, tables);
  }
  return 0;
}

void KxdFuzzStartInputs(const std::string& testdataDir, const fuzz_support::StartInputSink& sink) {
  const char* files[] = {"sql2000-pubs/PUBS.MDF",
                         "sql2008-pubs/pubs.mdf",
                         "sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf",
                         "sql2012-quancafe/QL_QUANCAFE.mdf",
                         "sql2016-chefzilla/aspnet-Chef-Zilla-20200724080934.mdf",
                         "sql2022-ecommerce/Ecommerce.mdf"};
  for (const char* file : files) {
    std::map<uint8_t, int> taken;  // pages taken per page type
    (void)testing_support::ForEachPage(testdataDir + "/" + file, [&](uint32_t, Page& page) {
      const uint8_t type = PageTypeOf(page);
      const int limit = type == kDataPage ? 4 : 1;
      if (PageHeaderVersion(page) != 1 || taken[type] >= limit) return;
      // Data pages of user tables carry the most varied records.
      if (type == kDataPage && PageObjectId(page) < 100) return;
      ++taken[type];
      sink(page);
    });
  }
}
