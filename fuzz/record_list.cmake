# cmake -DGENERATED=<dir> -DOUTPUT=<file> -P record_list.cmake
# One VELKORA_RECORD(version, type) line per Request/Response record of the generated headers in
# <dir>; the file is left alone when the list is unchanged.
set(records "")
foreach(version v16 v201)
  file(STRINGS ${GENERATED}/shared/ocpp/${version}/messages.hpp lines
       REGEX "^std::expected<[A-Za-z0-9]+(Request|Response), std::string> from_json<")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^std::expected<([A-Za-z0-9]+), .*" "\\1" type "${line}")
    string(APPEND records "VELKORA_RECORD(${version}, ${type})\n")
  endforeach()
endforeach()
if(NOT records)
  message(FATAL_ERROR "record_list: no records in ${GENERATED}")
endif()
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${records}")
