# `pmqtool help-content` over the shipped articles and over a folder written here: one JSON value
# per call, the record or null, ids in rank order, the categories and the issues met.
# Run by ctest as: cmake -DPMQTOOL=… -DWORK=… -P pmqtool_help.cmake
# Under -P no policy is set unless the script sets it: if() would read a quoted word as a variable.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/help")
file(WRITE "${WORK}/help/a.json" [=[[
{"id": "street", "title": "Straße", "category": "Writing", "summary": "Names.", "context_id": "editor.street"},
{"id": "streets", "title": "Streets and strasse corners", "category": "Editing", "summary": "More."},
{"id": "bad-id", "title": "T", "category": "C", "summary": "S"}
]]=])

function(tool out)
  execute_process(COMMAND "${PMQTOOL}" help-content ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pmqtool help-content ${ARGN}: ended with '${status}'\n${errors}")
  endif()
  string(STRIP "${output}" output)
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

function(expect expected)
  tool(printed ${ARGN})
  if(NOT printed STREQUAL expected)
    message(FATAL_ERROR "pmqtool help-content ${ARGN}: printed\n${printed}\nexpected\n${expected}")
  endif()
endfunction()

set(dir --dir "${WORK}/help")
expect([=[["street","streets"]]=] ${dir} search "  STRASSE ")
expect([=[["streets"]]=] ${dir} search --category Editing strasse)
expect([=[["Editing","Writing"]]=] ${dir} categories)
expect([=[["Invalid help article"]]=] ${dir} issues)
expect("null" ${dir} get nothing)
tool(record ${dir} get editor.street)
string(JSON title GET "${record}" title)
if(NOT title STREQUAL "Straße")
  message(FATAL_ERROR "get editor.street gave ${record}")
endif()

# The shipped folder: loads without issues and opens at the welcome article.
expect("[]" issues)
tool(welcome get welcome)
string(JSON id GET "${welcome}" id)
if(NOT id STREQUAL "welcome")
  message(FATAL_ERROR "get welcome gave ${welcome}")
endif()

execute_process(COMMAND "${PMQTOOL}" help-content ${dir} frobnicate RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(status EQUAL 0)
  message(FATAL_ERROR "an unknown help-content command succeeded")
endif()
