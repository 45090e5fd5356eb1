# JSON from outside becomes a value only through the bounded reader of src/common/json.cpp: no
# other source of the program or its tools calls a parser of its own, so no reader can skip the
# nesting bound. Run by ctest as: cmake -DROOT=… -P json_readers.cmake
# Under -P no policy is set unless the script sets it: if() would read a quoted word as a variable.
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE sources "${ROOT}/src/*.cpp" "${ROOT}/src/*.h" "${ROOT}/tools/*.cpp" "${ROOT}/tools/*.h")
set(parsers "(json|Json|JSON)::(parse|accept|sax_parse|from_cbor|from_msgpack|from_ubjson|from_bson|from_bjdata)[ (<]|QJsonDocument::fromJson|QCborValue::fromCbor|\"_json")
set(offenders "")
foreach(source IN LISTS sources)
  if(source STREQUAL "${ROOT}/src/common/json.cpp")
    continue()
  endif()
  file(STRINGS "${source}" hits REGEX "${parsers}")
  if(hits)
    string(APPEND offenders "\n  ${source}")
  endif()
endforeach()
if(offenders)
  message(FATAL_ERROR "JSON parsed outside src/common/json.cpp (use parse_json or parse_ordered_json):${offenders}")
endif()
