/*
 * Reads a Word document into a project of the editor's own. A WordReader first collects styles,
 * theme fonts, numbering and notes, then read walks the body. Paragraphs pass through blocks,
 * runs_of and read_run, which share state across calls: open fields, the current link, a paragraph
 * waiting to be joined, bookmarks. Work that needs the whole body, such as page setup, links and
 * scene breaks, follows in a fixed order, and the project is validated before it is handed out.
 * Simplified or lost features are gathered as warnings, while a file that cannot be opened or is
 * too large ends in an Error.
 */
#include "word/docx_import.h"

#include "common/error.h"
#include "common/fonts/fonts.h"
#include "common/ids.h"
#include "common/text.h"
#include "model/record/links.h"
#include "model/record/style_registry.h"
#include "model/storage/archive_preflight.h"
#include "word/docx_import_tables.h"
#include "word/word_refusal.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace evrelle::word {

namespace {

// Case matters here, so callers lower the text first. Other values, an empty one included, count
// as off.
bool is_on(const QString& value) {
    return value == QLatin1String("1") || value == QLatin1String("true") || value == QLatin1String("on");
}

// Follows one child per name and gives null as soon as one is missing, so that callers can ask for
// docDefaults, pPrDefault, pPr without testing each step. A null start is allowed.
const XmlElement* path(const XmlElement* element, std::initializer_list<QStringView> names) {
    for (QStringView name : names) {
        if (!element) return nullptr;
        element = element->child(name);
    }
    return element;
}

// The character styles that writers give code: pandoc's, LibreOffice's, Word's and
// ("Code Char") our own.
const QStringList CODE_CHARACTER_STYLES{"Verbatim Char", "Source Text", "HTML Code", "Code Char"};
// The character styles Word, pandoc and LibreOffice give linked text.
const QStringList LINK_CHARACTER_STYLES{"Hyperlink", "FollowedHyperlink", "Internet Link", "Visited Internet Link"};

// Gives the name shown to users, which the style lists above hold, not the styleId that runs refer
// to; a null or nameless style gives an empty text.
QString style_name(const XmlElement* style) {
    const XmlElement* named = style ? style->child(u"name") : nullptr;
    return named ? named->attribute(u"val") : QString();
}

// A text run leaves out the optional values that change nothing, as the editor's own runs do:
// every run is a copy of these values, and a document of one-letter runs holds millions of them.
void drop_unset(Json& values) {
    for (const char* key : {"strike", "vertical", "color", "highlight"})
        if (const auto found = values.find(key); found != values.end() && (found->is_null() || *found == false))
            values.erase(found);
}

Json empty_paragraph_block() {
    return {{"id", to_std(uid())}, {"type", "paragraph"}, {"paragraph", {{"firstLine", 0}}}, {"runs", Json::array()}};
}

// The type is checked on the open descriptor, not on the path, so the file tested is the one read.
// O_NONBLOCK keeps the open itself from waiting on a pipe with no writer, and the size is compared
// before anything is loaded into memory.
QByteArray read_regular_file(const QString& path) {
    // Only a regular file: a pipe or a device named like a document would keep the reader waiting.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw Error(QStringLiteral("Could not open %1").arg(path));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw Error(QStringLiteral("%1 is not a regular file").arg(path));
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        throw Error(QStringLiteral("Could not open %1").arg(path));
    // The QFile owns the descriptor by now and closes it, also when this check throws.
    if (quint64(info.st_size) > model::MAX_ARCHIVE_BYTES) throw Error(too_large_message());
    return file.readAll();
}

// The scene marker a manuscript types, which Format reads as a scene break.
constexpr const char* SCENE_MARKER = "* * *";

// A VML shape drawn as a horizontal rule (pandoc's "* * *", Word's "Horizontal Line").
bool holds_rule(const XmlElement& picture) {
    for (const XmlElement& shape : picture.children) {
        const QString rule = shape.attribute(u"hr").toLower();
        if (rule == QLatin1String("t") || is_on(rule)) return true;
    }
    return false;
}

}  // namespace

QString ImportResult::message() const {
    QString text = QStringLiteral(
        "Word document imported successfully. Your original Word file has not been changed. Save this document to "
        "create an Evrelle file.");
    if (empty) text += QStringLiteral(" The Word document holds no text: it became an empty manuscript.");
    for (const QString& outcome : outcomes) text += QLatin1Char(' ') + outcome;
    if (!warnings.isEmpty())
        text += QStringLiteral(" Some features were omitted or simplified: ") + warnings.join(QStringLiteral(", ")) +
                QLatin1Char('.');
    return text;
}

bool is_docx(const QString& path) { return path.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive); }

ImportResult import_docx(const QString& path) { return import_docx_bytes(read_regular_file(path), path); }

// The reader's maps keep pointers into the parsed parts, so the package has to live until read
// returns. A reader serves for one read, which moves the project out of it.
ImportResult import_docx_bytes(const QByteArray& bytes, const QString& filename) {
    const WordPackage document(bytes);
    return WordReader(document, filename).read();
}

// Prepares the tables that read needs, before any body paragraph is touched: styles by id, default
// styles, document defaults, theme fonts and numbering. Missing parts leave their members empty,
// and a theme that cannot be parsed costs just a warning.
WordReader::WordReader(const WordPackage& document, const QString& filename)
    : document_(document), project_(model::new_project(QStringLiteral("document"))) {
    const QFileInfo info(filename);
    // The document's own properties name the book and its author better than the file's name does.
    const WordPackage::CoreProperties properties = document_.core_properties();
    project_.manifest["title"] = to_std(properties.title.isEmpty() ? info.completeBaseName() : properties.title);
    if (!properties.creator.isEmpty()) project_.manifest["author"] = to_std(properties.creator);
    project_.manifest["importSourceType"] = "docx";
    project_.manifest["importSourceFilename"] = to_std(info.fileName());
    project_.settings["mirrored"] = false;

    if (const XmlElement* styles = document_.styles()) {
        for (const XmlElement& style : styles->children) {
            if (style.name != QLatin1String("style")) continue;
            const QString ident = style.attribute(u"styleId");
            // Where an id occurs twice, emplace keeps the first style; the first default of each
            // type wins likewise.
            styles_.emplace(ident, &style);
            if (!is_on(style.attribute(u"default").toLower())) continue;
            const QString type = style.attribute(u"type");
            if (type == QLatin1String("paragraph") && default_paragraph_style_.isEmpty()) default_paragraph_style_ = ident;
            if (type == QLatin1String("character") && default_character_style_.isEmpty()) default_character_style_ = ident;
        }
        default_paragraph_ = path(styles, {u"docDefaults", u"pPrDefault", u"pPr"});
        default_character_ = path(styles, {u"docDefaults", u"rPrDefault", u"rPr"});
    }
    if (const std::optional<QByteArray> theme = document_.theme()) {
        try {
            const XmlElement root = parse_part(*theme);
            if (const XmlElement* major = root.find(u"majorFont"))
                if (const XmlElement* latin = major->child(u"latin")) major_font_ = latin->attribute(u"typeface");
            if (const XmlElement* minor = root.find(u"minorFont"))
                if (const XmlElement* latin = minor->child(u"latin")) minor_font_ = latin->attribute(u"typeface");
        } catch (const Error&) {
            warn("theme fonts");
        }
    }
    if (const XmlElement* numbering = document_.numbering())
        for (const XmlElement& element : numbering->children) {
            // Paragraphs name a num, which in turn points to an abstractNum holding the levels,
            // hence two maps.
            if (element.name == QLatin1String("num")) numbers_.emplace(element.attribute(u"numId"), &element);
            if (element.name == QLatin1String("abstractNum")) abstracts_.emplace(element.attribute(u"abstractNumId"), &element);
        }
    read_note_parts();
}

// Both limits are allowed values: with 0 to 100, 100 passes and 101 gives the fallback. A missing
// value also gives the fallback and the warning, so callers should ask only for values they expect
// to be there.
double WordReader::bounded(const std::optional<double>& value, double low, double high, double fallback) {
    if (value && std::isfinite(*value) && *value >= low && *value <= high) return *value;
    warn("unusual formatting");
    return fallback;
}

// Works on the names of elements seen in the part, so one occurrence is enough for a label. read
// looks up "tracked changes" by its exact text later, so that label must be changed in both
// places.
void WordReader::scan_features(const PartOutline& outline) {
    struct Feature {
        std::initializer_list<QStringView> names;
        const char* label;
    };
    const Feature features[] = {
        {{u"commentRangeStart", u"commentReference"}, "Word comments"},
        {{u"sdt"}, "content controls"},
        {{u"object", u"altChunk"}, "embedded objects"},
        {{u"fldChar", u"fldSimple", u"instrText"}, "fields"},
        {{u"footnoteReference", u"endnoteReference"}, "footnotes and endnotes"},
        {{u"headerReference", u"footerReference"}, "headers and footers"},
        {{u"txbxContent"}, "text boxes"},
        {{u"del", u"ins", u"moveTo", u"moveFrom", u"pPrChange", u"rPrChange"}, "tracked changes"},
    };
    for (const Feature& feature : features)
        if (std::any_of(feature.names.begin(), feature.names.end(),
                        [&](QStringView name) { return outline.names.count(name.toString()) != 0; }))
            warn(feature.label);
    std::vector<const XmlElement*> columns;
    for (const XmlElement& kept : outline.kept) {
        if (kept.name == QLatin1String("cols")) columns.push_back(&kept);
        kept.find_all(u"cols", columns);
    }
    for (const XmlElement* element : columns)
        if (element->attribute(u"num", QStringLiteral("1")) != QLatin1String("1")) warn("columns");
}

// Takes the first section's size, margins and orientation for the whole manuscript and compares
// the later ones with it. A missing sectPr leaves the new project's settings as they are, and so
// does a first section with an unreadable number.
void WordReader::page_setup(const PartOutline& outline) {
    std::vector<const XmlElement*> sections;
    for (const XmlElement& kept : outline.kept) {
        if (kept.name == QLatin1String("sectPr")) sections.push_back(&kept);
        kept.find_all(u"sectPr", sections);
    }
    if (sections.empty()) return;
    struct Setup {
        std::array<std::optional<double>, 7> values;  // width, height, top, bottom, left, right, gutter
        bool landscape = false;
    };
    auto read_setup = [](const XmlElement& section) {
        Setup setup;
        auto measure = [](const XmlElement* element, QStringView name) -> std::optional<double> {
            // Absent and unreadable are told apart: an absent measure leaves the setting alone, an
            // unreadable one throws and is caught by the callers below.
            if (!element || !element->has_attribute(name)) return std::nullopt;
            const std::optional<double> value = number_text(element->attribute(name));
            if (!value) throw Error("unreadable page setup");
            return value;
        };
        const XmlElement* size = section.child(u"pgSz");
        const XmlElement* margins = section.child(u"pgMar");
        setup.values = {measure(size, u"w"),       measure(size, u"h"),        measure(margins, u"top"),
                        measure(margins, u"bottom"), measure(margins, u"left"), measure(margins, u"right"),
                        measure(margins, u"gutter")};
        setup.landscape = size && size->attribute(u"orient") == QLatin1String("landscape");
        return setup;
    };
    Setup first;
    try {
        first = read_setup(*sections.front());
    } catch (const Error&) {
        warn("page setup");
        return;
    }
    Json& settings = project_.settings;
    settings["orientation"] = first.landscape ? "landscape" : "portrait";
    const double width = first.values[0] ? std::nearbyint(*first.values[0]) : settings["width"].get<double>();
    const double height = first.values[1] ? std::nearbyint(*first.values[1]) : settings["height"].get<double>();
    // Settings keep the shorter side as width and let orientation tell how the page lies: a
    // landscape page of 15840 by 12240 becomes width 12240, height 15840.
    settings["width"] = static_cast<long long>(std::min(width, height));
    settings["height"] = static_cast<long long>(std::max(width, height));
    const char* keys[] = {"top", "bottom", "inside", "outside", "gutter"};
    // The margins start at index 2 of values, so keys[2], inside, takes values[4], the left
    // margin. Negative margins are raised to 0; absent ones keep the setting.
    for (size_t i = 0; i < 5; ++i)
        if (first.values[i + 2]) settings[keys[i]] = static_cast<long long>(std::max(0.0, std::nearbyint(*first.values[i + 2])));
    settings["mirrored"] = false;
    for (size_t index = 1; index < sections.size(); ++index) {
        try {
            const Setup later = read_setup(*sections[index]);
            bool same = later.landscape == first.landscape;
            // A measure the later section leaves out counts as equal, whereas one it gives and the
            // first did not counts as different.
            for (size_t i = 0; i < later.values.size() && same; ++i)
                same = !later.values[i] || later.values[i] == first.values[i];
            // Thrown so that a different and an unreadable section end in the same warning; one is
            // enough, so the loop stops there.
            if (!same) throw Error("different");
        } catch (const Error&) {
            warn("section-specific page setup uses the first section");
            break;
        }
    }
}

namespace {

// The target of a HYPERLINK field instruction: the address, or "#" and the bookmark of its `\l`
// switch; none for any other field.
std::optional<QString> hyperlink_field(const QString& instruction) {
    // Splits into quoted texts, whose closing quote may be missing, and bare words. HYPERLINK \l
    // "chap one" gives three words and in the end the target #chap one.
    static const QRegularExpression token(QStringLiteral(R"re("([^"]*)"?|(\S+))re"));
    QStringList words;
    for (auto match = token.globalMatch(instruction); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        words << (found.capturedStart(1) >= 0 ? found.captured(1) : found.captured(2));
    }
    if (words.isEmpty() || words.front().compare(QLatin1String("HYPERLINK"), Qt::CaseInsensitive) != 0) return std::nullopt;
    QString address, anchor;
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString& word = words[i];
        // A switch is a backslash and one letter; a longer word with a leading backslash, as in a
        // network path, is taken as the address.
        if (word.startsWith(QLatin1Char('\\')) && word.size() == 2) {
            const QChar option = word[1].toLower();
            // \l names a bookmark; \o, \t take a value the link does not need; \m and \n none.
            if (option == QLatin1Char('l') && i + 1 < words.size()) anchor = words[++i];
            else if ((option == QLatin1Char('o') || option == QLatin1Char('t')) && i + 1 < words.size()) ++i;
        } else if (address.isEmpty()) {
            address = word;
        }
    }
    if (!address.isEmpty()) return anchor.isEmpty() ? address : address + QLatin1Char('#') + anchor;
    if (!anchor.isEmpty()) return QLatin1Char('#') + anchor;
    return std::nullopt;
}

}  // namespace

// An external address wins and takes the anchor as its fragment. When the relationship is unknown
// or empty, the anchor alone makes an internal link, and with neither the result is an empty text,
// which runs_of reads as no link of its own.
QString WordReader::hyperlink(const XmlElement& element) const {
    const QString anchor = element.attribute(u"anchor");
    const QString ident = element.attribute(u"id");
    if (!ident.isEmpty()) {
        const std::optional<QString> address = document_.external_link(ident);
        if (address && !address->isEmpty()) return anchor.isEmpty() ? *address : *address + QLatin1Char('#') + anchor;
    }
    return anchor.isEmpty() ? QString() : QLatin1Char('#') + anchor;
}

// Flattens the paragraph's tree into a list in reading order. The list holds pointers into the
// container, so it must not outlive it. Elements not named here, such as del and moveFrom, are
// skipped with all they contain.
void WordReader::runs_of(const XmlElement& container, std::vector<LinkedRun>& runs, const QString& link) {
    // Runs of hyperlinks, insertions, moved text at its new place, content controls, smart tags
    // and simple fields read as plain runs, those of links with their target; deleted text and
    // moved text at its old place do not. Bookmarks and comment ranges mark their place.
    for (const XmlElement& element : container.children) {
        if (element.name == QLatin1String("r")) {
            runs.push_back({&element, link});
        } else if (element.name == QLatin1String("hyperlink")) {
            const QString own = hyperlink(element);
            runs_of(element, runs, own.isEmpty() ? link : own);
        } else if (element.name == QLatin1String("fldSimple")) {
            const std::optional<QString> own = hyperlink_field(element.attribute(u"instr"));
            runs_of(element, runs, own ? *own : link);
        } else if (element.name == QLatin1String("bookmarkStart") || element.name == QLatin1String("commentRangeStart") ||
                   element.name == QLatin1String("commentRangeEnd")) {
            runs.push_back({&element, link});
        } else if (element.name == QLatin1String("ins") || element.name == QLatin1String("moveTo") ||
                   element.name == QLatin1String("smartTag") ||
                   element.name == QLatin1String("sdt") || element.name == QLatin1String("sdtContent") ||
                   element.name == QLatin1String("customXml")) {
            runs_of(element, runs, link);
        }
    }
}

// Called for each run in reading order, as fields_ carries open fields from run to run and on into
// later paragraphs. The instruction may be split over several runs, so it is collected until
// separate and only then tested for a link.
void WordReader::follow_field(const XmlElement& run) {
    // Complex fields: begin, the instruction, separate, the shown result, end; they may nest.
    for (const XmlElement& child : run.children) {
        if (child.name == QLatin1String("fldChar")) {
            const QString type = child.attribute(u"fldCharType");
            if (type == QLatin1String("begin")) {
                // A field inside a link's result shows that link until it names its own.
                fields_.push_back({{}, false, field_link()});
            } else if (type == QLatin1String("separate") && !fields_.empty() && !fields_.back().shown) {
                fields_.back().shown = true;
                if (const std::optional<QString> link = hyperlink_field(fields_.back().instruction))
                    fields_.back().link = *link;
            } else if (type == QLatin1String("end") && !fields_.empty()) {
                fields_.pop_back();
            }
        } else if (child.name == QLatin1String("instrText") && !fields_.empty() && !fields_.back().shown) {
            fields_.back().instruction += child.text;
        }
    }
}

// The innermost open field decides; it began with its parent's link, so no search outward is
// needed.
QString WordReader::field_link() const { return fields_.empty() ? QString() : fields_.back().link; }

// Turns one w:p into blocks: one as a rule, more when page breaks split it, and none when its
// paragraph mark was deleted, as its content then waits in joined_ for the next call. Values are
// laid on in order: style, the paragraph's own properties, then list and drop cap.
std::vector<Json> WordReader::blocks(const XmlElement& paragraph) {
    const XmlElement* properties = paragraph.child(u"pPr");
    QString style_id;
    if (const XmlElement* named = properties ? properties->child(u"pStyle") : nullptr) style_id = named->attribute(u"val");
    // An unknown or missing style falls back on the document's default paragraph style; the
    // warning comes only when there is no default either.
    if (!styles_.count(style_id)) {
        style_id = default_paragraph_style_;
        if (style_id.isEmpty()) warn("unusual formatting");
    }
    const Json& resolved = style(style_id);
    Json values = resolved["paragraph"];
    apply_paragraph(values, properties);
    std::vector<Json> result;
    // A preset next_block_id_ is used for one block and cleared at once, so that the id is not
    // given out twice.
    Json current = {{"id", to_std(next_block_id_.isEmpty() ? uid() : next_block_id_)},
                    {"type", "paragraph"},
                    {"paragraph", values},
                    {"runs", Json::array()}};
    next_block_id_.clear();
    if (joined_) {
        // The paragraph before lost its mark: its text opens this one, under its id, so what
        // was placed in it stays placed; this paragraph's mark gives the values.
        current["id"] = (*joined_)["id"];
        // A paragraph "Hel" with a deleted mark followed by "lo" thus ends up as one block holding
        // both runs.
        current["runs"] = std::move((*joined_)["runs"]);
        joined_.reset();
    }
    // listing can also change the paragraph's values, so it gets them by address, after the
    // paragraph's own properties were applied.
    if (const std::optional<Json> list = listing(properties, style_id, &current["paragraph"])) current["list"] = *list;
    if (const XmlElement* frame = properties ? properties->child(u"framePr") : nullptr) {
        const QString drop = frame->attribute(u"dropCap");
        if (drop == QLatin1String("drop") || drop == QLatin1String("margin")) {
            // Without a number the drop cap spans 3 lines; the rest is held to 2 to 5, so 1 gives
            // 2 and 9 gives 5.
            const double lines = number_text(frame->attribute(u"lines")).value_or(3);
            current["paragraph"]["dropCapLines"] = std::clamp(static_cast<long long>(lines), 2LL, 5LL);
            current["paragraph"]["dropCapPosition"] = "dropped";
            if (const std::optional<double> space = number_text(frame->attribute(u"hSpace")); space && *space > 0)
                current["paragraph"]["dropCapDistance"] = std::nearbyint(*space);
        }
    }
    result.push_back(std::move(current));

    Json base = Json::object();
    for (const char* key : model::styles::CHAR_KEYS) base[key] = json_member(resolved, key, null_json());
    drop_unset(base);
    // Text in the code face inside prose is code; a Code paragraph's runs are code already.
    const bool code_paragraph = json_text(resolved["paragraph"], "styleId") == QLatin1String(model::styles::CODE_STYLE_ID);
    // Marks a run as code when a code style was found or its font is the code face; in a code
    // paragraph the mark is left out.
    const auto mark_code = [&](Json& character, bool styled) {
        if (code_paragraph) return;
        if (styled || json_member(character, "font", null_json()) == Json(to_std(fonts::CODE_FONT)))
            character[model::styles::CHARACTER_STYLE_KEY] = model::styles::CODE_STYLE_ID;
    };
    mark_code(base, false);
    std::vector<LinkedRun> runs;
    runs_of(paragraph, runs, {});
    result.back()["runs"].get_ref<Json::array_t&>().reserve(result.back()["runs"].size() + runs.size());
    for (const auto& [run, container_link] : runs) {
        if (run->name == QLatin1String("bookmarkStart")) {
            // A bookmark marks the block it stands in; the first of a name counts, as in Word.
            const QString name = run->attribute(u"name");
            // result.back() is the block being filled at this moment, so a bookmark behind a page
            // break names the later block.
            if (!name.isEmpty()) bookmarks_.emplace(name, json_text(result.back(), "id"));
            continue;
        }
        if (run->name != QLatin1String("r")) {
            comment_mark(*run, result.back());
            continue;
        }
        // The field state is brought up to date first; a link from a field then wins over one from
        // a surrounding element.
        follow_field(*run);
        const QString field = field_link();
        link_ = field.isEmpty() ? container_link : field;
        const XmlElement* own = run->child(u"rPr");
        QString character_style = default_character_style_;
        if (const XmlElement* named = own ? own->child(u"rStyle") : nullptr) character_style = named->attribute(u"val");
        // A run without formatting of its own has the paragraph's values: no copy to make.
        if (!own && character_style.isEmpty()) {
            read_run(*run, base, result);
            continue;
        }
        Json character = base;
        bool code_style = false;
        if (!character_style.isEmpty())
            for (const XmlElement* link : chain(character_style)) {
                // A link's look comes from the link itself, so the writers' link styles add nothing.
                if (!link_.isEmpty() && LINK_CHARACTER_STYLES.contains(style_name(link), Qt::CaseInsensitive)) continue;
                apply_character(character, link->child(u"rPr"));
                if (CODE_CHARACTER_STYLES.contains(style_name(link), Qt::CaseInsensitive)) code_style = true;
            }
        apply_character(character, own);
        // The style names the run code whatever face its own formatting gives it.
        if (code_style) character["font"] = to_std(fonts::CODE_FONT);
        // The mark inherited from base may no longer fit once the font has changed, so it is
        // removed and decided anew.
        character.erase(model::styles::CHARACTER_STYLE_KEY);
        mark_code(character, code_style);
        drop_unset(character);
        read_run(*run, character, result);
    }
    // A paragraph mark deleted (or moved away) in a tracked change joins the paragraph to the next.
    const XmlElement* mark = properties ? properties->child(u"rPr") : nullptr;
    if (mark && (mark->child(u"del") || mark->child(u"moveFrom"))) {
        // Just the last block waits for the next paragraph; blocks cut off before it by a page
        // break are returned now.
        joined_ = std::move(result.back());
        result.pop_back();
    }
    return result;
}

// Releases a paragraph that found no successor to join, before a table or at the end of the body.
// One without runs is dropped; joined_ is empty afterwards in either case.
std::optional<Json> WordReader::end_join() {
    if (!joined_) return std::nullopt;
    Json block = std::move(*joined_);
    joined_.reset();
    if (block["runs"].empty()) return std::nullopt;
    return block;
}

// Appends a run's content to the last block and, at a page break, adds a new block that the rest
// of the run goes into. blocks must not be empty on entry. link_ has to be set beforehand, as
// piece puts it on each text.
void WordReader::read_run(const XmlElement& run, const Json& values, std::vector<Json>& blocks) {
    // A run that held a text box is finished here; its other children are not read as text.
    if (text_box_runs(run, blocks.back())) return;
    // The rule is only noted, with the run's values, under the block's id; rules_as_scene_breaks
    // decides about it once the neighbouring blocks are known.
    if (const XmlElement* picture = run.find(u"pict"); picture && holds_rule(*picture))
        rules_.emplace(json_text(blocks.back(), "id"), values);
    image_runs(run, blocks.back());
    auto piece = [&](const QString& text) {
        if (text.isEmpty()) return;
        Json item = values;
        item["text"] = to_std(text);
        if (!link_.isEmpty()) item[model::links::KEY] = to_std(link_);
        blocks.back()["runs"].push_back(std::move(item));
    };
    bool custom_mark = false;
    for (const XmlElement& child : run.children) {
        if (child.name == QLatin1String("footnoteReference") || child.name == QLatin1String("endnoteReference")) {
            const bool custom = is_on(child.attribute(u"customMarkFollows").toLower());
            // The flag is set only if the note was accepted and carries its own mark; the next w:t
            // is then taken as that mark.
            custom_mark = note_reference(child, values, blocks.back(), custom) && custom;
        } else if (child.name == QLatin1String("footnoteRef") || child.name == QLatin1String("endnoteRef")) {
            note_mark(values, blocks.back());
        } else if (child.name == QLatin1String("commentReference")) {
            comment_mark(child, blocks.back());
        } else if (custom_mark && child.name == QLatin1String("t")) {
            // The text Word shows as the note's mark in place of its number.
            custom_mark = false;
            // kept_notes_.back() must still be the note just referenced, so nothing may be added
            // to the list between reference and mark.
            kept_notes_.back().mark = child.text;
            Json item = values;
            item["text"] = to_std(child.text);
            item["vertical"] = "superscript";
            item[model::links::KEY] = to_std(model::links::to_block(kept_notes_.back().block_id));
            blocks.back()["runs"].push_back(std::move(item));
        } else if (child.name == QLatin1String("br")) {
            const QString type = child.attribute(u"type");
            if (type == QLatin1String("page")) {
                Json next = {{"id", to_std(uid())}, {"type", "paragraph"}, {"paragraph", blocks.back()["paragraph"]},
                             {"runs", Json::array()}};
                // A drop cap belongs to the paragraph's beginning and would otherwise appear again
                // after the break.
                for (const char* key : {"dropCapLines", "dropCapPosition", "dropCapDistance"}) next["paragraph"].erase(key);
                next["paragraph"]["pageBreakBefore"] = true;
                blocks.push_back(std::move(next));
                continue;
            }
            if (type == QLatin1String("column")) warn("column breaks");
            // A line break inside a paragraph is stored as U+2028, the character Qt uses for it,
            // so the block stays whole.
            piece(QString(QChar(0x2028)));
        } else if (child.name == QLatin1String("t")) {
            piece(child.text);
        } else if (child.name == QLatin1String("tab")) {
            piece(QStringLiteral("\t"));
        } else if (child.name == QLatin1String("cr")) {
            piece(QString(QChar(0x2028)));
        } else if (child.name == QLatin1String("noBreakHyphen")) {
            piece(QString(QChar(0x2011)));
        } else if (child.name == QLatin1String("softHyphen")) {
            piece(QString(QChar(0x00AD)));
        }
    }
}

void WordReader::resolve_links() {
    // Internal links name bookmarks until every bookmark is known; then they name their block.
    std::set<std::string> present;
    // Blocks may have been dropped since their bookmark was recorded, such as an empty one carried
    // over as a page break, so known names are checked against the ids present.
    for (const Json& block : project_.blocks) present.insert(to_std(json_text(block, "id")));
    for (Json& block : project_.blocks) {
        Json& runs = block["runs"];
        if (!runs.is_array()) continue;
        for (Json& run : runs) {
            const std::optional<QString> link = model::links::of_run(run);
            if (!link || !model::links::is_internal(*link)) continue;
            const QString target = model::links::target_block(*link);
            // Three cases: a bookmark whose block exists is replaced by that block's link, a name
            // that is itself a block id stays, and anything else loses the link but keeps its
            // text. A bookmark therefore wins over a block id of the same name.
            const auto found = bookmarks_.find(target);
            if (found != bookmarks_.end() && present.count(to_std(found->second))) {
                run[model::links::KEY] = to_std(model::links::to_block(found->second));
            } else if (found == bookmarks_.end() && present.count(to_std(target))) {
                // A note's mark and its way back already name their blocks.
            } else {
                run.erase(model::links::KEY);
                warn("links to places the document does not hold");
            }
        }
    }
}

// Turns an empty block with a rule into a typed scene marker when prose stands directly before and
// after it. Two rules in a row both stay empty, since each has an empty neighbour, and so does a
// rule beside a heading, list or table.
void WordReader::rules_as_scene_breaks() {
    const auto prose = [](const Json& block) {
        if (block.contains("tableCell") || block.contains("list")) return false;
        if (json_text(json_member(block, "paragraph", null_json()), "styleId").startsWith(QLatin1String("heading")))
            return false;
        const Json& runs = json_member(block, "runs", null_json());
        QString text;
        if (runs.is_array())
            for (const Json& run : runs) text += json_text(run, "text", {});
        return !text.trimmed().isEmpty();
    };
    Json& blocks = project_.blocks;
    // Starts at 1 and stops before the last block, as both neighbours are read; written as i + 1 <
    // size, the test also holds for an empty list.
    for (size_t i = 1; i + 1 < blocks.size(); ++i) {
        const auto rule = rules_.find(json_text(blocks[i], "id"));
        if (rule == rules_.end() || !blocks[i]["runs"].empty() || !prose(blocks[i - 1]) || !prose(blocks[i + 1])) continue;
        Json marker = rule->second;
        marker["text"] = to_std(QString::fromLatin1(SCENE_MARKER));
        blocks[i]["runs"] = Json::array({std::move(marker)});
        blocks[i]["paragraph"]["alignment"] = 4;
        blocks[i]["paragraph"]["firstLine"] = 0;
    }
}

// Gives null for an unknown style as well as for one without borders of its own; styles it is
// based on are not searched.
const XmlElement* WordReader::table_style_borders(const QString& style_id) const {
    const auto found = styles_.find(style_id);
    return found == styles_.end() ? nullptr : path(found->second, {u"tblPr", u"tblBorders"});
}

// Fills the project in an order that matters: body first, then page setup, notes, table widths,
// links, scene breaks and comments, and last validation. Widths need the page size, and links need
// the notes in place. The project is moved into the result, so read can be called once.
ImportResult WordReader::read() {
    Json& blocks = project_.blocks;
    // A page break waiting for the next block that is produced, whichever item that comes from.
    bool pending = false;
    auto last_is_cell = [&] { return !blocks.empty() && blocks.back().contains("tableCell"); };
    std::vector<QString> loose_bookmarks;
    QStringList loose_comment_starts;  // ids; the elements go with their item
    auto read_item = [&](const XmlElement& item) {
        std::vector<Json> produced;
        bool carried = false;
        if (item.name == QLatin1String("tbl")) {
            // A paragraph whose deleted mark has nothing to join before the table stays as it is.
            if (std::optional<Json> rest = end_join()) produced.push_back(std::move(*rest));
            std::vector<Json> table = import_table(*this, item);
            if (!table.empty()) {
                // A table at the very start, or directly after another, gets an empty paragraph
                // before it, so that the cells of two tables do not follow each other directly.
                if ((produced.empty() && (blocks.empty() || last_is_cell()))) produced.push_back(empty_paragraph_block());
                for (Json& block : table) produced.push_back(std::move(block));
                project_.manifest["schemaVersion"] = 2;
            }
        } else {
            produced = this->blocks(item);
            if (!produced.empty()) {
                // A break at a paragraph's end leaves an empty block behind. It is dropped and its
                // break handed to the next block: text, then break, then "Next" gives two blocks,
                // the second with pageBreakBefore.
                const Json& last = produced.back();
                if (last["runs"].empty() && json_member(last["paragraph"], "pageBreakBefore", null_json()) == true) {
                    produced.pop_back();
                    carried = true;
                }
            }
            // A section ending in this paragraph moves the next block to a new page when its type
            // is missing or nextPage. oddPage and evenPage do the same with a warning, and
            // continuous leaves the flow alone.
            if (const XmlElement* section = path(&item, {u"pPr", u"sectPr"})) {
                const XmlElement* type = section->child(u"type");
                const QString value = type ? type->attribute(u"val", QStringLiteral("nextPage")) : QStringLiteral("nextPage");
                if (value == QLatin1String("nextPage")) carried = true;
                else if (value == QLatin1String("oddPage") || value == QLatin1String("evenPage")) {
                    warn("odd/even section starts simplified to next page");
                    carried = true;
                } else if (value == QLatin1String("continuous")) {
                    warn("continuous section layout");
                }
            }
        }
        if (pending && !produced.empty()) {
            produced.front()["paragraph"]["pageBreakBefore"] = true;
            pending = false;
        }
        // Entries in extra count against the same archive limit as blocks, and the last 64 stay
        // free. Checked per item, so that an oversized document is stopped early.
        if (blocks.size() + produced.size() + project_.extra.size() >= model::MAX_ARCHIVE_ENTRIES - 64)
            throw Error("This Word document has more paragraphs and table cells than one Evrelle document can hold.");
        // Bookmarks between paragraphs (pandoc wraps each section in one) mark the next block.
        if (!produced.empty()) {
            for (const QString& name : loose_bookmarks) bookmarks_.emplace(name, json_text(produced.front(), "id"));
            loose_bookmarks.clear();
            for (const QString& ident : loose_comment_starts) comment_starts_.emplace(ident, Place{json_text(produced.front(), "id"), 0});
            loose_comment_starts.clear();
        }
        for (Json& block : produced) blocks.push_back(std::move(block));
        pending = pending || carried;
    };
    // Block-level content controls hold paragraphs and tables of their own.
    std::function<void(const XmlElement&)> gather = [&](const XmlElement& element) {
        if (element.name == QLatin1String("p") || element.name == QLatin1String("tbl")) {
            read_item(element);
        } else if (element.name == QLatin1String("bookmarkStart")) {
            if (const QString name = element.attribute(u"name"); !name.isEmpty()) loose_bookmarks.push_back(name);
        } else if (element.name == QLatin1String("commentRangeStart")) {
            // Between paragraphs: the range starts with the next block, or ends with the last one.
            loose_comment_starts << element.attribute(u"id");
        } else if (element.name == QLatin1String("commentRangeEnd")) {
            if (!blocks.empty()) comment_mark(element, blocks.back());
        } else if (element.name == QLatin1String("sdt")) {
            if (const XmlElement* content = element.child(u"sdtContent"))
                for (const XmlElement& inner : content->children) gather(inner);
        }
    };
    // Labels and the page come from the whole part, so they follow the body.
    const PartOutline outline = document_.read_body(gather);
    if (std::optional<Json> rest = end_join()) blocks.push_back(std::move(*rest));
    scan_features(outline);
    page_setup(outline);
    place_notes();
    // Checked again, as the notes placed since the body was read add to the count.
    if (blocks.size() + project_.extra.size() >= model::MAX_ARCHIVE_ENTRIES - 64)
        throw Error("This Word document has more paragraphs and table cells than one Evrelle document can hold.");
    cap_fixed_table_widths(blocks, project_.settings);
    resolve_links();
    rules_as_scene_breaks();
    if (last_is_cell() || blocks.empty()) blocks.push_back(empty_paragraph_block());
    comment_notes();
    // White space counts as no text, but an image or text box is enough to make the document not
    // empty. Worked out before the project is moved away, as blocks refers into it.
    const bool empty = std::all_of(blocks.begin(), blocks.end(), [](const Json& block) {
        const Json& runs = json_member(block, "runs", null_json());
        return !runs.is_array() || std::all_of(runs.begin(), runs.end(), [](const Json& run) {
            return json_text(run, "text", {}).trimmed().isEmpty() && !run.contains("image") && !run.contains("textBox");
        });
    });
    model::validate(project_);
    ImportResult result{std::move(project_), {}};
    result.empty = empty;
    if (warnings_.count(QStringLiteral("tracked changes")))
        result.outcomes << QStringLiteral("Tracked changes were accepted: the text reads as Word shows it with every change "
                                          "accepted.");
    // kept_notes_ holds both kinds, so 5 notes with 2 endnotes make 3 footnotes, and the sentence
    // starts with "The 3 footnotes and 2 endnotes".
    const int footnotes = int(kept_notes_.size()) - endnote_count_;
    if (footnotes > 0 || endnote_count_ > 0) {
        const auto count = [](int number, const char* one, const char* many) {
            return number == 1 ? QStringLiteral("1 %1").arg(QLatin1String(one))
                               : QStringLiteral("%1 %2").arg(number).arg(QLatin1String(many));
        };
        QStringList kinds;
        if (footnotes > 0) kinds << count(footnotes, "footnote", "footnotes");
        if (endnote_count_ > 0) kinds << count(endnote_count_, "endnote", "endnotes");
        result.outcomes << (kept_notes_.size() == 1
                                ? QStringLiteral("The %1 is kept as a numbered note under \"Notes\" at the end of its chapter, "
                                                 "linked from its mark in the text.")
                                : QStringLiteral("The %1 are kept as numbered notes under \"Notes\" at the end of their "
                                                 "chapters, each linked from its mark in the text."))
                                   .arg(kept_notes_.size() == 1 ? QString::fromLatin1(footnotes ? "footnote" : "endnote")
                                                                : kinds.join(QStringLiteral(" and ")));
    }
    if (comment_count_ > 0)
        result.outcomes << (comment_count_ == 1
                                ? QStringLiteral("The Word comment became a note beside the text, with its author and date.")
                                : QStringLiteral("The %1 Word comments became notes beside the text, each with its author and "
                                                 "date.")
                                      .arg(comment_count_));
    if (missing_notes_ > 0)
        result.outcomes << QStringLiteral("%1 note %2 a note the Word file does not hold and %3 left out.")
                               .arg(missing_notes_)
                               .arg(missing_notes_ == 1 ? QStringLiteral("mark names") : QStringLiteral("marks name"),
                                    missing_notes_ == 1 ? QStringLiteral("was") : QStringLiteral("were"));
    for (const QString& part : unread_parts_)
        result.outcomes << QStringLiteral("The %1 of the Word file are damaged and could not be read.").arg(part);
    picture_outcomes(result.outcomes);
    // Sorted by code point, so the message lists the labels in the same order whatever the
    // container or locale.
    std::vector<QString> labels(warnings_.begin(), warnings_.end());
    std::sort(labels.begin(), labels.end(), code_point_less);
    for (const QString& label : labels) result.warnings << label;
    return result;
}

}  // namespace evrelle::word
