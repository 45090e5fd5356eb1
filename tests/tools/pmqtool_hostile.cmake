# pmqtool against hostile input, as a person runs it: a package and record files nested 100,000
# levels deep end with the reader's message and exit status 1, never with a signal, and write
# no output. Run by ctest as: cmake -DPMQTOOL=… -DCORPUS=… -DWORK=… -P pmqtool_hostile.cmake
# Under -P no policy is set unless the script sets it: if() would read a quoted word as a variable.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(expect_refusal message)
  execute_process(COMMAND "${PMQTOOL}" ${ARGN} RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT status STREQUAL "1")
    message(FATAL_ERROR "pmqtool ${ARGN}: ended with '${status}', expected exit status 1\n${errors}")
  endif()
  string(FIND "${errors}" "${message}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "pmqtool ${ARGN}: no '${message}' in:\n${errors}")
  endif()
endfunction()

expect_refusal("Invalid project component: blocks/0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d.json"
               load "${CORPUS}/package/deep-block-key.pmq")

string(REPEAT "[" 100000 opens)
string(REPEAT "]" 100000 closes)
set(record "${WORK}/deep-record.json")
file(WRITE "${record}" "{\"blocks\":[{\"zz\":${opens}${closes}}]}")
expect_refusal("deep-record.json is not JSON" validate "${record}")
expect_refusal("deep-record.json is not JSON" save "${record}" "${WORK}/out.pmq")
expect_refusal("deep-record.json is not JSON" roundtrip "${record}" "${WORK}/out.json")
expect_refusal("deep-record.json is not JSON" recovery-checkpoint "${WORK}/recovery" "${record}")
expect_refusal("deep-record.json is not JSON" history-append "${WORK}/history" "${record}")
expect_refusal("deep-record.json is not JSON" interpret "${record}")
expect_refusal("deep-record.json is not JSON" content-verdicts "${record}")
expect_refusal("deep-record.json is not JSON" content-excerpt "${record}")
expect_refusal("deep-record.json is not JSON" read-blocks "${record}")
expect_refusal("deep-record.json is not JSON" reading-html "${record}")
expect_refusal("deep-record.json is not JSON" free-sample "${record}")
expect_refusal("Evrelle content safety lexicon is invalid JSON: line 1, column 271."
               lexicon-check "${record}")
expect_refusal("Evrelle content safety lexicon is invalid JSON: line 1, column 257."
               content-scan --lexicon "${CORPUS}/lexicon/deep-nesting.json" "${record}")

# (Opening the history store makes its empty database before the record is read.)
file(GLOB written "${WORK}/out.*" "${WORK}/recovery/*")
if(written)
  message(FATAL_ERROR "refused input still wrote: ${written}")
endif()
