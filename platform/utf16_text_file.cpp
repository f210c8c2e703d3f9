/*
 * Writes UTF-16LE text files. Create opens the file and writes the byte-order mark; Write and
 * WriteLine then append at position_, which advances by the bytes each write reports. After the
 * first failure ok_ stays false, later writes return false without touching the file, and error_
 * keeps that failure's errno.
 */
#include "platform/utf16_text_file.h"

#include "platform/text.h"

namespace platform {

int Utf16TextFile::Create(const std::string& path) {
  position_ = 0;
  error_ = 0;
  int err = file_.CreateReadWrite(path);
  ok_ = err == 0;
  if (!ok_) return err;
  static constexpr uint8_t kBom[2] = {0xFF, 0xFE};
  IoResult r = file_.WriteAt(0, kBom);
  if (!r.ok()) {
    ok_ = false;
    error_ = r.error;
    return r.error;
  }
  position_ = 2;
  return 0;
}

bool Utf16TextFile::Write(std::string_view utf8) {
  if (!ok_) return false;
  std::vector<uint8_t> bytes = Utf8ToUtf16Le(utf8);
  IoResult r = file_.WriteAt(position_, bytes);
  if (!r.ok()) {
    ok_ = false;
    error_ = r.error;
    return false;
  }
  position_ += r.bytes;
  return true;
}

bool Utf16TextFile::WriteLine(std::string_view utf8) {
  std::string line(utf8);
  line += "\r\n";
  return Write(line);
}

}  // namespace platform
