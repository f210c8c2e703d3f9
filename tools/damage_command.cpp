// kxd-inspect damage: makes a damaged copy of a data file for tests and for
// debugging the recovery of damaged catalogs. The original is only read.
//
//   kxd-inspect damage --out COPY [--zero-key KEY]... [--zero-object ID]... [--version V]
//                      [--zero-pages N,N,...] [--random-pages N,N,... --random-key S] FILE
//
//   --zero-key KEY     zero every page whose header gives the allocation-unit
//                      key KEY (index id << 48 | object id << 16; 2005-2016)
//   --zero-object ID   zero every page of object ID: each page whose header
//                      carries its id (below index id 256: every page of
//                      2000, a system table's or an upgraded 2000 table's of
//                      2005-2016), and in 2005-2016 each page of the
//                      allocation units the file's catalog gives the object
//                      (its rows and its values kept outside them)
//   --version V        the release whose catalog is read for --zero-object
//                      (default: the release the probe reads from the file)
//   --zero-pages       zero these page numbers
//   --random-pages     overwrite these page numbers with bytes of a random
//                      generator started from key S (the same key gives the same bytes)
//   Numbers are decimal or 0x-prefixed hexadecimal.
//
// Prints one line per page changed, in page order: "ZERO\tN" or "RANDOM\tN".
// Refuses an output path that is the input file; an existing output file is
// replaced. An object or key of which no page is found is said on standard
// error, the copy is removed and the exit status is 1: a copy is left only
// where every change asked for was made.

#include "commands.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "engine/page.h"
#include "engine/task_context.h"
#include "platform/file.h"
#include "task_setup.h"
#include "temp_folder.h"

namespace tools {
namespace {

constexpr size_t kCopyBlock = 1 << 20;

enum class Change { kZero, kRandom };

struct DamageOptions {
  std::string output;
  std::string input;
  std::set<uint64_t> keys;
  std::set<uint32_t> objectIds;
  std::set<uint64_t> zeroPages;
  std::set<uint64_t> randomPages;
  std::optional<uint64_t> randomKey;
  int version = 0;
};

// The allocation-unit part of a page's key: a unit id without its low 16 bits.
constexpr uint64_t kUnitKeyMask = ~uint64_t{0xFFFF};
// Index ids from 256 on are a 2005-2016 unit's, whose object-id field is no
// object's id.
constexpr uint16_t kFirstUnitIndexId = 256;

// What the pages are matched against, and how many pages each request changed.
struct Targets {
  std::map<uint64_t, int64_t> keys;       // --zero-key
  std::map<uint32_t, int64_t> objectIds;  // --zero-object, by the id its pages carry
  // The keys of the objects' allocation units (2005-2016), by object id.
  std::map<uint32_t, std::set<uint64_t>> unitKeys;
  std::map<uint64_t, uint32_t> objectOfUnitKey;
};

int Usage() {
  std::fprintf(stderr,
               "usage: kxd-inspect damage --out COPY [--zero-key KEY]... [--zero-object ID]... [--version V]\n"
               "                          [--zero-pages N,N,...] [--random-pages N,N,... --random-key S] FILE\n");
  return 2;
}

// A whole decimal or 0x-prefixed hexadecimal number, nothing else.
std::optional<uint64_t> ParseNumber(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty() || text.size() > 20) return std::nullopt;
  const std::string digits(text);
  for (char c : digits)
    if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
      return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(digits.c_str(), &end, base);
  if (errno != 0 || end != digits.c_str() + digits.size()) return std::nullopt;
  return v;
}

bool ParseList(std::string_view text, std::set<uint64_t>& out) {
  while (!text.empty()) {
    const size_t comma = text.find(',');
    std::optional<uint64_t> v = ParseNumber(text.substr(0, comma));
    if (!v) return false;
    out.insert(*v);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    if (text.empty()) return false;
  }
  return !out.empty();
}

bool ParseOptions(const std::vector<std::string>& args, DamageOptions& o) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool takesValue = a == "--out" || a == "--zero-key" || a == "--zero-object" || a == "--zero-pages" ||
                            a == "--random-pages" || a == "--random-key" || a == "--version";
    if (!takesValue) {
      if (!o.input.empty() || a.empty() || a[0] == '-') return false;
      o.input = a;
      continue;
    }
    if (i + 1 >= args.size()) return false;
    const std::string& v = args[++i];
    if (a == "--out") {
      o.output = v;
    } else if (a == "--zero-key") {
      std::optional<uint64_t> key = ParseNumber(v);
      if (!key) return false;
      o.keys.insert(*key);
    } else if (a == "--zero-object") {
      std::optional<uint64_t> id = ParseNumber(v);
      if (!id || *id > UINT32_MAX) return false;
      o.objectIds.insert(static_cast<uint32_t>(*id));
    } else if (a == "--zero-pages") {
      if (!ParseList(v, o.zeroPages)) return false;
    } else if (a == "--random-pages") {
      if (!ParseList(v, o.randomPages)) return false;
    } else if (a == "--version") {
      std::optional<uint64_t> version = ParseNumber(v);
      if (!version || *version == 0 || *version > 9999) return false;
      o.version = static_cast<int>(*version);
    } else {
      o.randomKey = ParseNumber(v);
      if (!o.randomKey) return false;
    }
  }
  if (o.input.empty() || o.output.empty()) return false;
  // Random bytes are reproducible only with a key.
  return o.randomPages.empty() == !o.randomKey.has_value();
}

// Counts the page for every request it answers; true when it answers one.
bool HeaderMatches(Targets& t, std::span<const uint8_t> page) {
  if (engine::PageHeaderVersion(page) != 1) return false;
  const uint32_t objectId = engine::PageObjectId(page);
  const uint16_t indexId = engine::PageIndexId(page);
  const uint64_t key = (uint64_t{indexId} << 48) | (uint64_t{objectId} << 16);
  bool matched = false;
  const auto count = [&matched](auto& counts, auto id) {
    const auto it = counts.find(id);
    if (it == counts.end()) return;
    ++it->second;
    matched = true;
  };
  count(t.keys, key);
  if (indexId < kFirstUnitIndexId) count(t.objectIds, objectId);
  if (const auto unit = t.objectOfUnitKey.find(key & kUnitKeyMask); unit != t.objectOfUnitKey.end())
    count(t.objectIds, unit->second);
  return matched;
}

// The release whose catalog gives the objects' units: --version, else the
// probe's (0 when not known).
int ReleaseOf(const DamageOptions& o) {
  if (o.version != 0) return o.version;
  engine::DataFileProbe probe;
  return engine::ProbeDataFile(o.input, probe) ? probe.releaseCode : 0;
}

// Does nothing, so that the catalog read stays off the command's output.
class Discard : public engine::StatusSink {
 public:
  void Send(engine::TaskStatus) override {}
};

// Reads the file's catalog (2005-2016) for the allocation units of the
// objects asked for; an object the catalog does not hold gets none.
void FindUnits(const DamageOptions& o, Targets& t) {
  TaskOptions task;
  task.files = {o.input};
  task.version = o.version;
  engine::CTaskContext context;
  Discard quiet;
  TemporaryTaskFolder temp;
  if (!OpenTask(task, context, quiet, temp)) return;
  for (const engine::ObjectInfo& object : context.objects) {
    if (!t.objectIds.count(object.objectId)) continue;
    std::set<uint64_t>& keys = t.unitKeys[object.objectId];
    for (int64_t unit : object.allocUnits) keys.insert(static_cast<uint64_t>(unit) & kUnitKeyMask);
    for (int64_t unit : object.valueUnits) keys.insert(static_cast<uint64_t>(unit) & kUnitKeyMask);
    for (uint64_t key : keys) t.objectOfUnitKey.emplace(key, object.objectId);
  }
}

// Says each request of which no page was found; false when there is one.
bool EveryRequestMet(const DamageOptions& o, const Targets& t, int release) {
  bool met = true;
  for (const auto& [key, pages] : t.keys) {
    if (pages != 0) continue;
    std::fprintf(stderr, "no page of %s carries the allocation-unit key %llu\n", o.input.c_str(),
                 static_cast<unsigned long long>(key));
    met = false;
  }
  for (const auto& [objectId, pages] : t.objectIds) {
    if (pages != 0) continue;
    std::string why = "no page carries its id";
    if (const auto units = t.unitKeys.find(objectId); units != t.unitKeys.end())
      why += " or the id of one of its " + std::to_string(units->second.size()) +
             " allocation units in the file's catalog";
    else if (release >= 2005)
      why += ", and the file's catalog does not hold it";
    else if (release == 0)
      why += " (the allocation units of a 2005-2016 object are found through the catalog: give --version)";
    std::fprintf(stderr, "no page of object %u found in %s: %s\n", objectId, o.input.c_str(), why.c_str());
    met = false;
  }
  return met;
}

}  // namespace

int DamageCommand(const std::vector<std::string>& args) {
  DamageOptions o;
  if (!ParseOptions(args, o)) return Usage();
  if (platform::SameFile(o.input, o.output)) {
    std::fprintf(stderr, "%s: the copy must not be the original file\n", o.output.c_str());
    return 1;
  }
  platform::File in;
  if (int err = in.OpenRead(o.input); err != 0) {
    std::fprintf(stderr, "%s: cannot open (%s)\n", o.input.c_str(), platform::ErrorText(err).c_str());
    return 1;
  }
  const int64_t length = in.Length();
  if (length < 0) {
    std::fprintf(stderr, "%s: cannot read its length\n", o.input.c_str());
    return 1;
  }
  const uint64_t pageCount = static_cast<uint64_t>(length) / engine::kPageSize;
  Targets targets;
  for (uint64_t key : o.keys) targets.keys[key] = 0;
  for (uint32_t id : o.objectIds) targets.objectIds[id] = 0;
  // A 2005-2016 page carries its allocation unit's id, not its object's.
  const int release = o.objectIds.empty() ? 0 : ReleaseOf(o);
  if (release >= 2005) FindUnits(o, targets);
  for (const std::set<uint64_t>* pages : {&o.zeroPages, &o.randomPages}) {
    if (!pages->empty() && *pages->rbegin() >= pageCount) {
      std::fprintf(stderr, "page %llu lies beyond the end of %s (%llu pages)\n",
                   static_cast<unsigned long long>(*pages->rbegin()), o.input.c_str(),
                   static_cast<unsigned long long>(pageCount));
      return 1;
    }
  }

  platform::File out;
  if (int err = out.CreateReadWrite(o.output); err != 0) {
    std::fprintf(stderr, "%s: cannot create (%s)\n", o.output.c_str(), platform::ErrorText(err).c_str());
    return 1;
  }
  // Copy block by block; pages to change are changed on the way, so the
  // original is read once and never written.
  std::map<uint64_t, Change> changes;
  std::mt19937_64 random(o.randomKey.value_or(0));
  std::vector<uint8_t> block(kCopyBlock);
  for (int64_t offset = 0; offset < length; offset += kCopyBlock) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(kCopyBlock, length - offset));
    std::span<uint8_t> bytes(block.data(), n);
    platform::IoResult r = in.ReadAt(offset, bytes);
    if (!r.ok() || r.bytes != static_cast<int64_t>(n)) {
      std::fprintf(stderr, "%s: read failed at %lld\n", o.input.c_str(), static_cast<long long>(offset));
      return 1;
    }
    for (size_t p = 0; p + engine::kPageSize <= n; p += engine::kPageSize) {
      const uint64_t pageNo = static_cast<uint64_t>(offset + static_cast<int64_t>(p)) / engine::kPageSize;
      std::span<uint8_t> page = bytes.subspan(p, engine::kPageSize);
      const bool asked = HeaderMatches(targets, page);
      if (o.randomPages.count(pageNo)) {
        for (size_t i = 0; i < page.size(); i += 8) {
          const uint64_t v = random();
          for (size_t j = 0; j < 8; ++j) page[i + j] = static_cast<uint8_t>(v >> (8 * j));
        }
        changes[pageNo] = Change::kRandom;
      } else if (asked || o.zeroPages.count(pageNo)) {
        std::fill(page.begin(), page.end(), uint8_t{0});
        changes[pageNo] = Change::kZero;
      }
    }
    r = out.WriteAt(offset, bytes);
    if (!r.ok()) {
      std::fprintf(stderr, "%s: write failed (%s)\n", o.output.c_str(), platform::ErrorText(r.error).c_str());
      return 1;
    }
  }
  if (!EveryRequestMet(o, targets, release)) {
    out.Close();
    std::error_code ignored;
    std::filesystem::remove(o.output, ignored);
    std::fprintf(stderr, "%s: not written\n", o.output.c_str());
    return 1;
  }
  for (const auto& [pageNo, change] : changes)
    std::printf("%s\t%llu\n", change == Change::kZero ? "ZERO" : "RANDOM", static_cast<unsigned long long>(pageNo));
  return 0;
}

}  // namespace tools
