# `pmqtool reader` as a person runs it, judged by sqlite3 on the journal it writes: the layout,
# WAL mode, a refused change of a snapshot, results and refusals with their exit statuses.
# Run by ctest as: cmake -DPMQTOOL=… -DWORK=… -P pmqtool_reader.cmake
# Under -P no policy is set unless the script sets it: if() would read a quoted word as a variable.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/pmqtool_expect.cmake")
set(journal "${WORK}/reader")

expect(0 "\"0A1B2C3D4E5F4A6B8C7D9E0F1A2B3C4D\"" reader identifier "{\"value\": \"0A1B2C3D4E5F4A6B8C7D9E0F1A2B3C4D\"}")
expect(1 "{\"error\":\"Expected an identifier\"}" reader identifier "{\"value\": 5}")
expect(0 "2" reader utf16_length "{\"value\": \"😀\"}")
expect(1 "{\"error\":\"Invalid selection range\"}" reader utf16_slice "{\"value\": \"ab\", \"start\": true, \"end\": 1}")
expect(1 "{\"error\":\"Timestamp must include timezone\"}" reader stamp "{\"value\": \"2026-03-05T12:00:00\"}")
expect(0 "\"15,000 words · Approximately 1 hr 0 min reading time\"" reader reading_commitment "{\"words\": 15000}")
expect(2 "" reader no_such_operation "{}")
expect(2 "" reader identifier "[1]")
expect(2 "" reader readers)

execute_process(COMMAND "${PMQTOOL}" reader --journal "${journal}" open RESULT_VARIABLE status OUTPUT_VARIABLE opened)
if(NOT status STREQUAL "0" OR NOT opened MATCHES "\"author_id\":\"[0-9a-f-]+\",\"path\":\".*reader.sqlite\"")
  message(FATAL_ERROR "pmqtool reader open: '${status}' '${opened}'")
endif()
file(WRITE "${WORK}/reader.json" "{\"email\": \"Ann@Example.org\", \"name\": \" Ann \"}")
execute_process(COMMAND "${PMQTOOL}" reader --journal "${journal}" add_reader "@${WORK}/reader.json"
                RESULT_VARIABLE status OUTPUT_VARIABLE reader_id)
string(STRIP "${reader_id}" reader_id)
if(NOT status STREQUAL "0" OR NOT reader_id MATCHES "^\"[0-9a-f-]+\"$")
  message(FATAL_ERROR "pmqtool reader add_reader: '${status}' '${reader_id}'")
endif()
expect(0 "[{\"id\":${reader_id},\"name\":\"Ann\",\"email\":\"ann@example.org\"}]" reader --journal "${journal}" readers)
expect(1 "{\"error\":\"A reader with this email address is already in your reader list\"}"
       reader --journal "${journal}" add_reader "{\"email\": \"ann@example.org\"}")
expect(0 "[]" reader --journal "${journal}" removed_beta_readers "{\"document\": \"7d9e0f1a-2b3c-4d5e-8f6a-7b8c9d0e1f2a\"}")
expect(1 "{\"error\":\"This reader has no removal alert for this beta read.\"}" reader --journal "${journal}"
       acknowledge_beta_removal "{\"document\": \"7d9e0f1a-2b3c-4d5e-8f6a-7b8c9d0e1f2a\", \"reader\": ${reader_id}}")
expect(1 "{\"error\":\"Invalid comment action timeout\"}" reader --journal "${journal}" expire_comment_actions "{\"age_seconds\": true}")

find_program(SQLITE3 sqlite3)
if(NOT SQLITE3)
  message(STATUS "sqlite3 is not installed: the journal file was not judged from outside")
  return()
endif()
execute_process(COMMAND "${SQLITE3}" "${journal}/reader.sqlite" "PRAGMA journal_mode;"
                "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%';"
                "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name);"
                OUTPUT_VARIABLE layout)
set(feedback_triggers "")
foreach(table comment_actions comment_reads comments)
  foreach(change delete insert update)
    string(APPEND feedback_triggers "feedback_${table}_${change},")
  endforeach()
endforeach()
if(NOT layout STREQUAL "wal\n22\n${feedback_triggers}immutable_comment_action,immutable_snapshot\n")
  message(FATAL_ERROR "journal layout as sqlite3 sees it:\n${layout}")
endif()
execute_process(COMMAND "${SQLITE3}" "${journal}/reader.sqlite"
                "INSERT INTO snapshots (id, author, reader, document, payload, source) VALUES ('s', 'a', 'r', 'd', '{}', '');"
                "UPDATE snapshots SET payload = '[]';"
                RESULT_VARIABLE status ERROR_VARIABLE errors)
string(FIND "${errors}" "immutable snapshot" found)
if(status STREQUAL "0" OR found EQUAL -1)
  message(FATAL_ERROR "an UPDATE of a snapshot was not refused: '${status}' ${errors}")
endif()
expect(0 "{}" reader --journal "${journal}" snapshot "{\"ident\": \"s\"}")
