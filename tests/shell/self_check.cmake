# The packaged self-check as CI runs it: the built program with "--smoke-test" into a fresh folder
# on a virtual display. It passes when the program exits 0 and "result.json" holds every key of
# the keys file. Run by ctest as: cmake -DPROGRAM=… -DKEYS=… -DWORK=… -P self_check.cmake
# Under -P no policy is set unless the script sets it: if() would read a quoted word as a variable.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(dir "${WORK}/run")

find_program(XVFB_RUN xvfb-run)
if(NOT XVFB_RUN)
  message("SKIPPED: xvfb-run is not installed (scripts/deps.sh installs xvfb and xauth)")
  cmake_language(EXIT 77)
endif()

# A real window on the virtual display, not the offscreen platform of the other tests.
unset(ENV{QT_QPA_PLATFORM})
execute_process(COMMAND "${XVFB_RUN}" -a "${PROGRAM}" --smoke-test "${dir}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 60)

function(fail why)
  foreach(name result.json startup-error.txt)
    if(EXISTS "${dir}/${name}")
      file(READ "${dir}/${name}" content)
      string(APPEND why "\n--- ${name} ---\n${content}")
    endif()
  endforeach()
  message(FATAL_ERROR "${why}\n--- program output ---\n${output}")
endfunction()

if(NOT status STREQUAL "0")
  fail("the self-check ended with '${status}', expected exit status 0")
endif()
if(NOT EXISTS "${dir}/result.json")
  fail("the self-check wrote no result.json")
endif()
file(READ "${dir}/result.json" result)
file(STRINGS "${KEYS}" keys)
foreach(key IN LISTS keys)
  string(JSON value ERROR_VARIABLE missing GET "${result}" "${key}")
  if(missing)
    fail("result.json lacks the key \"${key}\"")
  endif()
endforeach()
