/*
 * Points the ODBC driver manager and FreeTDS at configuration written for this test run. The
 * driver lookups return the first readable library among a fixed list of paths. UseTestOdbcConfig
 * writes three files into a fresh temporary folder once per process and sets the environment
 * variables that name them.
 */
#include "odbc_test_env.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace testing_support {

namespace {

std::string FirstExisting(std::initializer_list<const char*> paths) {
  for (const char* p : paths)
    if (access(p, R_OK) == 0) return p;
  // An empty result means no driver was found, and the odbcinst.ini entry then gets an empty
  // Driver value.
  return {};
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace

std::string FreeTdsDriverPath() {
  return FirstExisting({"/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so", "/usr/lib/aarch64-linux-gnu/odbc/libtdsodbc.so",
                        "/usr/lib/odbc/libtdsodbc.so"});
}

std::string SqliteDriverPath() {
  return FirstExisting({"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so",
                        "/usr/lib/aarch64-linux-gnu/odbc/libsqlite3odbc.so", "/usr/lib/odbc/libsqlite3odbc.so"});
}

const std::string& UseTestOdbcConfig() {
  // A function-local static is initialized once even with concurrent callers, so every test shares
  // one folder.
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kxd-odbc-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    // If mkdtemp fails, the files are written straight into the system temp folder.
    const std::filesystem::path dir = made != nullptr ? made : std::filesystem::temp_directory_path();
    // Clear text to the local responder; the protocol version it speaks.
    WriteFile(dir / "freetds.conf",
              "[global]\n\ttds version = 7.4\n\tencryption = off\n\tclient charset = UTF-8\n");
    WriteFile(dir / "odbcinst.ini", "[FreeTDS]\nDriver=" + FreeTdsDriverPath() + "\n\n[SQLite3]\nDriver=" +
                                        SqliteDriverPath() + "\n");
    WriteFile(dir / "odbc.ini", "");
    setenv("FREETDSCONF", (dir / "freetds.conf").c_str(), 1);
    setenv("ODBCSYSINI", dir.c_str(), 1);
    // ODBCINSTINI is given as a file name relative to ODBCSYSINI, not as a full path.
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
    setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
    // A test run never leaves the folder behind.
    static char removeAtExit[4096];
    snprintf(removeAtExit, sizeof removeAtExit, "%s", dir.c_str());
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removeAtExit, ec);
    });
    return dir.string();
  }();
  return folder;
}

}  // namespace testing_support
