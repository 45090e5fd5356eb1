# Cloud delivery's offline operations through `pmqtool reader`: the payload digest, the notification
# cache of one account, the attempt journal and a reset purge, judged by sha256 of the expected
# canonical text and sqlite3 on the journal when it is installed.
# Run by ctest as: cmake -DPMQTOOL=… -DWORK=… -P pmqtool_reader_cloud.cmake
# Under -P no policy is set unless the script sets it: if() would read a quoted word as a variable.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/pmqtool_reader_support.cmake")

# The digest is over canonical bytes with integral doubles as integers.
string(SHA256 digest "{\"a\":[1,\"x\"],\"b\":2}")
run(printed 0 payload_hash "{\"value\": {\"b\": 2.0, \"a\": [1.0, \"x\"]}}")
expect_output("${printed}" "{\"sha256\":\"${digest}\",\"size\":19}")

# One account's notifications: merged, listed, marked, and hidden once dismissed.
set(record "{\"schema_version\": 1, \"recipient_user_id\": \"author-1\", \"id\": \"n-1\", \"sequence\": \"0000000000000001\", \"title\": \"A reader commented\", \"body\": \"\", \"created_at\": \"2026-03-05T11:00:00Z\", \"action_payload\": {}}")
run(printed 0 --journal "${journal}" notification_merge "{\"account\": \"author-1\", \"records\": [${record}], \"checkpoint\": \"0000000000000001\"}")
run(printed 0 --journal "${journal}" notification_rows "{\"account\": \"author-2\"}")
expect_output("${printed}" "[]")
run(printed 0 --journal "${journal}" notification_rows "{\"account\": \"author-1\"}")
string(JSON listed GET "${printed}" 0 id)
expect_output("${listed}" "n-1")
run(printed 0 --journal "${journal}" notification_state "{\"account\": \"author-1\", \"ids\": [\"n-1\"], \"action\": \"dismiss\"}")
run(printed 0 --journal "${journal}" notification_rows "{\"account\": \"author-1\"}")
expect_output("${printed}" "[]")
run(printed 1 --journal "${journal}" notification_state "{\"account\": \"author-1\", \"ids\": [\"n-1\"], \"action\": \"archive\"}")
expect_output("${printed}" "{\"error\":\"Invalid notification action\"}")
run(printed 0 notification_unread "{\"record\": {\"expires_at\": \"2026-03-05T13:00:00+05:00\"}}")
expect_output("${printed}" "false")

# The attempt journal of an account with nothing refused, and a purge of another account.
run(printed 0 --journal "${journal}" rejected_writes "{\"account\": \"author-1\"}")
expect_output("${printed}" "[]")
run(printed 1 --journal "${journal}" retry_rejected "{\"account\": \"author-1\", \"operation\": \"none\"}")
expect_output("${printed}" "{\"error\":\"This queued operation is not waiting for a decision.\"}")
run(printed 0 --journal "${journal}" apply_purge "{\"account\": \"author-1\", \"purge\": {\"authorId\": \"author-2\", \"requestId\": \"x\", \"documentIds\": []}}")
run(printed 1 --journal "${journal}" apply_purge "{\"account\": \"author-1\", \"purge\": {\"authorId\": \"author-1\", \"requestId\": \"6f1c2a9e-3b7d-4c55-9a0e-1f2b3c4d5e6f\", \"documentIds\": {}}}")
expect_output("${printed}" "{\"error\":\"Invalid ecosystem reset inventory.\"}")
run(printed 0 --journal "${journal}" apply_purge "{\"account\": \"author-1\", \"purge\": {\"authorId\": \"author-1\", \"requestId\": \"6f1c2a9e-3b7d-4c55-9a0e-1f2b3c4d5e6f\", \"documentIds\": []}}")
run(printed 0 --journal "${journal}" delivery_status "{}")
expect_output("${printed}" "[]")

find_program(SQLITE3 sqlite3)
if(SQLITE3)
  execute_process(COMMAND "${SQLITE3}" "${journal}/reader.sqlite"
                  "SELECT value FROM metadata WHERE key = 'ecosystem-reset:author-1:6f1c2a9e-3b7d-4c55-9a0e-1f2b3c4d5e6f'"
                  OUTPUT_VARIABLE key OUTPUT_STRIP_TRAILING_WHITESPACE)
  expect_output("${key}" "complete")
  execute_process(COMMAND "${SQLITE3}" "${journal}/cloud-beta.sqlite" "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"
                  OUTPUT_VARIABLE tables OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "\n" "," tables "${tables}")
  expect_output("${tables}" "actions,attempts,comments,cursors,enrollments,receipts,snapshots")
else()
  message(STATUS "sqlite3 is not installed: the journals were not judged from outside")
endif()
