// kxd-inspect damage: makes a damaged copy of a data file for tests and for
// debugging the recovery of damaged catalogs. The original is only read.
//
//   kxd-inspect damage --out COPY [--zero-key KEY]... [--zero-object ID]...
//                      [--zero-pages N,N,...] [--random-pages N,N,... --random-key S] FILE
//
//   --zero-key KEY     zero every page whose header gives the allocation-unit
//                      key KEY (index id << 48 | object id << 16; 2005-2016)
//   --zero-object ID   zero every page whose header carries object id ID
//   --zero-pages       zero these page numbers
//   --random-pages     overwrite these page numbers with bytes of a random
//                      generator started from key S (the same key gives the same bytes)
//   Numbers are decimal or 0x-prefixed hexadecimal.
//
// Prints one line per page changed, in page order: "ZERO\tN" or "RANDOM\tN".
// Refuses an output path that is the input file; an existing output file is
// replaced.
#pragma once

#include <string>
#include <vector>

namespace tools {

int DamageCommand(const std::vector<std::string>& args);

}  // namespace tools
