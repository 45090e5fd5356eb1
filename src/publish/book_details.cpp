#include "publish/book_details.h"

#include "common/digest.h"
#include "common/error.h"
#include "common/json_writer.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "publish/draft_store.h"
#include "publish/engine/reading_blocks.h"
#include "publishing/composition.h"
#include "publishing/details_pages.h"
#include "publishing/edition_record.h"
#include "shell/author_hub_hooks.h"
#include "shell/document_session.h"
#include "shell/main_window.h"

#include <QDate>
#include <array>
#include <utility>

namespace evrelle::publish::book_details {

namespace {

const char* const COPYRIGHT = "Copyright";
const QString EDITION_GENERATED = QString::fromLatin1(publishing::provenance::EDITION_GENERATED);

// Gives a reference to the shared null value when the key is absent, so lookups can be chained
// without copying or inserting keys.
const Json& member(const Json& object, const char* key) { return json_member(object, key, null_json()); }

// The record Publish searches for the copyright page: the edition the Read edition names when it
// exists, else the Format record itself.
Json& searched_record(Json& format_record, const Json& wizard) {
    // The result refers into `format_record` itself, so callers can edit it in place, but it must
    // not be kept across changes to the editions list. An id that matches no edition falls back to
    // the whole record.
    const QString edition_id = json_text(object_member(wizard, "readEdition"), "formatEditionId");
    if (edition_id.isEmpty() || !format_record.contains("editions") || !format_record["editions"].is_array())
        return format_record;
    for (Json& edition : format_record["editions"])
        if (edition.is_object() && json_text(edition, "id") == edition_id) return edition;
    return format_record;
}

// Where the first Copyright entry of a searched record sits: its list and index.
std::optional<std::pair<const char*, std::size_t>> find_copyright(const Json& searched) {
    // The order matters: an entry in matterSections wins over one in frontMatter. An entry's own
    // enabled flag isn't looked at.
    for (const char* list : {"matterSections", "frontMatter"}) {
        const Json& entries = member(searched, list);
        if (!entries.is_array()) continue;
        for (std::size_t index = 0; index < entries.size(); ++index)
            if (entries[index].is_object() && json_text(entries[index], "kind") == QLatin1String(COPYRIGHT))
                return std::pair{list, index};
    }
    return std::nullopt;
}

// The stored Format record, made for the Publish pages alone when the manuscript has none.
Json& format_record(model::ProjectRecord& project) {
    if (!project.settings.is_object()) project.settings = Json::object();
    if (!project.settings.contains("publishing")) {
        // The metadata is computed before the key is inserted, so it is derived from a project
        // that still has no publishing record.
        Json record = publishing::metadata(project);
        record["publishMatterOnly"] = true;
        project.settings["publishing"] = std::move(record);
    }
    Json& record = project.settings["publishing"];
    // Throws instead of replacing a value of the wrong type, which would destroy whatever is
    // stored there.
    if (!record.is_object()) throw Error("Invalid formatter metadata. It has been preserved.");
    return record;
}

bool is_blank(const QString& text) { return text.trimmed().isEmpty(); }

// The first Format page of `kind` in the top-level record: its content, else its field.
QString format_page_text(const Json& settings, const QString& kind, const char* field) {
    const Json& record = member(settings, "publishing");
    for (const char* list : {"matterSections", "frontMatter", "backMatter"}) {
        const Json& entries = member(record, list);
        if (!entries.is_array()) continue;
        for (const Json& entry : entries) {
            // The first entry of the kind ends the search, even if its text is empty. A content
            // key that is present but empty also wins over the field.
            if (!entry.is_object() || json_text(entry, "kind") != kind) continue;
            if (entry.contains("content")) return json_text(entry, "content");
            return json_text(object_member(entry, "fields"), field);
        }
    }
    return {};
}

// The copyright page as the Format engine composes the record on a one-page edition.
QString copyright_text(const Json& record, const QString& title, const QString& author) {
    Json edition = {{"id", "copyright-preview"},
                    {"setup", {{"title", to_std(title)}, {"author", to_std(author)}}},
                    {"frontMatter", Json::array()},
                    {"backMatter", Json::array()},
                    {"matterSections", Json::array()}};
    // Works on a copy, since the entry is switched on here whatever its stored flag says; pages()
    // decides by the wizard's switch instead.
    Json copy = record;
    copy["enabled"] = true;
    // An entry with its own content is passed as a matter section of the edition, without its link
    // to a source block. One without content goes into frontMatter, where its fields are composed.
    if (record.contains("content")) {
        copy["origin"] = "edition";
        copy["included"] = true;
        copy.erase("sourceBlockId");
        edition["matterSections"].push_back(std::move(copy));
    } else {
        edition["frontMatter"].push_back(std::move(copy));
    }
    const publishing::Book composed = publishing::compose(publishing::Book{}, edition);
    if (composed.sections.empty()) return {};
    QStringList texts;
    for (const publishing::Element& element : composed.sections.front().elements) texts << element.text;
    return texts.join(QStringLiteral("\n\n"));
}

// Only an explicit false turns a page off. A missing switch, a value that isn't a boolean or a
// missing "enabled" object all count as on.
bool enabled(const Json& state, const QString& kind) {
    const Json& switches = member(state, "enabled");
    const Json& value = switches.is_object() ? member(switches, to_std(kind).c_str()) : null_json();
    return !value.is_boolean() || value.get<bool>();
}

// Leaves out blank parts so that no empty paragraph appears: a title, an empty subtitle and an
// author give "Title\n\nAuthor". The blank line it puts between parts is what sections_of() later
// splits on.
QString joined(const QStringList& parts) {
    QStringList kept;
    for (const QString& part : parts)
        if (!is_blank(part)) kept << part;
    return kept.join(QStringLiteral("\n\n"));
}

publishing::Element generated(const QString& id, const QString& kind, const QString& text) {
    publishing::Element element;
    element.id = id;
    element.kind = kind;
    element.text = text;
    element.provenance = EDITION_GENERATED;
    return element;
}

}  // namespace

// Returns the open editor's own project, not a copy, so changes made through it are changes to the
// manuscript. Throws when no editor is open.
model::ProjectRecord& live_project(shell::MainWindow& window) {
    shell::DocumentSession* session = window.active_session();
    if (!session || !session->editor()) throw Error("Open the manuscript you want to publish.");
    return session->editor()->core().project();
}

// No value means the library couldn't be asked or gave no answer, which is different from an empty
// list of books.
std::optional<std::vector<LibraryBook>> library_books(shell::MainWindow& window) {
    const auto& loaded = window.registry().get<shell::AuthorHubHooks>().library_books;
    if (!loaded) return std::nullopt;
    const std::optional<std::vector<std::array<QString, 3>>> books = loaded(window);
    if (!books) return std::nullopt;
    std::vector<LibraryBook> result;
    for (const auto& [project_id, title, status] : *books) result.push_back({project_id, title, status});
    return result;
}

// Parallel to publishing::KINDS: label() and pages() use the same index for both, so the order and
// length must match.
const QStringList LABELS{QStringLiteral("Title Page"),       QStringLiteral("Copyright"),
                         QStringLiteral("Dedication"),       QStringLiteral("Acknowledgements"),
                         QStringLiteral("More by This Author"), QStringLiteral("About the Author")};

// A kind that isn't in the list is returned unchanged.
QString label(const QString& kind) {
    const qsizetype index = publishing::KINDS.indexOf(kind);
    return index < 0 ? kind : LABELS[index];
}

// Derives a stable id from the kind: "Title page" becomes "book-details:title-page". The ids of
// the headings and paragraphs are built on it.
QString section_id(const QString& kind) {
    return QStringLiteral("book-details:") + kind.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
}

// The first three kinds are front matter and the later ones back matter, so reordering KINDS moves
// pages. An unknown kind has index -1 and therefore counts as front.
QString region(const QString& kind) {
    return publishing::KINDS.indexOf(kind) < 3 ? QStringLiteral("front") : QStringLiteral("back");
}

Json& copyright_entry(model::ProjectRecord& project, const Json& wizard) {
    Json& searched = searched_record(format_record(project), wizard);
    if (const auto found = find_copyright(searched)) return searched[found->first][found->second];
    if (!searched.contains("frontMatter") || !searched["frontMatter"].is_array()) searched["frontMatter"] = Json::array();
    // The year is the current one at the moment of creation; it is stored and doesn't move on by
    // itself.
    searched["frontMatter"].push_back({{"id", "publish-copyright"},
                                       {"kind", COPYRIGHT},
                                       {"enabled", true},
                                       {"fields", {{"year", to_std(QString::number(QDate::currentDate().year()))}}}});
    return searched["frontMatter"].back();
}

// Returns the completed bookDetails state without storing it, which is left to the caller, but
// does write authorProfile into the wizard. Values that are already there are kept, so calling it
// again doesn't undo the author's choices.
Json defaults(model::ProjectRecord& project, Json& wizard, const Json& stored_profile,
              const std::optional<std::vector<LibraryBook>>& library) {
    // A profile whose values are all empty strings counts as having no text, so {"name": "",
    // "bio": ""} doesn't displace the wizard's own profile. Any value that isn't a string counts
    // as text.
    const auto has_text = [](const Json& profile) {
        if (!profile.is_object()) return false;
        for (const auto& [key, value] : profile.items())
            if (!value.is_string() || !value.get_ref<const std::string&>().empty()) return true;
        return false;
    };
    wizard["authorProfile"] = has_text(stored_profile) ? stored_profile : object_member(wizard, "authorProfile");

    Json state = object_member(wizard, "bookDetails");
    if (!state.contains("enabled") || !state["enabled"].is_object()) state["enabled"] = Json::object();
    // Adds only missing switches; a page the author turned off stays off.
    for (const QString& kind : publishing::KINDS)
        if (!state["enabled"].contains(to_std(kind))) state["enabled"][to_std(kind)] = true;
    // Taken from the Format pages only while the key is absent. A text the author has since
    // cleared is present but empty, and isn't filled in again.
    for (const auto& [key, kind] : {std::pair{"dedication", "Dedication"}, std::pair{"acknowledgments", "Acknowledgments"}})
        if (!state.contains(key)) state[key] = to_std(format_page_text(project.settings, QString::fromLatin1(kind), key));
    // The list is made once, from published books other than this project. With no library it
    // becomes an empty list, and since the key then exists, a later call won't fill it.
    if (!state.contains("titles")) {
        Json titles = Json::array();
        const QString own = json_text(project.manifest, "projectId");
        for (const LibraryBook& book : library.value_or(std::vector<LibraryBook>{}))
            if (!book.title.isEmpty() && book.project_id != own && book.status.toLower() == QLatin1String("published"))
                titles.push_back(to_std(book.title));
        state["titles"] = std::move(titles);
    }
    state["copyrightBaseline"] = to_std(record_hash(copyright_entry(project, wizard)));
    return state;
}

// Gives no pages until bookDetails has been filled in, so defaults() has to come first.
std::vector<Page> pages(model::ProjectRecord& project, const Json& wizard) {
    const Json& state = member(wizard, "bookDetails");
    if (!state.is_object() || state.empty()) return {};
    const Json work = object_member(wizard, "workDetails");
    const Json profile = object_member(wizard, "authorProfile");
    QString title = json_text(work, "title");
    if (title.isEmpty()) title = json_text(project.manifest, "title");
    const QString author = json_text(profile, "name");
    const QString bio = json_text(profile, "bio");

    const Json record = copyright_entry(project, wizard);
    QStringList others;
    // Leaves the book itself out of its author's other titles; the comparison is exact apart from
    // outer spaces.
    for (const Json& entry : member(state, "titles").is_array() ? member(state, "titles") : Json::array()) {
        const QString other = json_text(entry).trimmed();
        if (!other.isEmpty() && other != title.trimmed()) others << other;
    }
    // One text per kind, in the order of KINDS; the loop below indexes this array by kind, so a
    // new kind needs a text here and a label in LABELS. The author page depends on the bio: a name
    // alone makes no page.
    const QString texts[] = {
        joined({title, json_text(work, "subtitle"), author}),
        enabled(state, QStringLiteral("Copyright")) ? copyright_text(record, title, author) : QString(),
        json_text(state, "dedication"),
        json_text(state, "acknowledgments"),
        others.join(QStringLiteral("\n\n")),
        is_blank(bio) ? QString() : joined({author, bio}),
    };
    std::vector<Page> result;
    for (qsizetype index = 0; index < publishing::KINDS.size(); ++index) {
        const QString& kind = publishing::KINDS[index];
        if (enabled(state, kind) && !is_blank(texts[index])) result.push_back({kind, LABELS[index], texts[index]});
    }
    return result;
}

std::vector<publishing::Section> sections_of(const std::vector<Page>& pages) {
    std::vector<publishing::Section> result;
    for (const Page& page : pages) {
        const QString id = section_id(page.kind);
        QString heading;
        QString body = page.text;
        // The title page's first paragraph becomes the heading: "Book\n\nSubtitle\n\nAuthor" gives
        // the heading "Book" and two body paragraphs. Back pages are headed by their label, and
        // the other front pages have an empty heading.
        if (page.kind == QLatin1String("Title page")) {
            const qsizetype end = page.text.indexOf(QStringLiteral("\n\n"));
            heading = end < 0 ? page.text : page.text.left(end);
            body = end < 0 ? QString() : page.text.mid(end + 2);
        } else if (region(page.kind) == QLatin1String("back")) {
            heading = page.label;
        }
        publishing::Section section;
        section.id = id;
        section.kind = page.kind;
        section.region = region(page.kind);
        section.provenance = EDITION_GENERATED;
        section.origin = QStringLiteral("edition");
        section.heading = generated(id + QStringLiteral(":heading"), QStringLiteral("ChapterHeading"), heading);
        const QStringList pieces = body.split(QStringLiteral("\n\n"));
        // Blank pieces are skipped but still counted, so ids can have gaps: "A\n\n\n\nB" splits
        // into "A", "" and "B", which yields paragraphs ending in :0 and :2.
        for (qsizetype index = 0; index < pieces.size(); ++index) {
            if (is_blank(pieces[index])) continue;
            publishing::Element element = generated(id + QLatin1Char(':') + QString::number(index),
                                                    QStringLiteral("SectionOpeningParagraph"), pieces[index]);
            element.runs = Json::array({{{"text", to_std(pieces[index])}}});
            section.elements.push_back(std::move(element));
        }
        result.push_back(std::move(section));
    }
    return result;
}

std::vector<publishing::Section> sections(model::ProjectRecord& project, const Json& wizard) {
    return sections_of(pages(project, wizard));
}

publishing::Book apply(const publishing::Book& book, model::ProjectRecord& project, const Json& wizard) {
    publishing::Book result = book;
    result.sections = publishing::with_details(std::move(result.sections), sections(project, wizard));
    return result;
}

Json read_blocks(model::ProjectRecord& project, const Json& wizard, Json manuscript) {
    return publish::read_blocks(sections(project, wizard), std::move(manuscript));
}

QString record_hash(const Json& record) {
    return QString::fromLatin1(sha256_hex(QByteArray::fromStdString(write_json(record, JsonStyle::sorted_spaced()))));
}

void restore_copyright(model::ProjectRecord& project, const Json& wizard, const Json& saved) {
    if (!saved.is_object()) return;
    const bool existed = [&] {
        const Json& record = member(project.settings, "publishing");
        if (!record.is_object()) return false;
        Json copy = record;
        return find_copyright(searched_record(copy, wizard)).has_value();
    }();
    Json& live = copyright_entry(project, wizard);
    const QString baseline = json_text(object_member(wizard, "bookDetails"), "copyrightBaseline");
    // An entry that was only just created holds nothing of the author's, so it is overwritten
    // without comparing.
    if (!baseline.isEmpty() && existed) {
        const QString current = record_hash(live);
        // Changed in the Format workspace after the draft was saved: that change wins.
        if (current != baseline && current != record_hash(saved)) return;
    }
    live = saved;
    // An entry with content belongs in matterSections, so it is moved there if it was restored
    // into frontMatter; one without content stays where it is.
    if (!saved.contains("content")) return;
    Json& searched = searched_record(project.settings["publishing"], wizard);
    const auto found = find_copyright(searched);
    if (!found || std::string_view(found->first) != "frontMatter") return;
    // Moved out before the erase, which destroys the array element. From here on `live` no longer
    // refers to the entry and must not be used.
    Json moved = std::move(searched["frontMatter"][found->second]);
    searched["frontMatter"].erase(found->second);
    if (!searched.contains("matterSections") || !searched["matterSections"].is_array())
        searched["matterSections"] = Json::array();
    searched["matterSections"].push_back(std::move(moved));
}

// Checks for an open editor first, so a window without a manuscript gives an empty list instead of
// the error live_project() throws.
std::vector<Page> pages(shell::MainWindow& window) {
    if (!window.active_session() || !window.active_session()->editor()) return {};
    return pages(live_project(window), wizard_state(window).sections);
}

std::vector<publishing::Section> sections(shell::MainWindow& window) { return sections_of(pages(window)); }

// Throws when no manuscript is open, unlike pages() for a window. The reference leads into the
// live project, so edits through it reach the manuscript's Format record.
Json& copyright_entry(shell::MainWindow& window) {
    return copyright_entry(live_project(window), wizard_state(window).sections);
}

}  // namespace evrelle::publish::book_details
