# Shared build settings: warnings, build profiles, and one helper per kind of target.

# GCC 12 reports false array bounds inside libstdc++ string concatenation at -O2.
set(EVRELLE_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers -Wno-array-bounds -Wno-stringop-overflow)

# The declared graph between the project's libraries, written for scripts/check-layers:
# one line per target, "target|source folder|direct project dependencies".
set(EVRELLE_LAYERS_FILE "${CMAKE_BINARY_DIR}/layers.txt")
file(WRITE "${EVRELLE_LAYERS_FILE}" "")

# Only targets with a Q_OBJECT class run moc: an automoc step per target costs a process and a
# compile even when it finds nothing.
function(_evrelle_automoc target)
  foreach(file IN LISTS ARGN)
    if(file MATCHES "\\.h$")
      file(STRINGS "${file}" hits REGEX "Q_OBJECT|Q_GADGET")
      if(hits)
        set_target_properties(${target} PROPERTIES AUTOMOC ON)
        return()
      endif()
    endif()
  endforeach()
endfunction()

function(_evrelle_record_layer target folder)
  set(project_deps "")
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "^evrelle(::|_)")
      string(REGEX REPLACE "^evrelle(::|_)" "evrelle_" dep "${dep}")
      list(APPEND project_deps "${dep}")
    endif()
  endforeach()
  list(JOIN project_deps "," joined)
  file(APPEND "${EVRELLE_LAYERS_FILE}" "${target}|${folder}|${joined}\n")
endfunction()

# evrelle_library(NAME [DIR folder] [PUBLIC deps...] [PRIVATE deps...]): a static library of the
# sources directly in src/<folder> (default: src/NAME). A folder holds one library; a subsystem
# whose parts depend on different things has one subfolder per library.
function(evrelle_library name)
  cmake_parse_arguments(ARG "" "DIR" "PUBLIC;PRIVATE" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR "${name}")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/src/${ARG_DIR}/*.cpp" "${CMAKE_SOURCE_DIR}/src/${ARG_DIR}/*.h")
  add_library(evrelle_${name} STATIC ${sources})
  add_library(evrelle::${name} ALIAS evrelle_${name})
  target_include_directories(evrelle_${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_compile_options(evrelle_${name} PRIVATE ${EVRELLE_WARNINGS})
  target_link_libraries(evrelle_${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  _evrelle_automoc(evrelle_${name} ${sources})
  _evrelle_record_layer(evrelle_${name} "src/${ARG_DIR}" ${ARG_PUBLIC} ${ARG_PRIVATE})
endfunction()

# evrelle_test(NAME [DIR folder] [GUI] [DEPS ...]): one GoogleTest executable of every source
# under tests/<folder> (default: tests/NAME), registered as one ctest test so that ctest -j runs
# the subsystems in parallel. GUI tests get a QGuiApplication main (no widgets); the others a
# QApplication main.
function(evrelle_test name)
  cmake_parse_arguments(ARG "GUI" "DIR" "DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR "${name}")
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/tests/${ARG_DIR}/*.cpp" "${CMAKE_SOURCE_DIR}/tests/${ARG_DIR}/*.h")
  # A harness folder holds a program of its own, built beside the tests.
  list(FILTER sources EXCLUDE REGEX "/harness/")
  # A subsystem without tests yet registers none.
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_compile_options(test_${name} PRIVATE ${EVRELLE_WARNINGS})
  if(ARG_GUI)
    set(support evrelle_test_main_gui)
  else()
    set(support evrelle_test_main_widgets)
  endif()
  target_link_libraries(test_${name} PRIVATE ${support} ${ARG_DEPS})
  _evrelle_automoc(test_${name} ${sources})
  _evrelle_record_layer(test_${name} "tests/${ARG_DIR}" ${ARG_DEPS} evrelle_test_support)
  add_test(NAME ${name} COMMAND test_${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
endfunction()
