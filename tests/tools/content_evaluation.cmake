# The content scan over the labelled passages gives exactly the kept figures, twice alike.
# Run by ctest as: cmake -DPMQTOOL=… -DSET=… -DFIGURES=… -P content_evaluation.cmake
# Under -P no policy is set unless the script sets it: if() would read a quoted word as a variable.
cmake_minimum_required(VERSION 3.25)
foreach(run first second)
  execute_process(COMMAND "${PMQTOOL}" content-evaluation "${SET}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output_${run} ERROR_VARIABLE errors)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "pmqtool content-evaluation ended with '${status}'\n${errors}")
  endif()
endforeach()
if(NOT output_first STREQUAL output_second)
  message(FATAL_ERROR "two evaluations of the same passages differ")
endif()
file(READ "${FIGURES}" kept)
string(STRIP "${kept}" kept)
string(STRIP "${output_first}" output)
if(NOT output STREQUAL kept)
  message(FATAL_ERROR "The figures differ from ${FIGURES}; if the change is meant, keep the new ones:\n${output}")
endif()
