# What the `pmqtool reader` scripts share: a fresh work folder with the journal path, one operation
# run with its arguments in a file, and the check of a printed line.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(journal "${WORK}/reader")

# Runs one operation with its arguments in a file; the printed line into `out`.
function(run out expected_status)
  string(MD5 name "${ARGN}")
  list(POP_BACK ARGN arguments)
  file(WRITE "${WORK}/${name}.json" "${arguments}")
  execute_process(COMMAND "${PMQTOOL}" reader ${ARGN} "@${WORK}/${name}.json"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  string(STRIP "${output}" output)
  if(NOT status STREQUAL "${expected_status}")
    message(FATAL_ERROR "pmqtool reader ${ARGN} ${arguments}: ended with '${status}', printed '${output}'\n${errors}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

function(expect_output actual expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "printed\n  ${actual}\nexpected\n  ${expected}")
  endif()
endfunction()
