# The fuzz targets in ctest: one test builds them (clang, a tree of its own under the build
# directory), then each target runs a short fixed number of inputs from its seed corpus.
find_program(VELKORA_FUZZ_CXX NAMES clang++-16)
if(NOT VELKORA_FUZZ_CXX)
  message(STATUS "fuzz: clang++-16 not found, fuzz tests left out (scripts/setup.sh installs it)")
  return()
endif()

set(fuzz_script "${CMAKE_SOURCE_DIR}/fuzz/fuzz.sh")
set(fuzz_tree "${CMAKE_BINARY_DIR}/fuzz")
set(VELKORA_FUZZ_RUNS 20000 CACHE STRING "inputs per fuzz target in a test run")

add_test(NAME fuzz.build COMMAND bash "${fuzz_script}" build "${fuzz_tree}")
set_tests_properties(fuzz.build PROPERTIES FIXTURES_SETUP fuzz_tree TIMEOUT 1200 LABELS fuzz
                     ENVIRONMENT "VELKORA_FUZZ_CXX=${VELKORA_FUZZ_CXX}")

file(GLOB fuzz_targets RELATIVE "${CMAKE_SOURCE_DIR}/fuzz/corpus" "${CMAKE_SOURCE_DIR}/fuzz/corpus/*")
foreach(target IN LISTS fuzz_targets)
  add_test(NAME fuzz.${target} COMMAND bash "${fuzz_script}" run "${fuzz_tree}" ${target} ${VELKORA_FUZZ_RUNS})
  set_tests_properties(fuzz.${target} PROPERTIES FIXTURES_REQUIRED fuzz_tree TIMEOUT 300 LABELS fuzz)
endforeach()
