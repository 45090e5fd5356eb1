# `pmqtool pmr ready`: the fingerprint of the manuscript and the first refusal of a draft, in order
# checks, confirmations (the cover's bytes among them), details; none for a draft that is ready.
# Run by ctest as: cmake -DPMQTOOL=… -DBOOK=… -DCOVER=… -DWORK=… -P pmqtool_pmr.cmake
# Under -P no policy is set unless the script sets it: if() would read a quoted word as a variable.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(ready out draft)
  file(WRITE "${WORK}/draft.json" "${draft}")
  execute_process(COMMAND "${PMQTOOL}" pmr ready "${BOOK}" "${WORK}/draft.json" ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pmqtool pmr ready ${draft}: ended with '${status}'\n${errors}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

ready(printed "{}")
string(JSON fingerprint GET "${printed}" fingerprint)
string(LENGTH "${fingerprint}" length)
if(NOT length EQUAL 64)
  message(FATAL_ERROR "no fingerprint in ${printed}")
endif()

set(checks "\"contentDeclaration\": {\"contentCheck\": {\"ran\": true, \"manuscriptFingerprint\": \"${fingerprint}\"}, \"authorConfirmed\": true}, \"qualityCheck\": {\"ran\": true, \"manuscriptFingerprint\": \"${fingerprint}\", \"errors\": [], \"authorReviewed\": true}")
set(confirmations "\"cover\": {\"rightsConfirmed\": true, \"safetyConfirmed\": true, \"aiDeclaration\": \"none\"}, \"rights\": {\"authorityConfirmed\": true, \"licenseConfirmed\": true, \"accuracyConfirmed\": true}")
set(details "\"workDetails\": {\"title\": \"The Storm\", \"blurb\": \"A storm at sea.\"}, \"authorProfile\": {\"name\": \"Ann\"}")
# Each case: the draft, whether the cover's bytes are given, the refusal expected.
set(cases
  "{}|with-cover|The manuscript checks are missing or out of date. Re-run Content Check and Quality Check."
  "{${checks}, ${confirmations}, ${details}}|no-cover|Complete the cover and rights confirmations before publishing."
  "{${checks}, ${confirmations}}|with-cover|Complete the author, title, and description before publishing."
  "{${checks}, ${confirmations}, ${details}}|with-cover|")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 draft)
  list(GET parts 1 cover)
  set(expected "")
  list(LENGTH parts count)
  if(count EQUAL 3)
    list(GET parts 2 expected)
  endif()
  set(options "")
  if(cover STREQUAL "with-cover")
    set(options --cover "${COVER}")
  endif()
  ready(printed "${draft}" ${options})
  string(JSON refusal GET "${printed}" refusal)
  if(refusal STREQUAL "null")
    set(refusal "")
  endif()
  if(NOT refusal STREQUAL expected)
    message(FATAL_ERROR "draft ${draft} ${options}: refusal '${refusal}', expected '${expected}'")
  endif()
endforeach()
