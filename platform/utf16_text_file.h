// Writer of the text files the system produces: UTF-16LE with the byte-order
// mark FF FE and CR LF line ends. Text is passed in as UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace platform {

class Utf16TextFile {
 public:
  // Creates (or empties) the file and writes the byte-order mark.
  // Returns 0 or the errno; error() tells a failed write of the mark (the
  // file was made) from a file that could not be made.
  int Create(const std::string& path);
  // Writes the text's code units without a terminator.
  bool Write(std::string_view utf8);
  // Writes the text followed by CR LF.
  bool WriteLine(std::string_view utf8);
  void Close() { file_.Close(); }
  bool ok() const { return ok_; }
  // The errno of the first write that failed since Create (the mark's
  // included); 0 while every write went through.
  int error() const { return error_; }

 private:
  File file_;
  int64_t position_ = 0;
  bool ok_ = false;
  int error_ = 0;
};

}  // namespace platform
