# Shared build settings: warnings, precompiled headers, and one helper per kind of target.

# GCC 12 reports false array bounds inside libstdc++ string concatenation at -O2.
set(EVRELLE_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers -Wno-array-bounds -Wno-stringop-overflow)

# Headers nearly every translation unit includes; precompiled once per target.
set(EVRELLE_PCH_HEADERS
  <string> <vector> <map> <optional> <memory> <functional>
  <nlohmann/json.hpp>
  <QString> <QByteArray> <QList> <QHash> <QObject> <QDir> <QFile> <QFileInfo>)

# evrelle_library(NAME [DEPS ...]): a static library of every source under src/NAME.
function(evrelle_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/src/${name}/*.cpp" "${CMAKE_SOURCE_DIR}/src/${name}/*.h")
  add_library(evrelle_${name} STATIC ${sources})
  add_library(evrelle::${name} ALIAS evrelle_${name})
  target_include_directories(evrelle_${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_compile_options(evrelle_${name} PRIVATE ${EVRELLE_WARNINGS})
  target_link_libraries(evrelle_${name} PUBLIC ${ARG_DEPS})
  target_precompile_headers(evrelle_${name} PRIVATE ${EVRELLE_PCH_HEADERS})
endfunction()

# evrelle_test(NAME [DEPS ...]): one GoogleTest executable of every source under tests/NAME,
# registered as one ctest test so that ctest -j runs the subsystems in parallel.
function(evrelle_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/${name}/*.cpp")
  add_executable(test_${name} ${sources})
  target_compile_options(test_${name} PRIVATE ${EVRELLE_WARNINGS})
  target_link_libraries(test_${name} PRIVATE evrelle_test_support ${ARG_DEPS})
  target_precompile_headers(test_${name} PRIVATE ${EVRELLE_PCH_HEADERS} <gtest/gtest.h>)
  add_test(NAME ${name} COMMAND test_${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
endfunction()
