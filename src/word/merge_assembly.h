#pragma once

// Several Word files joined into one new book record, in list order: each file's first paragraph
// carries an import boundary, and each file's simplified features are listed under its name.

#include "model/record/project.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace evrelle::word {

// Told the 0-based index and the file name before each file is read. It runs on the assembling
// thread, so it only records the pair.
using MergeProgress = std::function<void(int index, const QString& name)>;

// The merge warnings of a record: "FILE: label" texts, in file order.
inline constexpr const char* MERGE_WARNINGS = "mergeImportWarnings";

// What became of each file's notes, comments, tracked changes and pictures, in the single import's
// sentences: "FILE: sentence" texts, in file order. Only for the merge's notice: `take_outcomes`
// takes them out of the record before it is kept.
inline constexpr const char* MERGE_OUTCOMES = "mergeImportOutcomes";
QStringList take_outcomes(model::ProjectRecord& project);

// Reads the Word files in order into one new, validated book record. Throws Error at the first
// file that fails: "Could not import NAME", the reason and what to do, one per line; or the
// validation's own sentence for the joined result. Touches no widget; runs on any thread.
model::ProjectRecord assemble(const QStringList& paths, const MergeProgress& progress = {});

// The name of the snapshot kept inside a manuscript before files are merged into it.
inline constexpr const char* BEFORE_MERGE = "Before file merge";

// The manuscript record `project` with the snapshot "Before file merge" added. Throws the
// snapshot's Error (its size limit) and changes nothing.
model::ProjectRecord protect_before_merge(const model::ProjectRecord& project);

// The name of the history version a merge into a manuscript records: "Import N files" ("files"
// also for one).
QString import_name(int files);

// The number of blocks of a record that carry an import boundary: the files it was merged from.
int merged_file_count(const model::ProjectRecord& project);

}  // namespace evrelle::word
