# One ctest entry per GoogleTest test suite of a test binary.
#
# Starting a sanitized test process costs far more than most test cases (a Qt
# binary spends over a second before its first case), so a process per case
# made most of the suite's time start-up. An entry per suite keeps the cases
# of one suite in one process, keeps ctest's parallelism across suites and
# keeps the names that `ctest -R` selects by. The list is read from the
# binary after every build, so suites added later get their entry without
# any change here.
#
# Entry names are FOLDER/SUITE (e.g. engine/LargeValueTest); the command is
# the binary with --gtest_filter=SUITE.*. A suite whose cases were all
# skipped exits with kSkipExitCode (see test_main.cpp) and shows as skipped;
# one failure among skips still fails the entry.
#
# A suite of a few long cases that share nothing (each opens its own real
# files) can be named in BY_CASE: it gets an entry per case instead,
# FOLDER/SUITE.CASE with --gtest_filter=SUITE.CASE, so that its cases run
# side by side. A suite whose cases share work made once for the suite
# (SetUpTestSuite) keeps one entry: an entry per case would make it anew in
# each.
#
# Used in two ways: kxd_add_suite_tests(TARGET FOLDER [BY_CASE SUITE...]) from
# a CMakeLists, and as a script (cmake -P) that the post-build step runs to
# write the entries.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...)
  execute_process(COMMAND "${EXE}" --gtest_list_tests
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 120)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}):\n${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  string(REPLACE "," ";" byCase "${BY_CASE}")
  set(content "# Written by suite_tests.cmake after building ${EXE}\n")
  # One entry: NAME runs the cases FILTER selects.
  function(add_entry name filter)
    string(APPEND content
      "add_test([=[${name}]=] [=[${EXE}]=] [=[--gtest_filter=${filter}]=])\n"
      "set_tests_properties([=[${name}]=] PROPERTIES SKIP_RETURN_CODE ${SKIP_CODE}"
      " ENVIRONMENT [=[QT_QPA_PLATFORM=offscreen]=]"
      " ENVIRONMENT_MODIFICATION [=[LSAN_OPTIONS=set:suppressions=${LSAN_SUPP}]=]"
      " LABELS [=[${FOLDER}]=])\n")
    set(content "${content}" PARENT_SCOPE)
  endfunction()
  set(suite "")
  foreach(line IN LISTS lines)
    # Suite lines start in column 0 and end with '.', maybe followed by a
    # "  # TypeParam = ..." comment; case lines are indented, maybe followed
    # by a "  # GetParam() = ..." comment.
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      if(NOT suite IN_LIST byCase)
        add_entry("${FOLDER}/${suite}" "${suite}.*")
      endif()
    elseif(suite IN_LIST byCase AND line MATCHES "^  ([^ ]+)")
      add_entry("${FOLDER}/${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}")
    endif()
  endforeach()
  file(WRITE "${OUT}" "${content}")
  return()
endif()

set(KXD_SUITE_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
# Exit code of a test process whose selected cases were all skipped.
set(KXD_SKIP_EXIT_CODE 77)

function(kxd_add_suite_tests target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "BY_CASE")
  list(JOIN arg_BY_CASE "," byCase)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${target}> -D OUT=${out} -D FOLDER=${folder}
            -D SKIP_CODE=${KXD_SKIP_EXIT_CODE} -D LSAN_SUPP=${CMAKE_SOURCE_DIR}/tests/lsan.supp
            -D BY_CASE=${byCase}
            -P ${KXD_SUITE_TESTS_SCRIPT}
    BYPRODUCTS ${out}
    VERBATIM)
  # ctest reads the entries only once the binary was built.
  set(guard "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  file(WRITE ${guard}
    "if(EXISTS [=[${out}]=])\n  include([=[${out}]=])\nelse()\n"
    "  add_test([=[${folder}/NOT_BUILT]=] [=[${target}_NOT_BUILT]=])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${guard})
endfunction()
