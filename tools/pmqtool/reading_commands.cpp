// Commands over the reading edition: its block stream, its HTML and the free sample.
#include "pmqtool.h"

#include "common/digest.h"
#include "common/error.h"
#include "common/json_writer.h"
#include "model/mapping/document.h"
#include "model/mapping/image_document.h"
#include "model/storage/package.h"
#include "publish/book_details.h"
#include "publish/draft_rules.h"
#include "publish/engine/document_reading.h"
#include "publish/engine/free_sample.h"
#include "publish/engine/reading_blocks.h"
#include "publish/engine/reading_html.h"
#include "publishing/book.h"

#include <QDir>
#include <QFileInfo>

namespace evrelle::pmqtool {

namespace {

// Each usage text serves twice: for the registration, and for usage_error when options or the
// number of arguments do not fit.
constexpr const char* READ_BLOCKS_USAGE =
    "read-blocks IN.pmq|IN.json [--draft DRAFT.json] [--details SECTIONS.json] [--html OUT.html] [--assets DIR]";
constexpr const char* READING_HTML_USAGE = "reading-html BLOCKS.json [--draft DRAFT.json] [--ornament-path NAME]";
constexpr const char* FREE_SAMPLE_USAGE = "free-sample BLOCKS.json [--selection SAMPLE.json]";
constexpr const char* BOOK_DETAILS_USAGE = "book-details IN.pmq|IN.json DRAFT.json [OUT.pmq]";

// The draft applied to the manuscript as the window applies it: its saved copyright record put
// back into the Format record when the draft has book details. Gives the wizard's sections.
Json apply_draft(model::ProjectRecord& project, const Json& draft) {
    // The project is changed in place, while the sections are returned; callers need both, and
    // pass the same project on afterwards.
    const Json sections = publish::draft_sections(draft);
    // A missing member reads as null, so the is_object tests below cover absent, null and wrongly
    // typed values alike.
    const Json& details = json_member(draft, "bookDetails", null_json());
    const Json& copyright = json_member(draft, "formatterCopyright", null_json());
    if (copyright.is_object() && details.is_object() && !details.empty())
        publish::book_details::restore_copyright(project, sections, copyright);
    return sections;
}

// The draft's Read edition settings; none without a draft.
Json read_edition(const std::optional<QString>& draft) {
    // Falls back to an empty object here, and again below when "readEdition" is missing or not an
    // object, so the functions that take the edition always get an object to look settings up in.
    if (!draft) return Json::object();
    const Json file = read_json_file(*draft);
    const Json& section = json_member(file, "readEdition", null_json());
    return section.is_object() ? section : Json::object();
}

// A list of blocks, or what `read-blocks` prints.
Json read_stream_file(const QString& path) {
    // An object is replaced by its "blocks" member, so {"blocks": [...], "assets": {...}} and the
    // bare list give the same result. An object without that member becomes null and fails the
    // array test below with the same message as any other wrong file.
    Json value = read_json_file(path);
    if (value.is_object()) value = json_member(value, "blocks", null_json());
    if (!value.is_array()) throw Error(QStringLiteral("%1 holds no list of blocks").arg(path));
    return value;
}

const Register read_blocks_command{{"read-blocks", READ_BLOCKS_USAGE, [](const QStringList& given) {
    QStringList args = given;
    // Each take_value works on the local copy and removes what it finds, so the options may stand
    // in any order and the size test below sees only what is left: the one input file.
    const std::optional<QString> draft = take_value(args, QStringLiteral("--draft"), READ_BLOCKS_USAGE);
    const std::optional<QString> details_path = take_value(args, QStringLiteral("--details"), READ_BLOCKS_USAGE);
    const std::optional<QString> html_path = take_value(args, QStringLiteral("--html"), READ_BLOCKS_USAGE);
    const std::optional<QString> assets_dir = take_value(args, QStringLiteral("--assets"), READ_BLOCKS_USAGE);
    if (args.size() != 1) usage_error(READ_BLOCKS_USAGE);

    model::ProjectRecord project = read_manuscript(args[0]);
    std::vector<publishing::Section> details;
    // --details wins over the draft's own pages. With both options given, apply_draft does not run
    // and the project stays as read; the draft then supplies only its edition settings.
    if (draft && !details_path) {
        // The draft's own book-details pages, on its copyright record.
        details = publish::book_details::sections(project, apply_draft(project, read_json_file(*draft)));
    }
    if (details_path) {
        // The file must be a list at its top level. Its entries are converted in order and become
        // the whole of the details, as the branch above was skipped.
        const Json sections = read_json_file(*details_path);
        if (!sections.is_array()) throw Error(QStringLiteral("%1 holds no list of sections").arg(*details_path));
        for (const Json& section : sections) details.push_back(publishing::section_from_map(section));
    }
    // Reads the draft file once more for its "readEdition" part, whether or not its book details
    // were used.
    const Json edition = read_edition(draft);

    // The document as a session holds it: pictures registered, decoded when first asked for.
    model::ImageDocument document;
    model::populate(document, project);
    const auto reading = publish::read_document(document, project);
    const publish::ReadStream stream = publish::semantic_blocks(*reading, edition, project.settings, details);

    // The printed assets map each entry name to the SHA-256 of its picture, so two runs can be
    // compared without putting image bytes into the JSON.
    Json assets = Json::object();
    for (const auto& [entry, png] : stream.assets) assets[to_std(entry)] = sha256_hex(png).toStdString();
    // Made from the same blocks and edition settings that the JSON is based on, so both outputs
    // describe one stream.
    if (html_path) write_file(*html_path, publish::reading_html(stream.blocks, edition).toUtf8());
    if (assets_dir) {
        // mkpath also creates missing parent folders and succeeds when the folder already exists.
        // Only the last part of an entry's name is used below: an entry "images/a.png" is written
        // to DIR/a.png.
        if (!QDir().mkpath(*assets_dir)) throw Error(QStringLiteral("Cannot create %1").arg(*assets_dir));
        for (const auto& [entry, png] : stream.assets)
            write_file(QDir(*assets_dir).filePath(QFileInfo(entry).fileName()), png);
    }
    // Printed last, so an Error thrown while writing the HTML or the pictures leaves no JSON that
    // would look like a finished run.
    print(encoded(Json{{"blocks", stream.blocks}, {"assets", assets}}));
    return 0;
}}};

const Register reading_html_command{{"reading-html", READING_HTML_USAGE, [](const QStringList& given) {
    QStringList args = given;
    const std::optional<QString> draft = take_value(args, QStringLiteral("--draft"), READING_HTML_USAGE);
    const std::optional<QString> ornament = take_value(args, QStringLiteral("--ornament-path"), READING_HTML_USAGE);
    if (args.size() != 1) usage_error(READING_HTML_USAGE);
    // Prints the HTML itself and not JSON. The input may be the saved output of read-blocks,
    // because read_stream_file takes the list out of it; without --draft the edition settings are
    // empty, and without --ornament-path no name is passed.
    print(publish::reading_html(read_stream_file(args[0]), read_edition(draft), ornament).toUtf8());
    return 0;
}}};

const Register free_sample_command{{"free-sample", FREE_SAMPLE_USAGE, [](const QStringList& given) {
    QStringList args = given;
    const std::optional<QString> selection_path = take_value(args, QStringLiteral("--selection"), FREE_SAMPLE_USAGE);
    if (args.size() != 1) usage_error(FREE_SAMPLE_USAGE);
    const Json blocks = read_stream_file(args[0]);
    // Without --selection the boundary is worked out from a null selection, which leaves the
    // choice to sample_boundary.
    const Json selection = selection_path ? read_json_file(*selection_path) : Json();
    const std::vector<int> openings = publish::sample_openings(blocks);
    // Both numbers are indexes of blocks, and end names the last block itself, not the position
    // after it: with start 2 and end 5 the ids come from blocks[2] and blocks[5]. A block without
    // an id gives null.
    const auto [start, end] = publish::sample_boundary(blocks, selection);
    print(encoded(Json{{"openings", openings},
                       {"start", start},
                       {"end", end},
                       {"startId", json_member(blocks[size_t(start)], "id", null_json())},
                       {"endId", json_member(blocks[size_t(end)], "id", null_json())}}));
    return 0;
}}};

// Takes no options, so the arguments are used as given, without a working copy. The third one is
// optional, and without it nothing is saved.
const Register book_details_command{{"book-details", BOOK_DETAILS_USAGE, [](const QStringList& args) {
    if (args.size() != 2 && args.size() != 3) usage_error(BOOK_DETAILS_USAGE);
    // The record as a session holds it: installed in a document and captured back.
    const model::ProjectRecord read = read_manuscript(args[0]);
    model::ImageDocument document;
    model::populate(document, read);
    model::ProjectRecord project = model::capture(document, read);

    Json sections = apply_draft(project, read_json_file(args[1]));
    // Without an account the stored profile is empty, so the draft's own profile stays.
    sections["bookDetails"] = publish::book_details::defaults(project, sections, Json::object(), std::nullopt);
    Json pages = Json::array();
    for (const auto& page : publish::book_details::pages(project, sections))
        pages.push_back({{"kind", to_std(page.kind)}, {"label", to_std(page.label)}, {"text", to_std(page.text)}});
    // The sections are printed in the map form that section_from_map reads, so this list, saved to
    // its own file, can serve as the --details input of read-blocks.
    Json section_maps = Json::array();
    for (const auto& section : publish::book_details::sections(project, sections))
        section_maps.push_back(publishing::to_map(section));
    const Json copyright = publish::book_details::copyright_entry(project, sections);
    if (args.size() == 3) model::safe_save(args[2], project);
    print(encoded(Json{{"state", sections["bookDetails"]},
                       {"pages", pages},
                       {"sections", section_maps},
                       {"copyright", copyright},
                       {"recordHash", to_std(publish::book_details::record_hash(copyright))}}));
    return 0;
}}};

}  // namespace

}  // namespace evrelle::pmqtool
