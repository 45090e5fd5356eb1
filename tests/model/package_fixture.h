#pragma once
// Shared by the package tests: a small record that exercises every kind of entry, file helpers,
// and the error text of an action.

#include "common/error.h"
#include "common/clock.h"
#include "common/digest.h"
#include "common/ids.h"
#include "common/json_writer.h"
#include "common/storage/zip.h"
#include "model/records_fixture.h"
#include "model/storage/package.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <map>

namespace evrelle::testing {

// Every file of a folder (hidden ones too), name to bytes.
inline std::map<QString, QByteArray> folder_contents(const QString& folder) {
    std::map<QString, QByteArray> out;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        out[info.fileName()] = read_bytes(info.absoluteFilePath());
    return out;
}

inline const char* NOTE_A = "10000000-0000-4000-8000-000000000000";
inline const char* NOTE_B = "20000000-0000-4000-8000-000000000000";

inline Json text_paragraph(const std::string& text) {
    return {{"id", uid().toStdString()}, {"type", "paragraph"}, {"paragraph", Json::object()},
            {"runs", Json::array({{{"text", text}, {"italic", true}}})}};
}

// Paragraphs, a scene break, an image run, notes in the order B, A, a tombstone and `extra`
// entries of several kinds, with non-ASCII text and a double.
inline model::ProjectRecord sample_record(const std::string& title = "Ünïcode – title") {
    model::ProjectRecord project = model::new_project();
    project.manifest["title"] = title;
    project.manifest["unknownKey"] = {{"kept", 1.5}};
    project.settings["fontSize"] = 11.5;
    project.blocks.push_back(text_paragraph("Once upon a time"));
    project.blocks.push_back({{"id", uid().toStdString()}, {"type", "sceneBreak"}});
    project.blocks.push_back({{"id", uid().toStdString()}, {"type", "paragraph"},
                              {"runs", Json::array({{{"image", {{"id", IMAGE_ID}, {"width", 1440}}}}})}});
    project.blocks.push_back(text_paragraph("The end. ✓"));
    project.notes.push_back({{"id", NOTE_B}, {"text", "second"}});
    project.notes.push_back({{"id", NOTE_A}, {"text", "first"}});
    project.tombstones.push_back({{"id", uid().toStdString()}, {"kind", "block"}, {"modified", now().toStdString()}});
    project.extra.set("format/covers/front.jpg", QByteArray("\xff\xd8\xff jpeg", 9));
    project.extra.set(std::string("images/") + IMAGE_ID, QByteArray("\x89PNG\r\n\x1a\n fake", 13));
    project.extra.set("author-snapshots/one.json", QByteArray("{\"a\":1}"));
    return project;
}

// A package of the given entries with a "checksums.json" listing exactly `digested` (all of them
// when empty), or none at all when `with_checksums` is false.
inline QByteArray package_bytes(const model::Components& entries, bool with_checksums = true,
                                const std::vector<std::string>& extra_digests = {}) {
    zip::Writer writer(std::time(nullptr));
    Json digests = Json::object();
    for (const auto& [name, bytes] : entries) {
        writer.add(name, bytes);
        digests[name] = sha256_hex(bytes).toStdString();
    }
    for (const std::string& name : extra_digests) digests[name] = std::string(64, '0');
    if (with_checksums) writer.add(model::CHECKSUMS_ENTRY, encoded(digests));
    return writer.finish();
}

}  // namespace evrelle::testing
