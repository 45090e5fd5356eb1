/*
 * Turns a book and its edition into an EPUB 3 file, and separately counts the links that will be
 * plain text in it. write_epub() composes and checks the sections, then builds each part in memory
 * while Package collects the manifest and spine. The order matters: assets and link targets come
 * before the sections that use them, fonts after the pages whose characters they keep, and the
 * package document after its last item. Only when the XML parts are well formed does the archive
 * replace the target file, so an earlier refusal leaves that file alone.
 */
#include "publishing/epub.h"

#include "model/record/links.h"

#include "common/atomic_file.h"
#include "common/error.h"
#include "common/paths.h"
#include "common/storage/zip.h"
#include "model/record/links.h"
#include "publishing/composition.h"
#include "publishing/details_pages.h"
#include "publishing/edition_record.h"
#include "publishing/epub_sections.h"
#include "publishing/epub_styles.h"
#include "publishing/epub_xml.h"
#include "publishing/font_subset.h"
#include "publishing/image_info.h"
#include "publishing/map_values.h"
#include "publishing/ornaments.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QXmlStreamReader>
#include <set>

namespace evrelle::publishing {

namespace {

using namespace map_values;
using epub::Node;

const char* const EPUB_UNSUPPORTED = "This ebook contains unsupported content. Review images and objects in the manuscript.";
const char* const EPUB_CONTROL_CHARACTER =
    "The manuscript contains a character that cannot be stored in an ebook. Remove control characters and try again.";
const char* const EPUB_CANCELLED = "EPUB export cancelled because the manuscript or session changed.";

// Reading systems open this file first to find the package document, so its full-path must match
// the "OEBPS/" prefix and the "content.opf" name used in write_epub().
const QByteArray CONTAINER =
    R"(<?xml version="1.0" encoding="utf-8"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">)"
    R"(<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>)";

// prepared() refuses the export when a section holds an element of another kind, so a new kind
// must be added here before books that use it can be exported.
const QStringList SUPPORTED_KINDS{"Heading",          "ListItem",         "AnswerLine",
                                  "SceneBreak",       "BreakIntent",      "BodyParagraph",
                                  "ChapterHeading",   "GraphicElement",   "ReferenceEntry",
                                  "ListContinuation", "DiscussionQuestion", "ChapterOpeningParagraph",
                                  "SectionOpeningParagraph", "Table"};

// The edition's last change in UTC; a time without a zone is local time.
QString modified(const Json& edition) {
    // A new edition has a null updatedAt, so createdAt takes over; if the stamp cannot be read,
    // the current time is used. A stamp of 10:00 at offset +02:00 is written as 08:00 with Z,
    // without fractions of a second, the form EPUB requires.
    QString stamp = text(edition, "updatedAt");
    if (stamp.isEmpty()) stamp = text(edition, "createdAt");
    QDateTime time = QDateTime::fromString(stamp, Qt::ISODateWithMs);
    if (!time.isValid()) time = QDateTime::currentDateTimeUtc();
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

QString extension(const ImageInfo& info) {
    return info.media_type == QLatin1String("image/png") ? QStringLiteral(".png") : QStringLiteral(".jpg");
}

// Throws when the file cannot be opened, so a font, licence or ornament is not left out silently.
// An empty path ends in the same error.
QByteArray read_installed(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw Error(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

struct Entry {
    QString name;  // below "OEBPS/"
    QByteArray data;
};

// The package document; its manifest and spine grow as the entries are made.
class Package {
public:
    // The unique-identifier attribute names the id of the identifier element, so both must stay
    // "book-id". The identifier is built from the edition's id: exporting the same edition again
    // repeats it, which lets a reading system recognise the book.
    Package(const Json& edition, const Json& setup, const QString& language) {
        root_.set(QStringLiteral("version"), QStringLiteral("3.0"));
        root_.set(QStringLiteral("unique-identifier"), QStringLiteral("book-id"));
        Node& metadata = root_.add(QStringLiteral("metadata"));
        metadata.add(epub::DC_NS, QStringLiteral("identifier"))
            .set(QStringLiteral("id"), QStringLiteral("book-id"))
            .add_text(QStringLiteral("urn:uuid:") + text(edition, "id"));
        metadata.add(epub::DC_NS, QStringLiteral("title")).add_text(text(setup, "title"));
        metadata.add(epub::DC_NS, QStringLiteral("creator")).add_text(text(setup, "author"));
        metadata.add(epub::DC_NS, QStringLiteral("language")).add_text(language);
        metadata.add(QStringLiteral("meta"))
            .set(QStringLiteral("property"), QStringLiteral("dcterms:modified"))
            .add_text(modified(edition));
        // Both pointers lead into the tree held by root_, and items are added after the spine
        // exists, so this relies on Node::add() leaving earlier children where they are.
        manifest_ = &root_.add(QStringLiteral("manifest"));
        spine_ = &root_.add(QStringLiteral("spine"));
    }

    void item(const QString& id, const QString& href, const QString& media_type, const QString& properties = {}) {
        Node& node = manifest_->add(QStringLiteral("item"));
        node.set(QStringLiteral("id"), id).set(QStringLiteral("href"), href).set(QStringLiteral("media-type"), media_type);
        if (!properties.isEmpty()) node.set(QStringLiteral("properties"), properties);
    }
    // The order of calls is the reading order, and the id must be one that item() also receives.
    void spine(const QString& id) { spine_->add(QStringLiteral("itemref")).set(QStringLiteral("idref"), id); }

    QByteArray document() const { return root_.document({{QStringLiteral("dc"), epub::DC_NS}}); }

private:
    Node root_{epub::OPF_NS, QStringLiteral("package")};
    Node* manifest_ = nullptr;
    Node* spine_ = nullptr;
};

void check_cancelled(const Cancelled& cancelled) {
    if (cancelled && cancelled()) throw Error(EPUB_CANCELLED);
}

// Validates the edition and gives the sections of the ebook, composed for EPUB output.
Book prepared(const Book& book, const Json& edition, const std::optional<std::vector<Section>>& matter_sections) {
    // No font list is passed, so validation asks the platform: an edition that uses a system font
    // is refused on a machine without that font.
    validate_setup(json_member(edition, "setup", null_json()));
    if (blocked(book)) throw Error("Resolve blocking manuscript review items before exporting an ebook.");
    if (text(edition, "sourceRevision") != book.source_revision)
        throw Error("The manuscript changed. Update this edition before exporting.");
    Book composed = compose(book, edition, QStringLiteral("epub"));
    // An empty list is no book details: the edition keeps its own pages.
    if (matter_sections && !matter_sections->empty())
        composed.sections = with_details(std::move(composed.sections), *matter_sections);
    // Runs after the details pages are put in, so their elements are checked too.
    for (const Section& section : composed.sections)
        for (const Element& element : section.elements)
            if (!SUPPORTED_KINDS.contains(element.kind)) throw Error(EPUB_UNSUPPORTED);
    return composed;
}

// Every character the book's pages show, with those a reading system draws itself (list markers,
// the hyphen of a word it breaks, quotation marks of its own): the glyphs the embedded fonts keep.
std::set<char32_t> shown_characters(const std::vector<Entry>& entries) {
    // A glyph too many costs a few bytes, while a missing one would be drawn in some other font.
    // The set therefore starts with printable ASCII, 0x20 to 0x7E, whatever the book contains.
    std::set<char32_t> used;
    for (char32_t code = 0x20; code < 0x7F; ++code) used.insert(code);
    for (const char32_t code : {0xA0, 0xAD, 0x2010, 0x2011, 0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2026,
                                0x25AA, 0x25E6})
        used.insert(code);
    for (const Entry& entry : entries) {
        // Reads the finished pages and not the manuscript, so generated text such as the contents
        // list counts as well. The caller must have added its pages by now.
        if (!entry.name.endsWith(QLatin1String(".xhtml"))) continue;
        QXmlStreamReader reader(entry.data);
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            if (token == QXmlStreamReader::Characters) add_characters(used, reader.text().toString());
            else if (token == QXmlStreamReader::StartElement)
                add_characters(used, reader.attributes().value(QLatin1String("alt")).toString());
        }
    }
    return used;
}

QByteArray image_bytes(const model::ExtraEntries& resources, const QString& reference, ImageInfo& info) {
    const QByteArray* data = resources.get(to_std(reference));
    info = image_info(data ? std::optional<QByteArray>(*data) : std::nullopt);
    return *data;
}

}  // namespace

void write_epub(const Book& book, const Json& edition, const QString& filename, const model::ExtraEntries& resources,
                const Cancelled& cancelled, const std::optional<std::vector<Section>>& matter_sections) {
    const Book composed = prepared(book, edition, matter_sections);
    const Json& setup = json_member(edition, "setup", null_json());
    // EPUB requires a language in the package metadata, so English stands in when the book names
    // none.
    const QString language = composed.metadata.language.isEmpty() ? QStringLiteral("en") : composed.metadata.language;

    std::vector<Entry> entries;
    // The contents page and style sheet are listed at once, though their data follows much later;
    // the names "nav.xhtml" and "style.css" must agree in both places.
    Package package(edition, setup, language);
    package.item(QStringLiteral("nav"), QStringLiteral("nav.xhtml"), QStringLiteral("application/xhtml+xml"),
                 QStringLiteral("nav"));
    package.item(QStringLiteral("css"), QStringLiteral("style.css"), QStringLiteral("text/css"));

    // The picture and the page that shows it are two entries. Only the page joins the spine, and
    // it comes before the sections because this block runs first.
    if (const Json& cover = json_member(edition, "cover", null_json()); cover.is_object()) {
        ImageInfo info;
        QByteArray data = image_bytes(resources, text(cover, "resourceReference"), info);
        const QString name = QStringLiteral("cover") + extension(info);
        entries.push_back({name, std::move(data)});
        epub::Frame page = epub::frame(language, QStringLiteral("Cover"));
        page.body->set(epub::OPS_NS, QStringLiteral("type"), QStringLiteral("cover"));
        QString alt = text(cover, "altText");
        if (alt.isEmpty()) alt = text(setup, "title");
        page.body->add(QStringLiteral("img")).set(QStringLiteral("src"), name).set(QStringLiteral("alt"), alt);
        entries.push_back({QStringLiteral("cover.xhtml"), page.html->document({{QStringLiteral("epub"), epub::OPS_NS}})});
        package.item(QStringLiteral("cover-image"), name, info.media_type, QStringLiteral("cover-image"));
        package.item(QStringLiteral("cover"), QStringLiteral("cover.xhtml"), QStringLiteral("application/xhtml+xml"));
        package.spine(QStringLiteral("cover"));
    }

    epub::SectionContext context{setup, language, {}};
    // Counting from 1, a PNG as first asset becomes "images/image-1.png" with the id "image-1".
    // The context maps the asset's id to that name for the sections.
    for (size_t n = 1; n <= composed.assets.size(); ++n) {
        const Asset& asset = composed.assets[n - 1];
        ImageInfo info;
        QByteArray data = image_bytes(resources, asset.resource_reference, info);
        const QString name = QStringLiteral("images/image-") + QString::number(n) + extension(info);
        entries.push_back({name, std::move(data)});
        package.item(QStringLiteral("image-") + QString::number(n), name, info.media_type);
        context.asset_files[asset.id] = name;
    }

    // Targets are gathered over the whole book before a section is written, since a link in
    // section 1 may lead to section 5. The names built here, such as "section-5.xhtml", must equal
    // those the section loop below gives its files.
    context.linked_blocks = epub::linked_blocks(composed.sections);
    for (size_t i = 1; i <= composed.sections.size(); ++i)
        epub::add_link_targets(context.link_targets, composed.sections[i - 1],
                               QStringLiteral("section-") + QString::number(i) + QStringLiteral(".xhtml"));

    epub::Frame navigation = epub::frame(language, QStringLiteral("Contents"));
    Node& nav = navigation.body->add(QStringLiteral("nav"));
    nav.set(epub::OPS_NS, QStringLiteral("type"), QStringLiteral("toc")).set(QStringLiteral("id"), QStringLiteral("toc"));
    nav.add(QStringLiteral("h1")).add_text(QStringLiteral("Contents"));
    Node& contents = nav.add(QStringLiteral("ol"));
    const auto nav_entry = [&](const Section& section, const QString& file) {
        contents.add(QStringLiteral("li")).add(QStringLiteral("a")).set(QStringLiteral("href"), file).add_text(epub::section_title(section));
    };
    bool listed = false;
    std::optional<QString> stored_ornament;
    for (size_t i = 1; i <= composed.sections.size(); ++i) {
        // Asked once per section, so a long export can stop midway, before anything reaches the
        // target file.
        check_cancelled(cancelled);
        const Section& section = composed.sections[i - 1];
        epub::SectionDocument document = epub::section_document(section, context);
        // The drawing is stored once, with the first section that reports one; storing it again
        // would repeat its name and manifest id. An ornament without a path makes read_installed()
        // throw.
        if (document.svg_ornament && !stored_ornament) {
            const std::optional<QString> path = ornament_path(*document.svg_ornament);
            const QString name = QStringLiteral("ornament-") + *document.svg_ornament + QStringLiteral(".svg");
            entries.push_back({name, read_installed(path.value_or(QString()))});
            package.item(QStringLiteral("ornament-") + *document.svg_ornament, name, QStringLiteral("image/svg+xml"));
            stored_ornament = document.svg_ornament;
        }
        const QString id = QStringLiteral("section-") + QString::number(i);
        const QString file = id + QStringLiteral(".xhtml");
        entries.push_back({file, std::move(document.xhtml)});
        if (section.include_in_navigation) {
            nav_entry(section, file);
            listed = true;
        }
        package.item(id, file, QStringLiteral("application/xhtml+xml"));
        package.spine(id);
    }
    // A navigation list may not be empty: without a listed section the first one stands in.
    if (!listed && !composed.sections.empty()) nav_entry(composed.sections.front(), QStringLiteral("section-1.xhtml"));
    // Added once the section loop has completed the list, and before shown_characters() runs,
    // which has to read its text too.
    entries.push_back({QStringLiteral("nav.xhtml"), navigation.html->document({{QStringLiteral("epub"), epub::OPS_NS}})});

    const Json& front_matter = json_member(edition, "frontMatter", null_json());
    const std::vector<epub::EmbeddedFamily> fonts =
        epub::embedded_fonts(composed.sections, setup, front_matter, asset_path(QStringLiteral("fonts")));
    std::vector<Entry> font_entries;
    // Each face holds only the glyphs of the book's characters, as in the PDF: whole files made
    // a short novel's ebook weigh over a megabyte and a half.
    const std::set<char32_t> used = fonts.empty() ? std::set<char32_t>() : shown_characters(entries);
    for (const epub::EmbeddedFamily& family : fonts) {
        for (const epub::FontFile& file : family.files) {
            QByteArray whole = read_installed(file.path);
            // If the subset comes back empty, the whole font file is embedded instead, so the face
            // is larger but still present.
            QByteArray subset = font_subset(whole, used);
            font_entries.push_back({file.name, subset.isEmpty() ? std::move(whole) : std::move(subset)});
            package.item(file.id, file.name, QStringLiteral("font/ttf"));
        }
        // The family in the name keeps two licence files apart when they have the same file name.
        if (!family.license_path.isEmpty()) {
            const QString name = QStringLiteral("fonts/") + family.normalised + QLatin1Char('-') +
                                 QFileInfo(family.license_path).fileName();
            font_entries.push_back({name, read_installed(family.license_path)});
            package.item(QStringLiteral("license-") + family.normalised, name, QStringLiteral("text/plain"));
        }
    }
    // Must follow the last item() and spine() call, because document() writes out what has been
    // collected so far; a later item would be missing from the manifest.
    entries.push_back({QStringLiteral("content.opf"), package.document()});
    // Looks only at section.elements. Headings are stored outside that list, which is why the
    // inline-code test below goes through them separately.
    const auto holds = [&](auto test) {
        return std::any_of(composed.sections.begin(), composed.sections.end(), [&](const Section& section) {
            return std::any_of(section.elements.begin(), section.elements.end(), test);
        });
    };
    const bool tables = holds([](const Element& element) { return element.kind == QLatin1String("Table"); });
    const bool inline_code =
        holds([](const Element& element) { return !is_code(element) && epub::holds_inline_code(element); }) ||
        std::any_of(composed.sections.begin(), composed.sections.end(), [](const Section& section) {
            return epub::holds_inline_code(section.heading) ||
                   std::any_of(section.secondary_headings.begin(), section.secondary_headings.end(), epub::holds_inline_code);
        });
    entries.push_back({QStringLiteral("style.css"),
                       epub::style_sheet(setup, front_matter, fonts, tables, holds(is_code), inline_code)});
    for (Entry& entry : font_entries) entries.push_back(std::move(entry));

    // A control character such as U+0001 cannot stand in XML 1.0, not even escaped, and one in the
    // manuscript would make its page unreadable. The export therefore stops here, before the
    // archive is made. Images, fonts and the style sheet are not part of this check.
    for (const Entry& entry : entries)
        if ((entry.name.endsWith(QLatin1String(".xml")) || entry.name.endsWith(QLatin1String(".opf")) ||
             entry.name.endsWith(QLatin1String(".xhtml"))) &&
            !epub::well_formed(entry.data))
            throw Error(EPUB_CONTROL_CHARACTER);

    zip::Writer archive{zip::EarliestTime{}};
    // The EPUB container format wants mimetype as the first entry, stored without compression, so
    // that the file type can be read at a fixed place. Nothing may be added before it.
    archive.add("mimetype", QByteArrayLiteral("application/epub+zip"), zip::Method::store);
    for (const Entry& entry : entries) archive.add("OEBPS/" + to_std(entry.name), entry.data);
    archive.add("META-INF/container.xml", CONTAINER);
    // The cancel check goes along, so the replacement step can still stop by throwing if the
    // manuscript changed during the build.
    replace_with_new_file(filename, archive.finish(), QStringLiteral(".epub"), [&] { check_cancelled(cancelled); });
}

// Works in two passes: first it gathers the block ids present in the book, then it counts the
// links that cannot be kept. One pass would not do, since a link may point forward to a later
// section. An empty result means there is nothing to tell the author.
QString epub_links_notice(const Book& book) {
    std::set<QString> present;
    const auto mark = [&](const Element& element) {
        if (element.source) present.insert(element.source->block_id);
    };
    std::vector<const Element*> elements;
    for (const Section& section : book.sections) {
        mark(section.heading);
        elements.push_back(&section.heading);
        for (const Element& secondary : section.secondary_headings) mark(secondary);
        for (const Element& element : section.elements) {
            mark(element);
            elements.push_back(&element);
        }
    }
    int plain = 0;
    for (const Element* element : elements)
        for_each_run(*element, [&](const Json& run) {
            // An internal link counts when its block is not in the book, another link when
            // may_open() refuses its address. A link to block "b7" is thus counted only if no
            // marked heading or element has "b7" as its source.
            const std::optional<QString> link = model::links::of_run(run);
            if (!link) return;
            if (model::links::is_internal(*link) ? !present.count(model::links::target_block(*link))
                                                 : !model::links::may_open(QUrl(*link)))
                ++plain;
        });
    if (plain == 0) return {};
    return QStringLiteral("%1 linked passages are plain text in the EPUB: they go to a place not in the book or to an "
                          "address that is not a web or mail address.")
        .arg(plain);
}

}  // namespace evrelle::publishing
