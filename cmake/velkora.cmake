# Folders of many small files (one per command, one per row type) compile as one unit each: the
# headers they share are parsed once per folder instead of once per file. OFF compiles every file
# on its own, which shows a file that does not include what it uses.
option(VELKORA_UNITY_BUILD "Compile the folders named UNITY as one unit each" ON)

# g++ 12 misreports the sized operator delete of coroutine frames (a false positive that every
# coroutine-heavy file would otherwise have to silence itself).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-mismatched-new-delete)
endif()

# In a unity unit each .cpp is an included file, so g++ takes its file-local types (anonymous
# namespaces, lambdas held by coroutine frames) for types of a header that several units might
# share. Each .cpp is still included once, so only the unity units silence that; a file built on
# its own keeps the warning.
function(velkora_unity_quiet target)
  set_property(TARGET ${target} PROPERTY UNITY_BUILD_CODE_BEFORE_INCLUDE
    "#pragma GCC diagnostic ignored \"-Wsubobject-linkage\"")
endfunction()

# velkora_unity_folders(<target> <base> <folder>...): the target's sources directly in each
# <base>/<folder> become one unit per folder.
function(velkora_unity_folders target base)
  if(NOT VELKORA_UNITY_BUILD OR NOT ARGN)
    return()
  endif()
  get_target_property(srcs ${target} SOURCES)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  velkora_unity_quiet(${target})
  foreach(folder IN LISTS ARGN)
    set(members "")
    foreach(src IN LISTS srcs)
      get_filename_component(dir "${src}" DIRECTORY)
      if(dir STREQUAL "${base}/${folder}")
        list(APPEND members "${src}")
      endif()
    endforeach()
    if(NOT members)
      message(FATAL_ERROR "velkora_unity_folders: no sources of ${target} in ${base}/${folder}")
    endif()
    string(MAKE_C_IDENTIFIER "${folder}" group)
    set_source_files_properties(${members} PROPERTIES UNITY_GROUP "${group}")
  endforeach()
endfunction()

# velkora_layer(<name> DIR <dir> [EXCLUDE <regex>...] [UNITY <folder>...] [DEPS <targets>...])
# One object library per source folder; files are picked up by glob so a new file needs no CMake edit.
# UNITY names sub-folders of <dir> whose files compile as one unit each (velkora_unity_folders).
function(velkora_layer name)
  cmake_parse_arguments(ARG "" "DIR" "EXCLUDE;UNITY;DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp")
  foreach(rx IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${rx}")
  endforeach()
  if(NOT srcs)
    set(stub "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    file(WRITE "${stub}" "// no sources yet\n")
    set(srcs "${stub}")
  endif()
  add_library(${name} OBJECT ${srcs})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wpedantic)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  velkora_unity_folders(${name} "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}" ${ARG_UNITY})
  set_property(GLOBAL APPEND PROPERTY VELKORA_LAYERS ${name})
endfunction()

# velkora_test_dirs(<prefix> <folder> [UNITY <group>...]): one GoogleTest executable per sub-folder
# of <folder> (and one for .cpp files directly in it), linked against velkora_core and tests/support.
# The groups named UNITY compile as one unit each.
function(velkora_test_dirs prefix folder)
  cmake_parse_arguments(ARG "" "" "UNITY" ${ARGN})
  file(GLOB children RELATIVE "${folder}" "${folder}/*")
  set(groups "")
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${folder}/${child}")
      list(APPEND groups "${child}")
    endif()
  endforeach()
  foreach(group IN LISTS groups)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${folder}/${group}/*.cpp")
    if(srcs)
      set(target "${prefix}_${group}")
      add_executable(${target} ${srcs})
      target_link_libraries(${target} PRIVATE velkora_test_support GTest::gtest_main GTest::gmock)
      target_compile_options(${target} PRIVATE -Wall -Wextra)
      if(VELKORA_UNITY_BUILD AND group IN_LIST ARG_UNITY)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
        velkora_unity_quiet(${target})
      endif()
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS ${prefix} ENVIRONMENT "VELKORA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    endif()
  endforeach()
endfunction()

# The malloc of the shipped binaries (the server and the desktop app). glibc's hands freed memory
# back with madvise as the writer thread frees it, and each call flushes the TLB of every core the
# process runs on; under load that was a large share of the writer's time.
set(VELKORA_ALLOCATOR "jemalloc" CACHE STRING "malloc of the server and the desktop app: jemalloc, mimalloc or glibc")
set_property(CACHE VELKORA_ALLOCATOR PROPERTY STRINGS jemalloc mimalloc glibc)

function(velkora_link_allocator target)
  if(VELKORA_ALLOCATOR STREQUAL "glibc")
    return()
  endif()
  if(NOT VELKORA_ALLOCATOR MATCHES "^(jemalloc|mimalloc)$")
    message(FATAL_ERROR "VELKORA_ALLOCATOR must be jemalloc, mimalloc or glibc, not ${VELKORA_ALLOCATOR}")
  endif()
  find_library(VELKORA_${VELKORA_ALLOCATOR}_LIBRARY ${VELKORA_ALLOCATOR})
  if(NOT VELKORA_${VELKORA_ALLOCATOR}_LIBRARY)
    message(FATAL_ERROR "lib${VELKORA_ALLOCATOR} not found: scripts/setup.sh installs it "
                        "(or configure with -DVELKORA_ALLOCATOR=glibc)")
  endif()
  # Nothing calls it by name: kept as needed so that its malloc replaces glibc's.
  target_link_libraries(${target} PRIVATE "-Wl,--push-state,--no-as-needed"
    "${VELKORA_${VELKORA_ALLOCATOR}_LIBRARY}" "-Wl,--pop-state")
endfunction()
