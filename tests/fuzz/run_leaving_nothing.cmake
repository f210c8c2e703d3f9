# Runs a fuzz target and fails when the run leaves a file behind.
#
#   cmake -DTMP=FOLDER -P run_leaving_nothing.cmake COMMAND [ARG...]
#
# The run gets FOLDER, emptied first, as its temporary folder (TMPDIR): a
# target that writes files there and counts on the exit handlers to remove
# them leaves them when libFuzzer ends the run, which skips those handlers.
# FOLDER is removed afterwards; the test fails when the command fails or
# anything is left in it.
set(command)
set(collect OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(collect)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} MATCHES "run_leaving_nothing\\.cmake$")
    set(collect ON)
  endif()
endforeach()
if(NOT TMP OR NOT command)
  message(FATAL_ERROR "usage: cmake -DTMP=FOLDER -P run_leaving_nothing.cmake COMMAND [ARG...]")
endif()
file(REMOVE_RECURSE "${TMP}")
file(MAKE_DIRECTORY "${TMP}")
set(ENV{TMPDIR} "${TMP}")
execute_process(COMMAND ${command} RESULT_VARIABLE rc)
file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE "${TMP}" "${TMP}/*")
file(REMOVE_RECURSE "${TMP}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the fuzz target failed (${rc})")
endif()
if(left)
  message(FATAL_ERROR "the fuzz target left files behind in its temporary folder: ${left}")
endif()
