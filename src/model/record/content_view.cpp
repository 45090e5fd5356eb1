/*
 * Reduces a project record to the parts that count as its content, as a JSON view in manuscript
 * and as a digest of that same view in fingerprint. The two build the view separately, so a key
 * added to or dropped from one must change in the other, or the digest no longer belongs to the
 * view. Both take the page settings from layout_settings. The plain-text path through text and
 * run_texts stands apart and reads only block runs.
 */
#include "model/record/content_view.h"

#include "common/json_writer.h"

#include <QCryptographicHash>
#include <QStringList>

namespace evrelle::model::history {

namespace {

// Each key here enters the fingerprint even when a project lacks it, because it is then written as
// null. Adding or removing one therefore changes the fingerprint of unchanged projects too.
const char* const LAYOUT[] = {"width",  "height", "orientation", "top",      "bottom",
                              "inside", "outside", "gutter",     "mirrored", "font",
                              "fontSize", "tabWidth", "widowOrphanControl", "header", "footer",
                              "pageStart", "styles", "stylesVersion"};

// Appends canonical JSON of a value to the hash without building the whole text first.
void hash_encoded(QCryptographicHash& hash, const Json& value) { hash.addData(encoded(value)); }

}  // namespace

Json layout_settings(const ProjectRecord& project) {
    Json settings = Json::object();
    for (const char* key : LAYOUT) settings[key] = json_member(project.settings, key, null_json());
    return settings;
}

QString run_texts(const Json& block) {
    QString text;
    const Json& runs = json_member(block, "runs", null_json());
    if (!runs.is_array()) return text;
    for (const Json& run : runs) text += json_text(run, std::string_view("text"));
    return text;
}

Json manuscript(const ProjectRecord& project) {
    Json blocks = Json::array();
    for (const Json& block : project.blocks) {
        Json view = Json::object();
        // A block that is not an object still adds an empty view, so the number and positions of
        // the blocks stay visible. The fingerprint writes "{}" in the same place.
        if (block.is_object())
            for (const char* key : {"type", "runs", "paragraph", "list"})
                if (auto it = block.find(key); it != block.end()) view[key] = *it;
        blocks.push_back(std::move(view));
    }
    return {{"blocks", std::move(blocks)},
            {"settings", layout_settings(project)},
            {"title", json_member(project.manifest, "title", null_json())},
            {"author", json_member(project.manifest, "author", null_json())},
            {"mode", json_member(project.manifest, "documentType", null_json())}};
}

QString fingerprint(const ProjectRecord& project) {
    // The bytes of encoded(manuscript(project)), written piece by piece: the view's keys and each
    // block's kept keys are emitted in code-point order, so no copy of the blocks is made.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData("{\"author\":");
    hash_encoded(hash, json_member(project.manifest, "author", null_json()));
    hash.addData(",\"blocks\":[");
    bool first_block = true;
    for (const Json& block : project.blocks) {
        hash.addData(first_block ? "{" : ",{");
        first_block = false;
        if (block.is_object()) {
            // Absent keys are skipped, so the comma goes before each key but the first one
            // written: a block with only runs and type gives {"runs":...,"type":...}.
            bool first_key = true;
            for (const char* key : {"list", "paragraph", "runs", "type"}) {
                auto it = block.find(key);
                if (it == block.end()) continue;
                hash.addData(QByteArray(first_key ? "\"" : ",\"") + key + "\":");
                first_key = false;
                hash_encoded(hash, *it);
            }
        }
        hash.addData("}");
    }
    hash.addData("],\"mode\":");
    hash_encoded(hash, json_member(project.manifest, "documentType", null_json()));
    hash.addData(",\"settings\":");
    hash_encoded(hash, layout_settings(project));
    hash.addData(",\"title\":");
    hash_encoded(hash, json_member(project.manifest, "title", null_json()));
    hash.addData("}");
    return QString::fromLatin1(hash.result().toHex());
}

QString text(const ProjectRecord& project) {
    QStringList paragraphs;
    // An empty paragraph still adds its empty text, so paragraphs "a", "" and "b" give "a\n\nb".
    for (const Json& block : project.blocks)
        if (json_text(block, std::string_view("type")) == QLatin1String("paragraph")) paragraphs.append(run_texts(block));
    return paragraphs.join(u'\n');
}

}  // namespace evrelle::model::history
