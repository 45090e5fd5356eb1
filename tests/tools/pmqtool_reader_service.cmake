# The reader service, formatting runs, anchoring and cover previews through `pmqtool reader`, judged
# from outside: sqlite3 on the journal, sha256sum on the digest, ImageMagick's identify on a preview.
# Run by ctest as: cmake -DPMQTOOL=… -DWORK=… -P pmqtool_reader_service.cmake
# Under -P no policy is set unless the script sets it: if() would read a quoted word as a variable.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/pmqtool_reader_support.cmake")

# A manuscript as the editor saves it: a bold word, and a justified paragraph with a first-line indent.
execute_process(COMMAND "${PMQTOOL}" new OUTPUT_VARIABLE record RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "pmqtool new failed")
endif()
string(JSON created GET "${record}" manifest created)
set(run_keys "\"bold\": false, \"italic\": false, \"underline\": false, \"font\": \"EB Garamond\", \"size\": 12.0")
set(paragraph_keys "\"left\": 0, \"right\": 0, \"before\": 0, \"after\": 0, \"lineSpacing\": 120, \"pageBreakBefore\": false, \"keepNext\": false, \"keepTogether\": false, \"suppressHeader\": false, \"suppressFooter\": false")
set(stamps "\"created\": \"${created}\", \"modified\": \"${created}\"")
string(JSON record SET "${record}" blocks "[
  {\"id\": \"0b7a5c52-3f1e-4d8a-9c6b-2a1e5f4d3c21\", \"type\": \"paragraph\", ${stamps}, \"revisionId\": \"1c8b6d63-4a2f-4e9b-8d7c-3b2f6a5e4d32\",
   \"paragraph\": {\"alignment\": 1, \"firstLine\": 0, ${paragraph_keys}},
   \"runs\": [{\"text\": \"The \", ${run_keys}}, {\"text\": \"cat\", \"bold\": true, \"italic\": false, \"underline\": false, \"font\": \"EB Garamond\", \"size\": 12.0}, {\"text\": \" sat.\", ${run_keys}}]},
  {\"id\": \"2d9c7e74-5b3a-4fac-9e8d-4c3a7b6f5e43\", \"type\": \"paragraph\", ${stamps}, \"revisionId\": \"3ead8f85-6c4b-4abd-8f9e-5d4b8c7a6f54\",
   \"paragraph\": {\"alignment\": 8, \"firstLine\": 360, ${paragraph_keys}},
   \"runs\": [{\"text\": \"The dog ran. The cat sat.\", ${run_keys}}]}]")
file(WRITE "${WORK}/record.json" "${record}")
execute_process(COMMAND "${PMQTOOL}" save "${WORK}/record.json" "${WORK}/book.pmq" RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "pmqtool save failed: ${errors}")
endif()
set(manuscript "\"manuscript\": \"${WORK}/book.pmq\"")

run(runs 0 capture_runs "{${manuscript}}")
expect_output("${runs}" "[{\"start\":0,\"end\":4,\"firstLineIndentEm\":0.0,\"paragraphStyle\":{\"kind\":\"paragraph\",\"alignment\":\"left\",\"leftIndentEm\":0.0,\"rightIndentEm\":0.0}},{\"start\":4,\"end\":7,\"bold\":true},{\"start\":13,\"end\":38,\"firstLineIndentEm\":1.5,\"paragraphStyle\":{\"kind\":\"paragraph\",\"alignment\":\"justify\",\"leftIndentEm\":0.0,\"rightIndentEm\":0.0}}]")
set(text "The cat sat.\\nThe dog ran. The cat sat.")
set(cat "\"selected_text\": \"cat\", \"start_offset\": 4, \"end_offset\": 7, \"text_before\": \"The \", \"text_after\": \" sat.\"")
run(unchanged 0 resolve "{${manuscript}, \"comment\": {${cat}}, \"snapshot\": {\"selection_range\": null}, \"source\": \"${text}\"}")
expect_output("${unchanged}" "{\"anchor\":7,\"position\":4}")
run(tied 0 resolve "{${manuscript}, \"comment\": {${cat}}, \"snapshot\": {\"selection_range\": null}, \"source\": \"older\"}")
expect_output("${tied}" "null")
run(dog 0 resolve "{${manuscript}, \"comment\": {\"selected_text\": \"dog\", \"start_offset\": 0, \"end_offset\": 3, \"text_before\": \"\", \"text_after\": \"\"}, \"snapshot\": {\"selection_range\": [17, 20]}, \"source\": \"${text}\"}")
expect_output("${dog}" "{\"anchor\":20,\"position\":17}")
run(clipped 0 selected_runs "{\"runs\": ${runs}, \"content\": \"${text}\", \"selection\": [5, 20]}")
expect_output("${clipped}" "[{\"start\":0,\"end\":2,\"bold\":true},{\"start\":8,\"end\":15,\"firstLineIndentEm\":1.5,\"paragraphStyle\":{\"kind\":\"paragraph\",\"alignment\":\"justify\",\"leftIndentEm\":0.0,\"rightIndentEm\":0.0}}]")
run(refused 1 selected_runs "{\"runs\": [{\"start\": 0, \"end\": 2, \"color\": \"#000000\"}], \"content\": \"ab\"}")
expect_output("${refused}" "{\"error\":\"Invalid beta formatting fields.\"}")
run(label 0 delivery_label "{\"state\": \"sent\"}")
expect_output("${label}" "\"Waiting for receipt\"")

# A whole delivery to one reader, with its runs, judged in the journal file.
run(reader 0 --journal "${journal}" add_reader "{\"email\": \"ann@example.org\", \"name\": \"Ann\"}")
set(document "7d9e0f1a-2b3c-4d5e-8f6a-7b8c9d0e1f2a")
run(made 0 --journal "${journal}" prepare "{\"payload\": {\"document_id\": \"${document}\", \"source_version\": \"8e0f1a2b-3c4d-4e5f-9a6b-8c9d0e1f2a3b\", \"title\": \"Book\", \"author_name\": \"Mara\", \"content\": \"${text}\", \"push_type\": \"whole\", \"rich_text\": ${runs}}, \"recipients\": [${reader}, ${reader}]}")
string(JSON made_count LENGTH "${made}")
string(JSON snapshot GET "${made}" 0 snapshot_id)
string(JSON digest GET "${made}" 0 source_digest)
if(NOT made_count EQUAL 1)
  message(FATAL_ERROR "prepare made ${made_count} snapshots for one reader named twice")
endif()
run(refusal 1 --journal "${journal}" prepare "{\"payload\": {\"document_id\": \"${document}\", \"source_version\": \"8e0f1a2b-3c4d-4e5f-9a6b-8c9d0e1f2a3b\", \"content\": \"x\", \"push_type\": \"scenes\"}, \"recipients\": [${reader}]}")
expect_output("${refusal}" "{\"error\":\"Chapter and scene selection will become available when document structure has been defined.\"}")
run(none 0 --journal "${journal}" acknowledge "{\"reader_id\": ${reader}, \"snapshot_id\": \"${snapshot}\"}")
run(rows 0 --journal "${journal}" note_rows "{\"document_id\": \"${document}\"}")
expect_output("${rows}" "[]")

find_program(SHA256SUM sha256sum)
if(SHA256SUM)
  file(WRITE "${WORK}/content.txt" "The cat sat.\nThe dog ran. The cat sat.")
  execute_process(COMMAND "${SHA256SUM}" "${WORK}/content.txt" OUTPUT_VARIABLE summed)
  string(SUBSTRING "${summed}" 0 64 summed)
  expect_output("${digest}" "${summed}")
else()
  message(STATUS "sha256sum is not installed: the source digest was not judged from outside")
endif()
find_program(SQLITE3 sqlite3)
if(SQLITE3)
  execute_process(COMMAND "${SQLITE3}" "${journal}/reader.sqlite"
                  "SELECT s.id = '${snapshot}', d.state, json_extract(s.payload, '$.rich_text[1].bold'), length(s.source), (SELECT state FROM beta_projects) FROM snapshots s JOIN deliveries d ON d.snapshot = s.id;"
                  OUTPUT_VARIABLE stored)
  expect_output("${stored}" "1|received|1|38|active\n")
else()
  message(STATUS "sqlite3 is not installed: the journal file was not judged from outside")
endif()

# A cover preview of a 1000 × 500 picture, judged by ImageMagick.
find_program(CONVERT convert)
find_program(IDENTIFY identify)
find_program(BASE64 base64)
if(CONVERT AND IDENTIFY AND BASE64)
  execute_process(COMMAND "${CONVERT}" -size 1000x500 xc:teal "${WORK}/cover.png")
  execute_process(COMMAND "${BASE64}" -w0 "${WORK}/cover.png" OUTPUT_VARIABLE cover)
  run(preview 0 cover_preview "{\"data\": \"${cover}\"}")
  string(REGEX REPLACE "^\"|\"$" "" preview "${preview}")
  file(WRITE "${WORK}/preview.b64" "${preview}")
  execute_process(COMMAND "${BASE64}" -d "${WORK}/preview.b64" OUTPUT_FILE "${WORK}/preview.jpg")
  execute_process(COMMAND "${IDENTIFY}" -format "%m %wx%h %Q" "${WORK}/preview.jpg" OUTPUT_VARIABLE identified)
  expect_output("${identified}" "JPEG 240x120 78")
else()
  message(STATUS "ImageMagick is not installed: the cover preview was not judged from outside")
endif()
run(nothing 0 cover_preview "{\"data\": \"bm90IGEgcGljdHVyZQ==\"}")
expect_output("${nothing}" "null")

# The beta capture over the manuscript as the editor populates it, and invite and deliver refusing
# a payload of another manuscript before it asks anything of the account.
run(captured 0 beta_payload "{${manuscript}}")
string(JSON captured_content GET "${captured}" content)
string(JSON captured_type GET "${captured}" push_type)
string(JSON captured_markers GET "${captured}" chapter_markers)
string(JSON captured_runs LENGTH "${captured}" rich_text)
expect_output("${captured_content}|${captured_type}|${captured_markers}|${captured_runs}" "The cat sat.\nThe dog ran. The cat sat.|whole|[]|3")
run(mismatch 1 --journal "${journal}" invite_and_deliver "{\"project\": {\"project_id\": \"${document}\", \"title\": \"Book\", \"status\": \"Active Beta\"}, \"readers\": [{\"email\": \"ann@example.org\"}], \"payload\": {\"document_id\": \"other\", \"content\": \"x\"}}")
expect_output("${mismatch}" "{\"error\":\"The source manuscript does not match this beta read.\"}")
