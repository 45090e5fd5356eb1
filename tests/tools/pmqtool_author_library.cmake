# `pmqtool author-library` as a person runs it: the books of a record list, the text helpers, and
# the load and a cover with nobody signed in. Run by ctest as: cmake -DPMQTOOL=… -DWORK=… -P pmqtool_author_library.cmake
# Under -P no policy is set unless the script sets it: if() would read a quoted word as a variable.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/pmqtool_expect.cmake")

expect(0 "{\"text\":\"Mar 3, 2026\"}" author-library text human_date "{\"value\": \"2026-03-04T02:00:00Z\", \"timezone\": \"America/Denver\"}")
expect(0 "{\"text\":\"\"}" author-library text human_date "\"yesterday\"")
expect(0 "{\"text\":\"Ann\"}" author-library text author_name "{\"extra\": {\"author\": {\"name\": \" Ann \"}}}")
expect(0 "{\"message\":\"Hi.\",\"notes\":\"Local beta feedback is unavailable. Refresh to retry.\"}" author-library text
       split_notices "\"Hi. Local beta feedback is unavailable. Refresh to retry.\"")
expect(2 "" author-library text no_such_helper "1")

# A published book with its beta read, and a manuscript ready for design.
file(WRITE "${WORK}/records.json" "[
  {\"project_id\": \"p\", \"title\": \"Winter\", \"status\": \"Published\", \"remote_id\": \"r1\",
   \"extra\": {\"projectId\": \"p\", \"performance\": {\"readers\": 1234, \"ratings\": 3, \"rating\": 4.25}}},
  {\"project_id\": \"doc\", \"title\": \"Winter beta\", \"kind\": \"beta\", \"status\": \"Active Beta\",
   \"extra\": {\"projectId\": \"p\", \"unread_comments\": 2}},
  {\"project_id\": \"q\", \"title\": \"Other\", \"extra\": {\"workflow_status\": \"ready_to_format\"}}]")
execute_process(COMMAND "${PMQTOOL}" author-library books "${WORK}/records.json" RESULT_VARIABLE status OUTPUT_VARIABLE books)
if(NOT status STREQUAL "0"
   OR NOT books MATCHES "\"book_id\":\"r1\",\"context\":\\[\"Evrelle Read\",\"1,234 readers · 4.2/5 \\(3 ratings\\)\"\\]"
   OR NOT books MATCHES "\"works\":\\[{\"key\":\"r1\",\"records\":\\[0,1\\]},{\"key\":\"q\",\"records\":\\[2\\]}\\]"
   OR NOT books MATCHES "{\"action\":\"Open Format\",\"book\":1,\"destination\":\"format\"")
  message(FATAL_ERROR "pmqtool author-library books: '${status}' '${books}'")
endif()
file(WRITE "${WORK}/bad.json" "[{\"project_id\": \"p\", \"status\": \"Lost\"}]")
expect(1 "" author-library books "${WORK}/bad.json")

# No account service configured: the load keeps the local records and says the cloud is out of reach,
# and a cover is refused.
set(ENV{XDG_DATA_HOME} "${WORK}/data")
set(ENV{HOME} "${WORK}")
execute_process(COMMAND "${PMQTOOL}" author-library load --local "${WORK}/records.json" RESULT_VARIABLE status OUTPUT_VARIABLE loaded
                ERROR_VARIABLE errors)
if(NOT status STREQUAL "0" OR NOT loaded MATCHES "\"final\":{\"account\":{},\"beta_state\":\"partial\",\"message\":\"Cloud publications are unavailable\\."
   OR NOT loaded MATCHES "\"state\":\"error\"}")
  message(FATAL_ERROR "pmqtool author-library load: '${status}' '${loaded}' ${errors}")
endif()
file(WRITE "${WORK}/record.json" "{\"project_id\": \"p\", \"remote_id\": \"r1\", \"extra\": {\"authorId\": \"a\"}}")
execute_process(COMMAND "${PMQTOOL}" author-library cover "${WORK}/record.json" RESULT_VARIABLE status OUTPUT_VARIABLE cover)
if(NOT status STREQUAL "1" OR NOT cover MATCHES "^{\"error\":")
  message(FATAL_ERROR "pmqtool author-library cover: '${status}' '${cover}'")
endif()
