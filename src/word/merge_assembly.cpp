/*
 * Imports a list of DOCX files one after another and joins their blocks, notes and extra entries
 * into one new book record. read_one checks the name, the opening, the import and the content of a
 * file in that order, and its error ends the whole merge with no partial record returned. assemble
 * marks where each file begins, gathers warnings and outcomes in the settings and validates the
 * joined result last. The outcomes stay in the record until take_outcomes removes them.
 */
#include "word/merge_assembly.h"

#include "common/clock.h"
#include "common/error.h"
#include "common/ids.h"
#include "common/json.h"
#include "model/storage/snapshots.h"
#include "word/docx_import.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace evrelle::word {

namespace {

const QString MISSING = QStringLiteral("This file no longer exists. Choose it again from its current location.");
const QString UNREADABLE = QStringLiteral("Evrelle cannot read this file. Check its permissions or choose another copy.");
const QString NOT_DOCX = QStringLiteral("Choose a DOCX document.");
const QString EMPTY = QStringLiteral("This document is empty.");
const QString DAMAGED = QStringLiteral(
    "Evrelle could not read this document. It may be damaged or password-protected. Open it in Word and save an "
    "unlocked DOCX copy.");

Error file_failure(const QString& name, const QString& detail) {
    return Error(QStringLiteral("Could not import ") + name + QLatin1Char('\n') + detail + QLatin1Char('\n') +
                 QStringLiteral("Remove it from the list or choose another copy."));
}

// Why a file cannot even be opened, told apart for the author; empty when it opens. Opening
// without blocking: a pipe or a device must not hold the worker (the reader refuses them).
QString open_failure(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    // ENOTDIR means that something on the path is no longer a folder, so the file counts as gone
    // too. Errors not listed here are reported as damage.
    if (errno == ENOENT || errno == ENOTDIR) return MISSING;
    if (errno == EACCES || errno == EPERM) return UNREADABLE;
    return DAMAGED;
}

// A table, a picture or a text box counts as content even without text, while runs of nothing but
// white space do not.
bool has_content(const model::ProjectRecord& project) {
    for (const Json& block : project.blocks) {
        if (!block.is_object()) continue;
        if (block.contains("tableSpec")) return true;
        // The const lookup of `runs` needs the key to exist, which the array test ensures first.
        for (const Json& run : json_member(block, "runs", null_json()).is_array() ? block["runs"] : Json::array()) {
            if (!run.is_object()) continue;
            if (run.contains("image") || run.contains("textBox")) return true;
            if (!json_text(run, "text").trimmed().isEmpty()) return true;
        }
    }
    return false;
}

// A missing or non-integer version counts as 1.
long long schema_version(const model::ProjectRecord& project) {
    const Json& version = json_member(project.manifest, "schemaVersion", null_json());
    return version.is_number_integer() ? version.get<long long>() : 1;
}

ImportResult read_one(const QString& path, const QString& name) {
    if (!is_docx(name)) throw file_failure(name, NOT_DOCX);
    if (const QString failure = open_failure(path); !failure.isEmpty()) throw file_failure(name, failure);
    ImportResult result;
    try {
        result = import_docx(path);
    } catch (const std::exception&) {
        // The importer's own message is replaced, so the author reads the file's name and a remedy
        // instead.
        throw file_failure(name, DAMAGED);
    }
    if (!has_content(result.project)) throw file_failure(name, EMPTY);
    return result;
}

}  // namespace

model::ProjectRecord assemble(const QStringList& paths, const MergeProgress& progress) {
    model::ProjectRecord merged = model::new_project(QStringLiteral("book"));
    const std::string imported = to_std(now());
    Json warnings = Json::array(), outcomes = Json::array();
    for (int index = 0; index < paths.size(); ++index) {
        const QString& path = paths[index];
        const QString name = QFileInfo(path).fileName();
        if (progress) progress(index, name);
        ImportResult file = read_one(path, name);
        model::ProjectRecord& part = file.project;

        // Copied before the merge lists are stored below; done later, it would overwrite them.
        if (index == 0) merged.settings = part.settings;
        // The highest version wins: parts with 3 and 5 give at least 5.
        merged.manifest["schemaVersion"] = std::max(schema_version(merged), schema_version(part));

        bool first = true;
        for (Json& block : part.blocks) {
            // The boundary goes on the first block that is an object. read_one has refused files
            // without content, so there is one, and merged_file_count can count files by their
            // boundaries.
            if (first && block.is_object()) {
                block["importBoundary"] = {{"id", to_std(uid())},
                                           {"filename", to_std(name)},
                                           {"position", index + 1},
                                           {"imported", imported}};
                first = false;
            }
            merged.blocks.push_back(std::move(block));
        }
        for (Json& note : part.notes) merged.notes.push_back(std::move(note));
        for (const auto& [entry, bytes] : part.extra) merged.extra.set(entry, bytes);
        for (const QString& label : file.warnings) warnings.push_back(to_std(name + QStringLiteral(": ") + label));
        for (const QString& outcome : file.outcomes) outcomes.push_back(to_std(name + QStringLiteral(": ") + outcome));
    }
    // Only the first file's settings are kept; the lists are this merge's own.
    merged.settings[MERGE_WARNINGS] = std::move(warnings);
    // Unlike the warnings, which are stored even when empty, the outcomes get a key only if there
    // are some.
    if (!outcomes.empty()) merged.settings[MERGE_OUTCOMES] = std::move(outcomes);
    model::validate(merged);
    return merged;
}

QStringList take_outcomes(model::ProjectRecord& project) {
    QStringList lines;
    if (!project.settings.is_object() || !project.settings.contains(MERGE_OUTCOMES)) return lines;
    const Json& outcomes = project.settings[MERGE_OUTCOMES];
    if (outcomes.is_array())
        for (const Json& outcome : outcomes) lines << json_text(outcome);
    // Erased after the loop, since `outcomes` refers into the settings. A value that is no array
    // is removed as well and gives no lines.
    project.settings.erase(MERGE_OUTCOMES);
    return lines;
}

model::ProjectRecord protect_before_merge(const model::ProjectRecord& project) {
    return model::snapshots::create(project, QString::fromLatin1(BEFORE_MERGE));
}

QString import_name(int files) { return QStringLiteral("Import %1 files").arg(files); }

int merged_file_count(const model::ProjectRecord& project) {
    return int(std::count_if(project.blocks.begin(), project.blocks.end(), [](const Json& block) {
        return block.is_object() && block.contains("importBoundary");
    }));
}

}  // namespace evrelle::word
