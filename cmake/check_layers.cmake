# cmake -DSOURCE_DIR=<src folder> -P check_layers.cmake
# Fails when a source file includes a layer it must not see: the layers depend downwards only
# (shared <- domain <- application <- infrastructure/interfaces <- server), and the interfaces
# reach storage (its implementations and the repository interfaces alike), password hashing and
# the metrics registry only through the application services that src/server/ wires in (token
# and API-key checks are theirs to make).
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers: SOURCE_DIR is not set")
endif()

# <folder> <regex of forbidden include targets>
set(rules
  "shared"         "^(domain|application|infrastructure|interfaces|server|config|apps|desktop)/"
  "domain"         "^(application|infrastructure|interfaces|server|config|apps|desktop)/|^SQLiteCpp/|^sqlite3|^boost/beast|^gtk/"
  "application"    "^(infrastructure|interfaces|server|apps|desktop)/|^SQLiteCpp/|^sqlite3"
  "interfaces"     "^(infrastructure/database|infrastructure/metrics|domain/repositories|server|apps|desktop)/|^domain/[a-z_]+/repository\\.hpp|^infrastructure/crypto/password|^SQLiteCpp/|^sqlite3"
  "infrastructure" "^(interfaces|server|apps|desktop)/")

set(violations "")
list(LENGTH rules count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET rules ${i} folder)
  list(GET rules ${j} forbidden)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.hpp" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" target "${line}")
      if(target MATCHES "${forbidden}")
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
        list(APPEND violations "${shown}: includes ${target}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Includes against the layering:\n  ${text}")
endif()
message(STATUS "check_layers: no include against the layering")
