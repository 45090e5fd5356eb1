# What the one-line `pmqtool` scripts share: a fresh work folder and the check of one operation.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# Runs pmqtool with ARGN; `expected_status` and the exact printed line.
function(expect expected_status expected_output)
  execute_process(COMMAND "${PMQTOOL}" ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  string(STRIP "${output}" output)
  if(NOT status STREQUAL "${expected_status}" OR NOT output STREQUAL "${expected_output}")
    message(FATAL_ERROR "pmqtool ${ARGN}: ended with '${status}' and printed '${output}', "
                        "expected '${expected_status}' and '${expected_output}'\n${errors}")
  endif()
endfunction()
