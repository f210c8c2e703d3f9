// main() of the test binaries.
//
// ctest runs one process per test suite (tests/cmake/suite_tests.cmake). A
// process whose selected cases were all skipped (real data files absent)
// exits with kSkipExitCode, which ctest shows as a skipped entry; a process
// with any failure keeps GoogleTest's failing exit code, so a skip never
// hides a failure.
#include <gtest/gtest.h>

namespace {
constexpr int kSkipExitCode = 77;  // KXD_SKIP_EXIT_CODE in suite_tests.cmake
}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  if (rc == 0 && unit.skipped_test_count() > 0 && unit.successful_test_count() == 0) return kSkipExitCode;
  return rc;
}
