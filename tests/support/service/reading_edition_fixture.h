#pragma once
// A small reading edition that passes every check of the validator, for tests of the service and
// of the publishing client that upload one.

#include "common/json.h"
#include "common/reading_edition.h"
#include "common/storage/zip.h"

#include <QString>
#include <functional>
#include <map>

namespace evrelle::testing {

struct SoundEdition {
    QByteArray archive;
    Json manifest;
};

// `title` tells editions of one book apart; `change` may edit the manifest after its digests and
// version are set, as a damaged or forged upload would; `method` stores or deflates every entry.
inline SoundEdition sound_edition(const QString& publication_id, const QByteArray& cover,
                                  const std::string& title = "The Salt Road",
                                  const std::function<void(Json&)>& change = {},
                                  zip::Method method = zip::Method::store) {
    using namespace reading_edition;
    const std::map<std::string, QByteArray> entries{
        {"content.html", "<p>Once upon a time</p>"},
        {"content.json", canonical(Json{{"structureVersion", 2}, {"blocks", Json::array()}})},
        {"cover.png", cover},
    };
    Json manifest{{"formatVersion", 1}, {"publicationId", publication_id.toStdString()}, {"visibility", "test"},
                  {"availability", "private"}, {"title", title}};
    for (const auto& [name, bytes] : entries) manifest["files"][name] = sha(bytes).toStdString();
    manifest["contentSha256"] = manifest["files"]["content.html"];
    manifest["version"] = sha(canonical(manifest)).toStdString();
    manifest["createdAt"] = "2026-01-01T00:00:00+00:00";
    if (change) change(manifest);
    zip::Writer writer{zip::EarliestTime{}};
    for (const auto& [name, bytes] : entries) writer.add(name, bytes, method);
    writer.add("manifest.json", canonical(manifest), method);
    return {writer.finish(), manifest};
}

}  // namespace evrelle::testing
