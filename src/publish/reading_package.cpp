/*
 * Turns a manuscript and its publish draft into one archive holding a private reading edition. The
 * work has two stages: package_source collects everything needed from the live window, and
 * build_package then works from that copy and the draft alone. The build gathers each file in a
 * map keyed by archive name, and the manifest records a hash of each. The order matters: content,
 * ornaments and cover must all be in the map before the hashes are taken, and the manifest joins
 * it last.
 */
#include "publish/reading_package.h"

#include "common/clock.h"
#include "common/error.h"
#include "common/images/image_bytes.h"
#include "common/reading_edition.h"
#include "common/storage/zip.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/storage/identity.h"
#include "publish/client/failure_reason.h"
#include "publish/draft_store.h"
#include "publish/engine/document_reading.h"
#include "publish/engine/free_sample.h"
#include "publish/engine/read_openers.h"
#include "publish/engine/reading_blocks.h"
#include "publish/engine/reading_html.h"
#include "publish/publication_cover.h"
#include "publish/publish_hooks.h"
#include "publishing/ornaments.h"
#include "shell/document_session.h"
#include "shell/error_log.h"
#include "shell/main_window.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <ctime>
#include <map>

namespace evrelle::publish {

namespace {

using reading_edition::canonical;
using reading_edition::sha;

// The Read edition settings the manifest carries, of those the draft holds.
const char* const EDITION_KEYS[] = {"theme",         "font",       "alignment",      "titleSize",         "spacing",
                                    "numberStyle",   "showNumber", "showTitle",      "sceneBreak",        "firstParagraph",
                                    "sceneFirstParagraph",        "ornament",       "formatEditionId",   "sampleBoundary"};
// Each of these keys always reaches the manifest; one the draft lacks is written as an empty
// string.
const char* const WORK_KEYS[] = {"title",    "subtitle", "series",   "seriesNumber", "type",          "poemTitles",          "genre",
                                 "subgenre", "ageRange", "language", "blurb",        "editingStatus", "aiWritingDeclaration"};
constexpr QSize ORNAMENT_SIZE(720, 180);

// The fallback stands in only for an absent key; a key stored as null comes back as null. The
// result is a copy, so the fallback may be a temporary.
Json member_or(const Json& object, const char* key, const Json& fallback) {
    return object.contains(key) ? object[key] : fallback;
}

// An SVG ornament drawn to fill a transparent 720 × 180 picture, as PNG.
QByteArray ornament_png(const QString& id, const char* unavailable) {
    const std::optional<QString> path = publishing::ornament_path(id);
    QSvgRenderer renderer;
    // An unknown id, a file that does not load and an unusable drawing all end in the caller's one
    // sentence, which names the ornament's role.
    if (!path || !renderer.load(*path) || !renderer.isValid()) throw Error(unavailable);
    QImage image(ORNAMENT_SIZE, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(ORNAMENT_SIZE)));
    // Painting has to finish before the picture's bytes are read.
    painter.end();
    return pictures::image_bytes(image);
}

// Null, blank text and a numeric zero all count as no price. A value that yields no number does
// not, so it cannot pass as free.
bool zero_price(const Json& price) {
    if (price.is_null()) return true;
    if (price.is_string() && json_text(price).trimmed().isEmpty()) return true;
    const std::optional<double> value = json_real(price);
    return value && *value == 0.0;
}

}  // namespace

PackageSource package_source(shell::MainWindow& window) {
    shell::DocumentSession* session = window.active_session();
    if (!session || !session->editor()) throw Error("Open the manuscript you want to publish.");
    PackageSource source;
    try {
        // Comes before the project is looked at below, so that the settings and manifest are taken
        // after the identity has been ensured.
        const model::BookIdentity identity = session->ensure_identity();
        source.book_id = identity.book_id;
        source.edition_id = identity.edition_id;
    } catch (const std::exception& error) {
        // The log keeps the error's own text, while the author gets a sentence made for reading.
        shell::append_log_record(QStringLiteral("application-error.log"),
                                 shell::log_record(QStringLiteral("Publication identity preparation failed"), {},
                                                   shell::error_kind(error), QString::fromUtf8(error.what())));
        throw Error(publishing_failure_reason(error, QStringLiteral("prepare the publication identity")));
    }
    const model::ProjectRecord& project = session->project();
    source.settings = project.settings;
    source.project_id = json_text(project.manifest, "projectId");
    const QTextDocument* document = session->editor()->core().document();
    if (!document) throw Error("Open the manuscript you want to publish.");
    source.reading = read_document(*document, project);
    // The hook is optional; without it the edition simply has no book-details pages.
    if (const auto& sections = window.registry().get<PublishHooks>().sections) source.details = sections(window);
    // With no cover chosen this is an empty array. It is not judged here but by prepare_cover
    // during the build.
    source.cover = wizard_state(window).cover_bytes.value_or(QByteArray());
    return source;
}

BuiltPackage build_package(const PackageSource& source, const Json& draft, const QString& fingerprint) {
    const Json work = object_member(draft, "workDetails");
    const Json author = object_member(draft, "authorProfile");
    const Json read_edition = object_member(draft, "readEdition");
    const Json declaration = object_member(draft, "contentDeclaration");
    const Json pricing = object_member(draft, "pricing");
    const Json rights = object_member(draft, "rights");
    const Json cover_section = object_member(draft, "cover");

    Json settings = Json::object();
    // Copies only the listed keys, so anything else in the draft's edition settings stays out of
    // the manifest. A missing key stays missing and gets no default.
    for (const char* key : EDITION_KEYS) {
        if (read_edition.contains(key)) settings[key] = read_edition[key];
    }
    settings["paragraphIndentEm"] = READ_PARAGRAPH_INDENT_EM;

    if (!source.reading) throw Error("The manuscript could not be read.");
    const ReadStream stream = semantic_blocks(*source.reading, settings, source.settings, source.details);
    // Sorted by name, which fixes the order of the archive's entries. Assigning to a name already
    // present replaces its bytes, so no name can occur twice.
    std::map<std::string, QByteArray> entries;
    for (const auto& [name, png] : stream.assets) entries[name.toStdString()] = png;

    // One entry per drawn ornament, even when it is both the heading ornament and the scene break.
    std::optional<QString> heading_asset;
    const QString ornament = json_text(settings, "ornament", QStringLiteral("None"));
    // The settings object is still being filled in here and for the scene break. Both must be done
    // before reading_html uses it and before it is copied into the manifest.
    if (publishing::is_ornament_id(ornament)) {
        heading_asset = QStringLiteral("assets/ornament-") + ornament + QStringLiteral(".png");
        entries[heading_asset->toStdString()] = ornament_png(ornament, "The selected heading ornament is unavailable.");
        settings["headingOrnament"] = ornament.toStdString();
        settings["ornamentAsset"] = heading_asset->toStdString();
    }
    const QString scene_break = json_text(settings, "sceneBreak");
    if (publishing::is_ornament_id(scene_break)) {
        const QString asset = QStringLiteral("assets/ornament-") + scene_break + QStringLiteral(".png");
        if (!entries.count(asset.toStdString())) {
            entries[asset.toStdString()] = ornament_png(scene_break, "The selected scene break ornament is unavailable.");
        }
        settings["sceneBreakAsset"] = asset.toStdString();
    }

    const CoverPreparation cover = prepare_cover(source.cover);
    if (cover.outcome == CoverPreparation::Outcome::unreadable) throw Error("The publication cover is missing or unreadable.");
    if (cover.outcome == CoverPreparation::Outcome::refused) throw Error(cover.message);
    entries["cover.png"] = cover.png;

    const Json blocks = stream.blocks;
    // The same blocks feed content.json and content.html, so the two describe one text.
    entries["content.json"] = canonical(Json{{"structureVersion", 2}, {"blocks", blocks}});
    entries["content.html"] = reading_html(blocks, settings, heading_asset).toUtf8();

    Json manifest = Json::object();
    manifest["formatVersion"] = 1;
    manifest["publicationId"] = reading_edition::publication_id(source.project_id).toStdString();
    manifest["projectId"] = source.project_id.toStdString();
    manifest["visibility"] = "test";
    manifest["availability"] = "private";
    manifest["book_id"] = source.book_id.toStdString();
    manifest["edition_id"] = source.edition_id.toStdString();
    for (const char* key : WORK_KEYS) manifest[key] = member_or(work, key, "");
    manifest["author"] = Json{{"name", member_or(author, "name", "")},
                              {"bio", member_or(author, "bio", "")},
                              {"website", member_or(author, "website", "")}};
    const Json ratings = member_or(declaration, "ratings", Json::object());
    // Ratings of another type are replaced by an empty object, so whoever reads the manifest can
    // rely on finding an object.
    manifest["contentDeclarations"] = Json{{"ratings", ratings.is_object() ? ratings : Json::object()},
                                           {"additionalNotes", member_or(declaration, "additionalNotes", "")}};
    manifest["cover"] = Json{{"path", "cover.png"},
                             {"width", cover.size.width()},
                             {"height", cover.size.height()},
                             {"aiDeclaration", member_or(cover_section, "aiDeclaration", nullptr)}};
    manifest["readEdition"] = settings;
    Json price_metadata = Json::object();
    for (const char* key : {"saleType", "currency", "price", "availability"}) price_metadata[key] = member_or(pricing, key, nullptr);
    // A free title may still hold a price from an earlier choice: a draft with "free" and "4.99"
    // is recorded as "0.00".
    if (price_metadata["saleType"] == "free") price_metadata["price"] = "0.00";
    manifest["priceMetadata"] = price_metadata;
    Json rights_metadata = Json::object();
    for (const char* key : {"authority", "territory", "selectedTerritories", "priorPublication"}) {
        rights_metadata[key] = member_or(rights, key, nullptr);
    }
    manifest["rights"] = rights_metadata;
    manifest["manuscriptSha256"] = fingerprint.toStdString();
    // Covers the HTML alone; content.json has its hash in the files table.
    manifest["contentSha256"] = sha(entries["content.html"]).toStdString();
    Json files = Json::object();
    // The manifest is not in the map yet, and must not be, as it could not contain its own hash.
    for (const auto& [name, bytes] : entries) files[name] = sha(bytes).toStdString();
    manifest["files"] = files;

    // Tests the manifest's copy of the pricing, where a leftover price on a free title has already
    // been replaced, so such a draft is not refused here.
    if (free_only(work) && (price_metadata["saleType"] != "free" || !zero_price(price_metadata["price"]))) {
        throw Error("This category must be Free to Read. Return to Pricing.");
    }
    if (json_text(work, "type") == QLatin1String("novel") && json_text(pricing, "saleType") == QLatin1String("paid")) {
        // Only a paid novel gets a sample. The boundary comes back as two block positions, and
        // either one being negative or past the end stops the build. The manifest stores the ids
        // of those blocks, not their positions.
        const auto [start, end] = sample_boundary(blocks, member_or(settings, "sampleBoundary", Json()));
        if (start < 0 || end < 0 || size_t(start) >= blocks.size() || size_t(end) >= blocks.size()) {
            throw Error("The free sample could not be placed in this manuscript.");
        }
        manifest["freeSample"] = Json{{"startId", blocks[size_t(start)]["id"]}, {"endId", blocks[size_t(end)]["id"]}};
    }

    // Hashes the manifest as it stands, before the version and the creation time are added.
    // Setting createdAt any earlier would give unchanged content a new version on each build.
    manifest["version"] = sha(canonical(manifest)).toStdString();
    manifest["createdAt"] = now().toStdString();
    entries["manifest.json"] = canonical(manifest);

    zip::Writer writer(std::time(nullptr));
    // Entries are stored uncompressed.
    for (const auto& [name, bytes] : entries) writer.add(name, bytes, zip::Method::store);
    BuiltPackage built{writer.finish(), manifest};
    // Checks the finished archive bytes, not the map they came from, before the caller receives
    // anything.
    reading_edition::validate_package(built.archive);
    return built;
}

}  // namespace evrelle::publish
