# velkora_migration_list(<target> <folder>): the ordered list of schema migrations, made from the
# names of the files in <folder> besides migrator.cpp and schema.cpp (mYYYYMMDD_NNNNNN_<what>.cpp,
# each defining `Migration <its name>()`) into the build tree as
# infrastructure/database/migrator/migration_list.hpp, on <target>'s include path.
# A new migration is its file alone. File name order is apply order, and the step numbers NNNNNN
# run 1, 2, 3... in it: a repeated or skipped number (two branches picking the same one, a file
# lost in a merge) fails the configure instead of reordering or dropping a step.
function(velkora_migration_list target folder)
  # Every other source there is a migration, so a misnamed one stops the build instead of
  # compiling unlisted.
  file(GLOB files RELATIVE "${folder}" CONFIGURE_DEPENDS "${folder}/*.cpp")
  list(REMOVE_ITEM files migrator.cpp schema.cpp)
  list(SORT files)
  set(body "")
  set(expected 1)
  foreach(file IN LISTS files)
    if(NOT file MATCHES "^(m[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]_([0-9][0-9][0-9][0-9][0-9][0-9])_[a-z0-9_]+)\\.cpp$")
      message(FATAL_ERROR "Migration file ${folder}/${file} is not named mYYYYMMDD_NNNNNN_<what>.cpp")
    endif()
    set(name "${CMAKE_MATCH_1}")
    math(EXPR step "1${CMAKE_MATCH_2} - 1000000")
    if(NOT step EQUAL expected)
      message(FATAL_ERROR "Migration ${name} has step ${step} where step ${expected} comes next in "
                          "${folder}: each step number is used once, in file name order")
    endif()
    math(EXPR expected "${expected} + 1")
    string(APPEND body " \\\n    X(${name})")
  endforeach()
  if(NOT files)
    message(FATAL_ERROR "No migration files in ${folder}")
  endif()
  set(out_dir "${PROJECT_BINARY_DIR}/generated/migrations")
  file(CONFIGURE OUTPUT "${out_dir}/infrastructure/database/migrator/migration_list.hpp"
       CONTENT "#pragma once\n// Generated from the file names in src/infrastructure/database/migrator/ (cmake/migrations.cmake).\n#define VELKORA_MIGRATIONS(X)${body}\n"
       @ONLY)
  target_include_directories(${target} PUBLIC "${out_dir}")
endfunction()
