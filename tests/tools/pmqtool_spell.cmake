# `pmqtool spell` as a person runs it: the verdicts on one paragraph, and, when the dictionary
# cannot be opened, the sentence and exit status 1. Run by ctest as:
# cmake -DPMQTOOL=… -DNO_DICTIONARY=… -P pmqtool_spell.cmake
# Under -P no policy is set unless the script sets it: if() would read a quoted word as a variable.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${PMQTOOL}" spell "Qzxwvvv was just here"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(STRIP "${output}" output)
if(NOT status STREQUAL "0" OR NOT output STREQUAL "[[0, 7, \"Qzxwvvv\"]]")
  message(FATAL_ERROR "pmqtool spell: ended with '${status}' and printed '${output}'\n${errors}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env "LD_PRELOAD=${NO_DICTIONARY}" "${PMQTOOL}" spell "Qzxwvvv"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status STREQUAL "1" OR NOT output STREQUAL "")
  message(FATAL_ERROR "pmqtool spell without a dictionary: ended with '${status}', printed '${output}'\n${errors}")
endif()
string(FIND "${errors}" "The English (US) spelling dictionary \"en_US\" cannot be opened." found)
if(found EQUAL -1)
  message(FATAL_ERROR "pmqtool spell without a dictionary: no sentence in:\n${errors}")
endif()
