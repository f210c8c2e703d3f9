# The ctest entries of a GoogleTest test binary: few processes, each running
# many cases.
#
# Starting and ending a sanitized test process costs far more than most test
# cases (the sanitizers register every global at start and the leak check
# scans them at exit), and the cost grows with the processes that run side by
# side: the engine's 58 suites took 25 CPU-seconds as 58 processes under
# `ctest --parallel 8` and 4 as one process. So the suites of a binary share
# one entry, FOLDER/grouped, run with --gtest_filter=SUITE1.*:SUITE2.*:...,
# but for the suites named in the CMakeLists:
# - ALONE: a suite of long cases (seconds of real files or of waiting on a
#   server) gets an entry of its own, FOLDER/SUITE, so that it runs beside
#   the others;
# - BY_CASE: a suite of a few long cases that share nothing (each opens its
#   own real files) gets an entry per case, FOLDER/SUITE.CASE. A suite whose
#   cases share work made once for the suite (SetUpTestSuite) is not named
#   here: an entry per case would make it anew in each.
# With GROUPS N the other suites are dealt in turn into N entries,
# FOLDER/grouped-1 to FOLDER/grouped-N. The list is read from the binary
# after every build, so suites added later join a grouped entry without any
# change here. `ctest -R FOLDER/` selects a folder; a single suite runs as
# the binary with --gtest_filter=SUITE.*.
#
# An entry whose cases were all skipped exits with kSkipExitCode (see
# test_main.cpp) and shows as skipped; one failure among skips still fails
# the entry.
#
# PROCESSORS tells ctest how many processes an entry keeps busy (the tool
# tests run the tool several at a time), so that `ctest --parallel N` does
# not start more side by side than there are cores: sanitized processes
# crowding the cores slow each other far more than they gain.
#
# Used in two ways: kxd_add_suite_tests(TARGET FOLDER [PROCESSORS N]
# [GROUPS N] [ALONE SUITE...] [BY_CASE SUITE...]) from a CMakeLists, and as
# a script (cmake -P) that the post-build step runs to write the entries.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...)
  execute_process(COMMAND "${EXE}" --gtest_list_tests
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 120)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}):\n${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  string(REPLACE "," ";" byCase "${BY_CASE}")
  string(REPLACE "," ";" alone "${ALONE}")
  set(content "# Written by suite_tests.cmake after building ${EXE}\n")
  # One entry: NAME runs the cases FILTER selects. COST orders the start of
  # a run that has no times of an earlier one (a fresh clone): the grouped
  # entries, the longest, first, then the suites and cases of their own, then
  # the fuzz runs (fuzz.cmake).
  function(add_entry name filter cost)
    string(APPEND content
      "add_test([=[${name}]=] [=[${EXE}]=] [=[--gtest_filter=${filter}]=])\n"
      "set_tests_properties([=[${name}]=] PROPERTIES SKIP_RETURN_CODE ${SKIP_CODE} COST ${cost}"
      " PROCESSORS ${PROCESSORS}"
      " ENVIRONMENT [=[QT_QPA_PLATFORM=offscreen]=]"
      " ENVIRONMENT_MODIFICATION [=[LSAN_OPTIONS=set:suppressions=${LSAN_SUPP}]=]"
      " LABELS [=[${FOLDER}]=])\n")
    set(content "${content}" PARENT_SCOPE)
  endfunction()
  set(suite "")
  set(grouped "")
  foreach(line IN LISTS lines)
    # Suite lines start in column 0 and end with '.', maybe followed by a
    # "  # TypeParam = ..." comment; case lines are indented, maybe followed
    # by a "  # GetParam() = ..." comment.
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      if(suite IN_LIST alone)
        add_entry("${FOLDER}/${suite}" "${suite}.*" 1500)
      elseif(NOT suite IN_LIST byCase)
        list(APPEND grouped "${suite}.*")
      endif()
    elseif(suite IN_LIST byCase AND line MATCHES "^  ([^ ]+)")
      add_entry("${FOLDER}/${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}" 1500)
    endif()
  endforeach()
  # GROUPS entries share the suites, dealt in turn.
  if(NOT GROUPS OR GROUPS LESS 1)
    set(GROUPS 1)
  endif()
  list(LENGTH grouped count)
  if(count LESS GROUPS)
    set(GROUPS ${count})
  endif()
  foreach(g RANGE 1 ${GROUPS})
    if(g GREATER count)
      break()
    endif()
    set(filter "")
    math(EXPR i "${g} - 1")
    while(i LESS count)
      list(GET grouped ${i} pattern)
      list(APPEND filter "${pattern}")
      math(EXPR i "${i} + ${GROUPS}")
    endwhile()
    list(JOIN filter ":" filter)
    if(GROUPS EQUAL 1)
      add_entry("${FOLDER}/grouped" "${filter}" 2000)
    else()
      add_entry("${FOLDER}/grouped-${g}" "${filter}" 2000)
    endif()
  endforeach()
  file(WRITE "${OUT}" "${content}")
  return()
endif()

set(KXD_SUITE_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
# Exit code of a test process whose selected cases were all skipped.
set(KXD_SKIP_EXIT_CODE 77)

function(kxd_add_suite_tests target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "PROCESSORS;GROUPS" "ALONE;BY_CASE")
  if(NOT arg_PROCESSORS)
    set(arg_PROCESSORS 1)
  endif()
  list(JOIN arg_BY_CASE "," byCase)
  list(JOIN arg_ALONE "," alone)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${target}> -D OUT=${out} -D FOLDER=${folder}
            -D SKIP_CODE=${KXD_SKIP_EXIT_CODE} -D LSAN_SUPP=${CMAKE_SOURCE_DIR}/tests/lsan.supp
            -D BY_CASE=${byCase} -D ALONE=${alone} -D PROCESSORS=${arg_PROCESSORS} -D GROUPS=${arg_GROUPS}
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
