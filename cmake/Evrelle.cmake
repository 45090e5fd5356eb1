# Shared build settings: warnings, build profiles, and one helper per kind of target.

# GCC 12 reports false array bounds inside libstdc++ string concatenation at -O2.
set(EVRELLE_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers -Wno-array-bounds -Wno-stringop-overflow)

# The declared graph between the project's libraries, written for scripts/check-layers:
# one line per target, "target|source folder|direct project dependencies".
set(EVRELLE_LAYERS_FILE "${CMAKE_BINARY_DIR}/layers.txt")
file(WRITE "${EVRELLE_LAYERS_FILE}" "")

# moc runs only on the files that hold a Q_OBJECT or Q_GADGET class, and sees Qt's headers but not
# the project's: what it writes depends on the file and Qt alone, and following the project's
# headers (nlohmann among them) made each run cost half a second instead of a twentieth. The
# compiler's own macros come from one file written at configure time.
set(EVRELLE_MOC_PREDEFS "${CMAKE_BINARY_DIR}/moc_predefs.h")
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -dM -E -x c++ /dev/null
  OUTPUT_FILE "${EVRELLE_MOC_PREDEFS}.new" COMMAND_ERROR_IS_FATAL ANY)
file(COPY_FILE "${EVRELLE_MOC_PREDEFS}.new" "${EVRELLE_MOC_PREDEFS}" ONLY_IF_DIFFERENT)
set(EVRELLE_MOC_FLAGS --include "${EVRELLE_MOC_PREDEFS}")
foreach(module Core Gui Widgets Network)
  get_target_property(dirs Qt6::${module} INTERFACE_INCLUDE_DIRECTORIES)
  foreach(dir IN LISTS dirs)
    list(APPEND EVRELLE_MOC_FLAGS "-I${dir}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES EVRELLE_MOC_FLAGS)

# The moc output of a target's headers is compiled as one file of its own, like a unity batch
# (and within the target's batch when there is one), except what a source includes itself
# ("moc_name.cpp"), as a source with a class of its own ("name.moc") always does.
# An executable that holds the tests of several folders runs moc once per folder, each into a
# folder of its own (FOLDER) whose compiled output joins that folder's unity batch (BATCH).
function(_evrelle_moc target)
  cmake_parse_arguments(ARG "" "FOLDER;BATCH" "" ${ARGN})
  if(ARG_FOLDER)
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_moc/${ARG_FOLDER}")
  else()
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_moc")
  endif()
  get_property(generated TARGET ${target} PROPERTY EVRELLE_MOC_OUTPUTS)
  # One read of each file finds both its classes and the moc output a source includes itself.
  set(included "")
  set(with_classes "")
  foreach(file IN LISTS ARG_UNPARSED_ARGUMENTS)
    get_filename_component(file "${file}" ABSOLUTE)
    file(STRINGS "${file}" lines REGEX "Q_OBJECT|Q_GADGET|^#include \"(moc_[^\"]+\\.cpp|[^\"]+\\.moc)\"")
    foreach(line IN LISTS lines)
      if(line MATCHES "^#include \"([^\"]+)\"")
        # Only a source's own include counts (a header's would be a mistake moc cannot serve).
        set(name "${CMAKE_MATCH_1}")
        if(file MATCHES "\\.cpp$")
          list(APPEND included "${name}")
        endif()
      elseif(NOT file IN_LIST with_classes)
        list(APPEND with_classes "${file}")
      endif()
    endforeach()
  endforeach()
  set(compiled "")
  foreach(file IN LISTS with_classes)
    get_filename_component(base "${file}" NAME_WE)
    if(file MATCHES "\\.h$")
      set(name "moc_${base}.cpp")
    else()
      set(name "${base}.moc")
    endif()
    # The target's moc folders are all on its include path: a name must be its own.
    if(name IN_LIST generated)
      message(FATAL_ERROR "${target}: two files would both write ${name}")
    endif()
    list(APPEND generated "${name}")
    set(out "${dir}/${name}")
    add_custom_command(OUTPUT "${out}"
      COMMAND Qt6::moc ${EVRELLE_MOC_FLAGS} -o "${out}" "${file}"
      DEPENDS "${file}" Qt6::moc "${EVRELLE_MOC_PREDEFS}"
      COMMENT "moc ${name}" VERBATIM)
    target_sources(${target} PRIVATE "${out}")
    set_source_files_properties("${out}" TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    if(NOT name IN_LIST included AND name MATCHES "\\.cpp$")
      string(APPEND compiled "#include \"${name}\"\n")
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY EVRELLE_MOC_OUTPUTS ${generated})
  if(generated)
    target_include_directories(${target} PRIVATE "${dir}")
  endif()
  if(compiled)
    # Rewritten only when the list changes, so a configure run rebuilds nothing.
    file(CONFIGURE OUTPUT "${dir}/mocs.cpp" CONTENT "${compiled}")
    target_sources(${target} PRIVATE "${dir}/mocs.cpp")
    if(ARG_BATCH)
      set_source_files_properties("${dir}/mocs.cpp" TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${ARG_BATCH})
    endif()
  endif()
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

# evrelle_library(NAME [DIR folder] [IN group] [PUBLIC deps...] [PRIVATE deps...]): a static library
# of the sources directly in src/<folder> (default: src/NAME). A folder holds one library; a subsystem
# whose parts depend on different things has one subfolder per library.
# In the test profile the libraries of one group (IN) compile together as one unity batch, the archive
# evrelle_group_<group>, which their names link: the shared headers are parsed and the same templates
# instantiated once for the group instead of once per library, about half of what the libraries cost
# to build. The files of a group share their anonymous namespaces, so the names in them must differ.
# A group holds libraries of similar outside dependencies, since whatever links one of them links
# the whole group's archive and its dependencies.
function(evrelle_library name)
  cmake_parse_arguments(ARG "" "DIR;IN" "PUBLIC;PRIVATE" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR "${name}")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/src/${ARG_DIR}/*.cpp" "${CMAKE_SOURCE_DIR}/src/${ARG_DIR}/*.h")
  if(EVRELLE_FAST_CHECK AND ARG_IN)
    set(target evrelle_group_${ARG_IN})
    if(NOT TARGET ${target})
      add_library(${target} STATIC)
      set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE 0)
      get_property(groups GLOBAL PROPERTY EVRELLE_LIBRARY_GROUPS)
      if(NOT groups)
        cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _evrelle_link_library_groups)
      endif()
      set_property(GLOBAL APPEND PROPERTY EVRELLE_LIBRARY_GROUPS ${ARG_IN})
    endif()
    target_sources(${target} PRIVATE ${sources})
    _evrelle_moc(${target} FOLDER ${name} ${sources})
    add_library(evrelle_${name} INTERFACE)
    target_link_libraries(evrelle_${name} INTERFACE ${target})
    set_property(GLOBAL PROPERTY EVRELLE_GROUP_OF_evrelle_${name} ${ARG_IN})
    set_property(GLOBAL APPEND PROPERTY EVRELLE_GROUP_PUBLIC_${ARG_IN} ${ARG_PUBLIC})
    set_property(GLOBAL APPEND PROPERTY EVRELLE_GROUP_PRIVATE_${ARG_IN} ${ARG_PRIVATE})
  else()
    set(target evrelle_${name})
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
    _evrelle_moc(${target} ${sources})
  endif()
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_compile_options(${target} PRIVATE ${EVRELLE_WARNINGS})
  add_library(evrelle::${name} ALIAS evrelle_${name})
  _evrelle_record_layer(evrelle_${name} "src/${ARG_DIR}" ${ARG_PUBLIC} ${ARG_PRIVATE})
endfunction()

# evrelle_compiled_target(NAME VAR): the target that compiles library NAME, its own or its group's,
# for settings that only a compiled target takes.
function(evrelle_compiled_target name var)
  get_property(group GLOBAL PROPERTY EVRELLE_GROUP_OF_evrelle_${name})
  if(group)
    set(${var} evrelle_group_${group} PARENT_SCOPE)
  else()
    set(${var} evrelle_${name} PARENT_SCOPE)
  endif()
endfunction()

# Once every library is declared: each group links what its libraries link outside the group.
function(_evrelle_link_library_groups)
  get_property(groups GLOBAL PROPERTY EVRELLE_LIBRARY_GROUPS)
  foreach(group IN LISTS groups)
    foreach(scope PUBLIC PRIVATE)
      get_property(deps GLOBAL PROPERTY EVRELLE_GROUP_${scope}_${group})
      set(outside "")
      foreach(dep IN LISTS deps)
        string(REGEX REPLACE "^evrelle::" "evrelle_" target "${dep}")
        get_property(dep_group GLOBAL PROPERTY EVRELLE_GROUP_OF_${target})
        if(NOT dep_group STREQUAL group)
          list(APPEND outside "${dep}")
        endif()
      endforeach()
      list(REMOVE_DUPLICATES outside)
      target_link_libraries(evrelle_group_${group} ${scope} ${outside})
    endforeach()
  endforeach()
endfunction()

# Every ctest test has a time limit, so that a hang fails the run with the test's name instead of
# stalling it. evrelle_test_timeout(NAME SECONDS) gives test NAME its limit on a quiet machine.
# Loaded machines run slower, and scripts/test decides how much slower (EVRELLE_TEST_TIME_FACTOR)
# only when the tests start, so the limit is scaled then: ctest reads the test files of
# tests/timeouts last, and the file it includes there sets each TIMEOUT to SECONDS times the factor
# (tests/timeouts/scale_timeouts.cmake.in). The limit written here holds where that file is not read (ctest
# run inside a subfolder): SECONDS at the largest factor scripts/test picks.
set(EVRELLE_TEST_LARGEST_TIME_FACTOR 6)
# What ctest allows beyond the scaled limit, after a test program's own watchdog has named the test.
set(EVRELLE_TEST_WATCHDOG_MARGIN 30)
function(evrelle_test_timeout name seconds)
  math(EXPR largest "${seconds} * ${EVRELLE_TEST_LARGEST_TIME_FACTOR} + ${EVRELLE_TEST_WATCHDOG_MARGIN}")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${largest})
  set_property(GLOBAL APPEND PROPERTY EVRELLE_TEST_TIMEOUTS "${name}=${seconds}")
endfunction()

# evrelle_test(NAME [DIR folder] [GUI] [IN batch] [TIMEOUT seconds] [DEPS ...]): the GoogleTest sources under
# tests/<folder> (default: tests/NAME), registered as one ctest test NAME so that ctest -j runs
# the subsystems in parallel. GUI tests get a QGuiApplication main (no widgets); the others a
# QApplication main. Without IN the folder is an executable of its own, test_NAME. With IN it
# joins the one shared executable of its kind (test_gui or test_widgets) in the unity batch named
# there, and its ctest test runs only the tests defined in the folder: the shared headers cost a
# batch several seconds, which a small folder alone pays again and again. The folders of one
# batch share its anonymous namespaces, so the names in them must differ. TIMEOUT is the test's
# limit on a quiet machine (default EVRELLE_TEST_TIMEOUT_DEFAULT); when it runs out, the program's
# own watchdog (tests/support/test_main) names the test that was running before ctest ends it.
set(EVRELLE_TEST_TIMEOUT_DEFAULT 300)
function(evrelle_test name)
  cmake_parse_arguments(ARG "GUI" "DIR;IN;TIMEOUT" "DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR "${name}")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${EVRELLE_TEST_TIMEOUT_DEFAULT})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/tests/${ARG_DIR}/*.cpp" "${CMAKE_SOURCE_DIR}/tests/${ARG_DIR}/*.h")
  # A harness folder holds a program of its own, built beside the tests.
  list(FILTER sources EXCLUDE REGEX "/harness/")
  # A subsystem without tests yet registers none.
  if(NOT sources)
    return()
  endif()
  if(ARG_GUI)
    set(support evrelle_test_main_gui)
  else()
    set(support evrelle_test_main_widgets)
  endif()
  if(ARG_IN)
    if(ARG_GUI)
      set(target test_gui)
    else()
      set(target test_widgets)
    endif()
    if(NOT TARGET ${target})
      add_executable(${target})
      set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
    endif()
    target_sources(${target} PRIVATE ${sources})
    set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${ARG_IN})
    _evrelle_moc(${target} FOLDER ${name} BATCH ${ARG_IN} ${sources})
    set(arguments "--tests-in=tests/${ARG_DIR}/")
  else()
    set(target test_${name})
    add_executable(${target} ${sources})
    _evrelle_moc(${target} ${sources})
    set(arguments "")
  endif()
  target_compile_options(${target} PRIVATE ${EVRELLE_WARNINGS})
  target_link_libraries(${target} PRIVATE ${support} ${ARG_DEPS})
  set_property(GLOBAL PROPERTY EVRELLE_TEST_TARGET_${name} ${target})
  set_property(GLOBAL PROPERTY EVRELLE_TEST_ARGUMENTS_${name} ${arguments})
  _evrelle_record_layer(test_${name} "tests/${ARG_DIR}" ${ARG_DEPS} evrelle_test_support)
  add_test(NAME ${name} COMMAND ${target} ${arguments})
  evrelle_gtest_properties(${name} ${ARG_TIMEOUT})
endfunction()

# evrelle_gtest_properties(NAME SECONDS): what every ctest test of a GoogleTest program sets: the
# offscreen platform, the build folder to run in, and its time limit, which the program's watchdog
# reads too.
function(evrelle_gtest_properties name seconds)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;EVRELLE_TEST_TIMEOUT=${seconds}"
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
  evrelle_test_timeout(${name} ${seconds})
endfunction()

# evrelle_test_target(NAME TARGET_VAR [ARGUMENTS_VAR]): the executable that holds the tests
# registered as NAME, and the arguments that run only those.
function(evrelle_test_target name target_var)
  get_property(target GLOBAL PROPERTY EVRELLE_TEST_TARGET_${name})
  set(${target_var} ${target} PARENT_SCOPE)
  if(ARGC GREATER 2)
    get_property(arguments GLOBAL PROPERTY EVRELLE_TEST_ARGUMENTS_${name})
    set(${ARGV2} ${arguments} PARENT_SCOPE)
  endif()
endfunction()
