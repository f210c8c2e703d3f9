# Fuzz targets beside the decoders.
#
# A folder with decoders of untrusted bytes has a fuzz/ subfolder: one file
# NAME_fuzzer.cpp per target (see tests/fuzz/fuzz_target.h), a CMakeLists.txt
# with kxd_fuzz_folder(LIBRARIES...), and regressions/NAME/ with the inputs
# that once broke the target. The folder is named in KXD_FUZZ_FOLDERS (top
# CMakeLists.txt).
#
# Each target is built twice:
# - in the normal (sanitizer) build as kxd_fuzz_NAME, which writes the start
#   inputs at build time (FOLDER/fuzz/NAME/start/ in the build tree; small
#   extracts of the real files, never copies of them) and replays inputs.
#   Test fuzz/NAME/replay runs it over the start inputs and the regressions.
#   Both tests fail when the run leaves a file in its temporary folder
#   (run_leaving_nothing.cmake): a target writes no file, as libFuzzer ends
#   a run without the exit handlers that would remove one.
# - with clang and libFuzzer, when clang is installed, in the sub-build
#   fuzz-clang/ of the build tree. Test fuzz/NAME/run fuzzes it for
#   KXD_FUZZ_SECONDS seconds under AddressSanitizer and
#   UndefinedBehaviorSanitizer, starting from the start inputs and the
#   regressions; inputs it finds go to FOLDER/fuzz/NAME/work/ of the build
#   tree, a failing input to FOLDER/fuzz/NAME/found-*.
#
# A failing input found this way becomes a regression case: copy it into
# FOLDER/fuzz/regressions/NAME/ under a name that says what it broke, fix the
# decoder, and the replay test keeps it fixed.

set(KXD_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KXD_FUZZ_SECONDS 4 CACHE STRING "Seconds the test command fuzzes each fuzz target")
option(KXD_FUZZ "Build the fuzz targets with clang and libFuzzer when clang is installed" ON)

# Sources every target needs besides its own file: the page builder makes
# the start inputs that real files do not have (compressed pages, ...).
function(kxd_fuzz_support_library)
  if(NOT TARGET kxd_fuzz_support)
    add_library(kxd_fuzz_support STATIC ${CMAKE_SOURCE_DIR}/tests/support/page_builder.cpp
                                        ${CMAKE_SOURCE_DIR}/tests/support/real_pages.cpp)
    target_include_directories(kxd_fuzz_support PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(kxd_fuzz_support PUBLIC kxd_engine kxd_platform)
    target_compile_definitions(kxd_fuzz_support PRIVATE KXD_TESTDATA_DIR="${KXD_TESTDATA_DIR}")
  endif()
endfunction()

# In the clang sub-build (KXD_FUZZ_ONLY): libFuzzer executables only.
# Otherwise: the replay executables, their start inputs and the tests.
function(kxd_fuzz_folder)
  kxd_fuzz_support_library()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzzer.cpp)
  foreach(source IN LISTS sources)
    get_filename_component(name ${source} NAME_WE)
    string(REGEX REPLACE "_fuzzer$" "" name ${name})
    set(exe kxd_fuzz_${name})
    if(KXD_FUZZ_ONLY)
      add_executable(${exe} ${source})
      target_link_libraries(${exe} PRIVATE kxd_fuzz_support ${ARGN})
      target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
      continue()
    endif()
    add_executable(${exe} ${source} ${KXD_FUZZ_DIR}/fuzz_main.cpp)
    target_link_libraries(${exe} PRIVATE kxd_fuzz_support ${ARGN} kxd_warnings)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name})
    set(start ${work}/start)
    set(regressions ${CMAKE_CURRENT_SOURCE_DIR}/regressions/${name})
    add_custom_command(OUTPUT ${work}/start.stamp
      COMMAND ${exe} --start-inputs ${start} ${KXD_TESTDATA_DIR}
      COMMAND ${CMAKE_COMMAND} -E touch ${work}/start.stamp
      DEPENDS ${exe}
      COMMENT "Start inputs of fuzz target ${name}"
      VERBATIM)
    add_custom_target(${exe}_start ALL DEPENDS ${work}/start.stamp)
    # Each test runs the target with an empty temporary folder of its own and
    # fails when the run leaves anything there (run_leaving_nothing.cmake).
    add_test(NAME fuzz/${name}/replay
      COMMAND ${CMAKE_COMMAND} -DTMP=${work}/tmp-replay -P ${KXD_FUZZ_DIR}/run_leaving_nothing.cmake
              $<TARGET_FILE:${exe}> ${start} ${regressions})
    set_tests_properties(fuzz/${name}/replay PROPERTIES LABELS fuzz
      ENVIRONMENT_MODIFICATION "LSAN_OPTIONS=set:suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
    if(KXD_FUZZ_CLANG_DIR)
      file(RELATIVE_PATH folder ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
      file(MAKE_DIRECTORY ${work}/work)
      add_test(NAME fuzz/${name}/run
        COMMAND ${CMAKE_COMMAND} -DTMP=${work}/tmp-run -P ${KXD_FUZZ_DIR}/run_leaving_nothing.cmake
                ${KXD_FUZZ_CLANG_DIR}/${folder}/${exe} -max_total_time=${KXD_FUZZ_SECONDS} -timeout=30
                -rss_limit_mb=3072 -print_final_stats=1 -artifact_prefix=${work}/found-
                ${work}/work ${start} ${regressions})
      # Started first: they take their seconds whatever else runs.
      set_tests_properties(fuzz/${name}/run PROPERTIES LABELS fuzz COST 1000
        ENVIRONMENT_MODIFICATION "LSAN_OPTIONS=set:suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
    endif()
  endforeach()
endfunction()

# The clang sub-build: configured from the normal build when clang++ can link
# a libFuzzer target; built as part of it.
function(kxd_fuzz_clang_build)
  if(NOT KXD_FUZZ)
    return()
  endif()
  find_program(KXD_CLANGXX NAMES clang++ clang++-14)
  find_program(KXD_CLANG NAMES clang clang-14)
  if(NOT KXD_CLANGXX OR NOT KXD_CLANG)
    message(STATUS "clang not found: the fuzz targets are only replayed, not fuzzed")
    return()
  endif()
  set(probe ${CMAKE_BINARY_DIR}/fuzz-probe.cpp)
  file(WRITE ${probe} "#include <cstddef>\n#include <cstdint>\n"
       "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
  execute_process(COMMAND ${KXD_CLANGXX} -fsanitize=fuzzer,address,undefined ${probe} -o ${CMAKE_BINARY_DIR}/fuzz-probe
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(STATUS "clang cannot link libFuzzer (libclang-rt-14-dev): the fuzz targets are only replayed")
    return()
  endif()
  set(KXD_FUZZ_CLANG_DIR ${CMAKE_BINARY_DIR}/fuzz-clang PARENT_SCOPE)
  include(ExternalProject)
  ExternalProject_Add(kxd_fuzz_clang
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz-clang
    CMAKE_GENERATOR ${CMAKE_GENERATOR}
    CMAKE_ARGS -DKXD_FUZZ_ONLY=ON -DCMAKE_BUILD_TYPE=Debug
               -DCMAKE_CXX_COMPILER=${KXD_CLANGXX} -DCMAKE_C_COMPILER=${KXD_CLANG}
               -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
               -DKXD_TESTDATA_DIR=${KXD_TESTDATA_DIR}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel 3
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
endfunction()

# Either the clang sub-build itself, or the fuzz part of the normal build.
if(KXD_FUZZ_ONLY)
  add_compile_options(-O1 -fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_subdirectory(platform)
  foreach(folder IN LISTS KXD_FUZZ_FOLDERS)
    add_subdirectory(${folder})
    add_subdirectory(${folder}/fuzz)
  endforeach()
else()
  kxd_fuzz_clang_build()
  foreach(folder IN LISTS KXD_FUZZ_FOLDERS)
    add_subdirectory(${folder}/fuzz)
  endforeach()
endif()
