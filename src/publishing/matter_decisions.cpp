// Applying an edition's matter records to a book for one output.
#include "common/error.h"
#include "common/text.h"
#include "publishing/book.h"
#include "publishing/composition.h"
#include "publishing/edition_record.h"
#include "publishing/map_values.h"
#include "publishing/matter.h"
#include "publishing/ornaments.h"

#include <QRegularExpression>
#include <algorithm>
#include <set>

namespace evrelle::publishing::matter {

namespace {

using namespace map_values;

const char* const OPENING = "SectionOpeningParagraph";
const QString EDITION_GENERATED = QString::fromLatin1(provenance::EDITION_GENERATED);

Json one_run(const QString& text) { return Json::array({{{"text", to_std(text)}}}); }

// Text and runs hold the same words twice, so both are set from one string here. Callers build the
// id from the section's id and a suffix of their own, which keeps generated ids apart.
Element paragraph(const QString& id, const QString& text, double spacing = 0) {
    Element element;
    element.id = id;
    element.kind = OPENING;
    element.text = text;
    element.runs = one_run(text);
    element.provenance = EDITION_GENERATED;
    element.spacing = spacing;
    return element;
}

bool is_title_kind(const QString& kind) {
    static const QStringList kinds{"Title Page", "Half Title", "TitlePage", "HalfTitle", "Title page", "Half-title"};
    return kinds.contains(kind);
}

const Json& member(const Json& map, const char* key) { return json_member(map, key, null_json()); }

// Builds a section that exists only in the edition. The region is not set here; apply_decisions
// takes it from the record afterwards.
Section added_section(const QString& id, const Json& record) {
    Section section;
    section.id = id;
    section.kind = text(record, "kind");
    if (section.kind.isEmpty()) section.kind = QStringLiteral("Custom Back Matter");
    section.origin = QStringLiteral("edition");
    section.provenance = EDITION_GENERATED;
    section.heading.id = id + QStringLiteral(":heading");
    section.heading.kind = QStringLiteral("ChapterHeading");
    section.heading.provenance = EDITION_GENERATED;
    section.heading.text = text(record, "title");
    if (section.heading.text.isEmpty()) section.heading.text = section.kind;
    const QStringList parts = text(record, "content").split(QStringLiteral("\n\n"));
    // The index counts blank parts too, so an id reflects the place in the split text: "a", a
    // blank part and "b" give the ids ending in 0 and 2.
    for (qsizetype n = 0; n < parts.size(); ++n)
        if (!parts[n].trimmed().isEmpty()) section.elements.push_back(paragraph(id + ':' + QString::number(n), parts[n]));
    return section;
}

// Makes the book title the heading of a title page or half title. A record bound to the template
// has its paragraphs rebuilt from the present setup, so saved elements do not survive; an unbound
// one keeps its own paragraphs.
void apply_title_template(Section& section, const Json& record, const Json& setup) {
    if (flag(record, "bookTitleTemplate", false)) {
        QStringList parts = title_template(section.kind, setup).split(QStringLiteral("\n\n"));
        // The first part is the book title, which becomes the heading below. Splitting gives at
        // least one part even for empty text, so there is something to remove; a half title is
        // left with no paragraphs.
        parts.removeFirst();
        section.elements.clear();
        for (qsizetype n = 0; n < parts.size(); ++n)
            section.elements.push_back(paragraph(section.id + QStringLiteral(":template:") + QString::number(n), parts[n]));
    }
    section.heading.text = book_title(setup, true);
    section.heading.runs = one_run(section.heading.text);
    // A first paragraph that repeats the title exactly would set it twice, once as heading and
    // once as text.
    if (!section.elements.empty() && section.elements.front().text == section.heading.text)
        section.elements.erase(section.elements.begin());
}

// Takes the runs by value, so the edition's record stays as it was. Turning bold terms off does
// not unbold a run: one already marked bold keeps its mark.
Json bold_runs(Json runs, bool bold_terms) {
    for (Json& run : runs)
        if (run.is_object() && (bold_terms || flag(run, "bold", false))) run["bold"] = true;
    return runs;
}

QString joined_text(const Json& runs) {
    QString joined;
    for (const Json& run : runs) joined += text(run, "text");
    return joined;
}

// Replaces all the section's elements with ones made from the record's entries. apply_decisions
// calls it only once the entries are confirmed; until then the original paragraphs stand. An empty
// or missing entry list leaves the section without elements.
void apply_entries(Section& section, const Json& record, const Json& options) {
    Json entries = typed(record, "entries", Json::value_t::array, Json::array());
    // Sorts the local copy, so the saved order is untouched. Case is folded, which puts "apple"
    // before "Banana", and equal terms keep their saved order.
    if (flag(options, "alphabetize", false))
        std::stable_sort(entries.begin(), entries.end(), [](const Json& a, const Json& b) {
            return code_point_less(casefold(text(a, "term")), casefold(text(b, "term")));
        });
    const double spacing = number(options, "spacing", 0.5);
    const bool beneath = flag(options, "definitionBeneath", false);
    const bool bold_terms = flag(options, "boldTerms", true);
    const QString separator = beneath ? QStringLiteral("\n") : QStringLiteral(u" \u2014 ");
    std::vector<Element> elements;
    for (size_t n = 0; n < entries.size(); ++n) {
        const Json& entry = entries[n];
        QStringList extras;
        for (const char* key : {"role", "type", "note"})
            if (const QString extra = text(entry, key); !extra.isEmpty()) extras << extra;
        const QString definition = text(entry, "definition");
        const QString definition_text = (QStringList{definition} + extras).join(QLatin1Char('\n')).trimmed();
        // Stored runs win over the plain "term" and "definition" strings, which serve only when no
        // run array was saved. The element's text is joined from whichever runs were chosen, so it
        // always agrees with them.
        const Json& stored_term_runs = member(entry, "termRuns");
        const Json term_runs = bold_runs(stored_term_runs.is_array() ? stored_term_runs : one_run(text(entry, "term")), bold_terms);
        const Json& stored_definition_runs = member(entry, "definitionRuns");
        Json definition_runs = stored_definition_runs.is_array() ? stored_definition_runs : one_run(definition);
        // The extras follow the definition on lines of their own: the definition "a song" with the
        // role "hero" reads "a song", then "hero" beneath.
        if (!extras.isEmpty()) definition_runs.push_back({{"text", to_std(QLatin1Char('\n') + extras.join(QLatin1Char('\n')))}});
        Element element;
        // Numbered after sorting, so switching the alphabetical order on or off can give an entry
        // a different id.
        element.id = section.id + QStringLiteral(":entry:") + QString::number(n);
        element.kind = QStringLiteral("ReferenceEntry");
        element.provenance = EDITION_GENERATED;
        element.text = joined_text(term_runs) + separator + joined_text(definition_runs);
        element.runs = term_runs;
        element.runs.push_back({{"text", to_std(separator)}});
        for (const Json& run : definition_runs) element.runs.push_back(run);
        element.spacing = spacing;
        element.reference_entry = Json{{"term", to_std(text(entry, "term"))},
                                       {"definition", to_std(definition_text)},
                                       {"termRuns", term_runs},
                                       {"definitionRuns", definition_runs},
                                       {"hangingIndent", flag(options, "hangingIndent", false)}};
        elements.push_back(std::move(element));
    }
    // Here "role" holds a series name, so the reference entries just built are discarded for plain
    // book lines under series headings. These lines use the "term" and "definition" strings, not
    // the stored runs.
    if (section.kind == QLatin1String("Also by the Author")) {
        elements.clear();
        QString previous;
        for (size_t n = 0; n < entries.size(); ++n) {
            const Json& entry = entries[n];
            const QString series = text(entry, "role").trimmed();
            // A heading appears whenever the series differs from that of the entry just before, so
            // books of one series must be adjacent: the order A, B, A gives the heading A twice.
            if (!series.isEmpty() && series != previous) {
                Element heading = paragraph(section.id + QStringLiteral(":series:") + QString::number(n), series);
                heading.kind = QStringLiteral("Heading");
                heading.heading_level = 2;
                elements.push_back(std::move(heading));
            }
            previous = series;
            QString line = text(entry, "term");
            if (const QString definition = text(entry, "definition"); !definition.isEmpty())
                line += QStringLiteral(u" \u2014 ") + definition;
            elements.push_back(paragraph(section.id + QStringLiteral(":book:") + QString::number(n), line, spacing));
        }
    }
    section.elements = std::move(elements);
}

// Turns questions and list items into styled list entries or plain questions, then adds the
// introduction, the activity text and the answer lines, in that order. Numbers are not written
// here: each listing only says how to count, and assign_markers makes the visible marker later.
void apply_questions(Section& section, const Json& options) {
    // White space must follow the marker, so "3. Why?" is recognised but "3.5 miles" is not.
    static const QRegularExpression typed_marker(QStringLiteral(u"^\\s*(?:(\\d+)[.)]|([\u2022\u25E6\u25AA*]))\\s+"),
                                                 QRegularExpression::UseUnicodePropertiesOption);
    const QString style = text(options, "questionStyle", QStringLiteral("original"));
    const bool plain = style == QLatin1String("clean") || style == QLatin1String("spacious");
    // A stored number decides, even 0. Otherwise the spacing is 1 for the spacious style or for
    // young readers' questions, and 0.5 for the rest.
    const std::optional<double> stored_spacing = json_number(member(options, "spacing"));
    const double spacing = stored_spacing ? *stored_spacing
                           : style == QLatin1String("spacious") || section.kind == QLatin1String("Questions for Young Readers")
                               ? 1.0
                               : 0.5;
    for (Element& element : section.elements) {
        if (element.kind == QLatin1String("Heading") || element.text.trimmed().isEmpty()) continue;
        // A continuation paragraph belongs to the item before it and is not a question of its own
        // unless it ends with a question mark.
        const bool listed = element.listing && !flag(*element.listing, "continuation", false);
        if (!listed && !ends_with_question(element.text)) continue;
        if (!element.listing) {
            const QRegularExpressionMatch match = typed_marker.match(element.text);
            if (match.hasMatch()) {
                // The typed marker leaves both text and runs, or it would print beside the
                // generated one. For "12) Why?" the cut is 4, the text becomes "Why?" and the
                // original value is 12. The cut is in code points because the runs are split that
                // way.
                const qsizetype cut = code_point_count(QStringView(element.text).left(match.capturedLength()));
                element.text = element.text.mid(match.capturedLength());
                element.runs = split_runs(element.runs, cut).second;
                const bool numbered = match.capturedLength(1) > 0;
                bool fits = false;
                // A number too large for 64 bits leaves the original value null, and
                // assign_markers then simply counts on.
                const qint64 value = numbered ? match.captured(1).toLongLong(&fits) : 0;
                element.listing = Json{{"style", numbered ? "number" : "bullet"},
                                       {"level", 1},
                                       {"id", to_std(section.id)},
                                       {"originalValue", numbered && fits ? Json(value) : Json(nullptr)}};
            }
        }
        element.kind = plain ? QStringLiteral("DiscussionQuestion") : QStringLiteral("ListItem");
        if (style == QLatin1String("number") || style == QLatin1String("bullet")) {
            const Json level = element.listing && element.listing->contains("level") ? (*element.listing)["level"] : Json(1);
            // Rebuilding the listing drops any original value, start and list id, so the questions
            // at one level count together from 1: typed numbers 3 and 7 become 1 and 2. Only the
            // level is carried over.
            element.listing = Json{{"style", to_std(style)}, {"level", level}, {"id", to_std(section.id)}, {"numberFormat", "decimal"}};
        } else if (plain) {
            // Without a listing assign_markers passes the element by, so a plain question shows no
            // marker.
            element.listing.reset();
        }
        element.spacing = spacing;
    }
    // Added after the loop so that an introduction ending in a question mark is not restyled as a
    // question, and before the answer lines, which its paragraph kind does not receive.
    if (const QString intro = text(options, "intro"); !intro.isEmpty())
        section.elements.insert(section.elements.begin(), paragraph(section.id + QStringLiteral(":intro"), intro));
    if (const QString activity = text(options, "activityPrompts"); !activity.isEmpty())
        section.elements.push_back(paragraph(section.id + QStringLiteral(":activity"), activity, 1));
    // Clamped first and then cut to a whole number: 12 gives 8 lines and 2.9 gives 2.
    const int lines = int(std::clamp(number(options, "answerLines", 0), 0.0, 8.0));
    if (lines <= 0) return;
    // Filled as a new list, because inserting into the one being walked would invalidate the
    // loop's iterators.
    std::vector<Element> with_lines;
    for (Element& element : section.elements) {
        const bool question = element.kind == QLatin1String("ListItem") || element.kind == QLatin1String("DiscussionQuestion");
        // Copied before the element is moved away; the answer lines need it for their own ids.
        const QString id = element.id;
        with_lines.push_back(std::move(element));
        if (!question) continue;
        for (int n = 0; n < lines; ++n) {
            Element line = paragraph(id + QStringLiteral(":answer:") + QString::number(n), QString(48, QLatin1Char('_')), 0.5);
            line.kind = QStringLiteral("AnswerLine");
            line.runs = Json::array();
            with_lines.push_back(std::move(line));
        }
    }
    section.elements = std::move(with_lines);
}

// Compares whole trimmed lines with case respected, so the wanted text inside a longer line does
// not count.
bool has_line(const std::vector<Element>& elements, const QString& wanted) {
    for (const Element& element : elements)
        for (const QString& line : element.text.split(QLatin1Char('\n')))
            if (line.trimmed() == wanted) return true;
    return false;
}

// The level must be at least 1, as the index is taken from level minus one; assign_markers clamps
// it first. Level 4 starts the cycle again with the first bullet.
QString bullet_for(int level) {
    static const QString bullets[] = {QStringLiteral(u"\u2022"), QStringLiteral(u"\u25E6"), QStringLiteral(u"\u25AA")};
    return bullets[(level - 1) % 3];
}

// Writes the visible marker into each listing in one pass from top to bottom. A counter is kept
// for each pair of list id and level, so separate lists may interleave without disturbing each
// other's numbers. Items without an id share the section's own list.
void assign_markers(Section& section) {
    std::map<std::pair<QString, int>, qint64> counters;
    for (Element& element : section.elements) {
        if (!element.listing || !element.listing->is_object()) continue;
        Json& listing = *element.listing;
        const QString list_id = text(listing, "id", section.id);
        const int level = int(std::clamp<qint64>(optional_integer(listing, "level").value_or(1), 1, 8));
        const bool bullet = text(listing, "style") == QLatin1String("bullet");
        const auto key = std::pair{list_id, level};
        // A continuation shows no marker and does not advance the counter. It records the number
        // its item has reached, so after item 3 the hanging marker is "3.", or "1." when nothing
        // has been counted yet.
        if (flag(listing, "continuation", false)) {
            const auto found = counters.find(key);
            listing["marker"] = "";
            listing["hangingMarker"] = bullet ? to_std(bullet_for(1))
                                              : std::to_string(found == counters.end() ? 1 : found->second) + ".";
            continue;
        }
        const auto found = counters.find(key);
        qint64 counter = found == counters.end() ? optional_integer(listing, "start").value_or(1) : found->second + 1;
        // An original value overrides the count and the list goes on from it: 1, then an item with
        // the original value 5, then 6. "start" matters only for a counter's first item.
        if (const std::optional<qint64> original = optional_integer(listing, "originalValue")) counter = *original;
        counters[key] = counter;
        // Deeper levels of the same list are forgotten, so a sublist starts afresh under the next
        // item: 1, a, b, 2, a.
        for (auto it = counters.begin(); it != counters.end();)
            it = it->first.first == list_id && it->first.second > level ? counters.erase(it) : std::next(it);
        if (bullet) {
            listing["marker"] = to_std(bullet_for(level));
            continue;
        }
        // Without a stored format the level chooses it, in a cycle of three: level 1 is decimal, 2
        // letters, 3 roman and 4 decimal again.
        static const char* const formats[] = {"decimal", "lowerLetter", "lowerRoman"};
        const QString format = text(listing, "numberFormat", QString::fromLatin1(formats[(level - 1) % 3]));
        listing["marker"] = to_std(list_value(counter, format) + QLatin1Char('.'));
    }
}

// Replaces the edition statement instead of adding a second one. Paragraphs that consist entirely
// of "first edition", the current edition or the previous one go, whatever their case; a longer
// paragraph that merely mentions one stays. With "showEdition" off the old lines still go, but no
// new one is added.
void apply_copyright_edition(Section& section, const Json& fields) {
    QStringList removed{QStringLiteral("first edition")};
    // Only fields that hold text take part: an empty one would match images and blank lines.
    for (const char* key : {"edition", "previousEdition"})
        if (const QString value = casefold(text(fields, key).trimmed()); !value.isEmpty()) removed << value;
    std::erase_if(section.elements,
                  [&](const Element& element) { return removed.contains(casefold(element.text.trimmed())); });
    const QString edition = text(fields, "edition").trimmed();
    if (flag(fields, "showEdition", true) && !edition.isEmpty())
        section.elements.push_back(paragraph(section.id + QStringLiteral(":edition-line"), edition));
}

}  // namespace

QString list_value(qint64 counter, const QString& number_format) {
    if (number_format == QLatin1String("lowerLetter") || number_format == QLatin1String("upperLetter")) {
        QString letters;
        // There is no zero digit, hence the minus one at each step, and letters come out last
        // first. For 28 the remainder 1 gives "b", then n is 1 and gives "a": "ab". A counter of
        // zero or less yields no letters.
        for (qint64 n = counter; n > 0; n = (n - 1) / 26) letters.prepend(QChar(u'a' + char16_t((n - 1) % 26)));
        return number_format == QLatin1String("upperLetter") ? letters.toUpper() : letters;
    }
    if (number_format == QLatin1String("lowerRoman")) return roman(counter);
    if (number_format == QLatin1String("upperRoman")) return roman(counter).toUpper();
    return QString::number(counter);
}

Book apply_decisions(const Book& book, const Json& edition, const QString& output) {
    static const Json no_records = Json::array();
    // Static because the reference bound below may be to this fallback itself.
    const Json& records = json_member(edition, "matterSections", no_records);
    if (!records.is_array()) throw Error("Invalid front/back matter decisions; original manuscript is unchanged.");
    const Json& setup = member(edition, "setup");
    // An unknown output name is treated as print.
    const char* inclusion = output == QLatin1String("epub")   ? "includeInEpub"
                            : output == QLatin1String("read") ? "includeInRead"
                                                              : "includeInPrint";

    std::set<QString> seen;
    std::map<QString, const Json*> record_of;
    std::vector<Section> result;
    for (const Json& record : records) {
        const QString id = text(record, "id");
        // The id is noted before the inclusion test further down. A section left out of this
        // output therefore still counts as handled and is not added back with the sections that
        // have no record.
        if (!seen.insert(id).second) throw Error("A matter section appears more than once.");
        const auto named = std::find_if(book.sections.begin(), book.sections.end(),
                                        [&](const Section& section) { return section.id == id; });
        Section section;
        if (named != book.sections.end()) {
            section = *named;
            // The record remembers which manuscript block its heading came from. A different
            // block, or a heading without a source, means the decisions may no longer fit; a
            // record that names no block is not checked.
            const QString source_block = text(record, "sourceBlockId");
            const QString heading_block = section.heading.source ? section.heading.source->block_id : QString();
            if (!source_block.isEmpty() && source_block != heading_block)
                throw Error("A matter section source changed. Review the section again.");
        } else if (text(record, "origin") == QLatin1String("edition")) {
            section = added_section(id, record);
        } else {
            throw Error("A saved front/back matter section no longer exists. Review or remove its format entry.");
        }
        // Tested after the checks above, so a stale or unknown record stops every output, even one
        // that would leave the section out.
        if (!flag(record, inclusion, true)) continue;

        if (const QString kind = text(record, "kind"); !kind.isEmpty()) section.kind = kind;
        if (const Json& region = member(record, "region"); !region.is_null()) {
            if (!region.is_string() || !REGIONS.contains(json_text(region))) throw Error("Invalid section region.");
            section.region = json_text(region);
        }
        // Only a chapter in the body keeps its number; a chapter reclassified as a prologue, for
        // example, loses it.
        if (section.region != QLatin1String("body") || section.kind != QLatin1String("Chapter")) section.number.reset();
        section.include_in_navigation = flag(record, "includeInNavigation", true);
        section.formatting_options = typed(record, "options", Json::value_t::object, Json::object());
        // Saved elements come before the template, entry and question steps, since those work on
        // whatever elements stand here. A saved empty array clears the section's text, while an
        // absent one keeps it.
        if (const Json& saved = member(record, "contentElements"); saved.is_array()) {
            section.elements.clear();
            for (const Json& map : saved) section.elements.push_back(element_from_map(map));
        }
        if (const QString title = text(record, "title"); !title.isEmpty()) section.heading.text = title;
        if (section.kind == QLatin1String("Title Page") || section.kind == QLatin1String("Half Title"))
            apply_title_template(section, record, setup);
        if (ENTRY_TYPES.contains(section.kind) && flag(record, "entriesConfirmed", false))
            apply_entries(section, record, section.formatting_options);
        if (QUESTION_TYPES.contains(section.kind)) apply_questions(section, section.formatting_options);
        if (section.kind == QLatin1String("Copyright")) {
            const QString isbn = text(member(record, "fields"), "isbn").trimmed();
            const QString line = QStringLiteral("ISBN: ") + isbn;
            if (!isbn.isEmpty() && !has_line(section.elements, line))
                section.elements.push_back(paragraph(section.id + QStringLiteral(":isbn"), line));
        }
        record_of[section.id] = &record;
        result.push_back(std::move(section));
    }
    // These follow the recorded sections, so within a region the records' order comes first and
    // the book's order after it.
    for (const Section& section : book.sections)
        if (!seen.count(section.id)) result.push_back(section);
    // Without records the book's own order stands, even if its regions are mixed.
    if (!records.empty()) {
        // Stable by region; a region outside the three cannot come from a record and stays last.
        std::stable_sort(result.begin(), result.end(), [](const Section& a, const Section& b) {
            const auto rank = [](const Section& section) {
                const qsizetype index = REGIONS.indexOf(section.region);
                return index < 0 ? REGIONS.size() : index;
            };
            return rank(a) < rank(b);
        });
    }

    // Every field but the sections, which `result` already holds as copies.
    Book applied{.source_revision = book.source_revision,
                 .issues = book.issues,
                 .metadata = book.metadata,
                 .assets = book.assets,
                 .version = book.version,
                 .project_id = book.project_id};
    std::set<QString> assets;
    for (const Asset& asset : book.assets) assets.insert(asset.id);
    for (Section& section : result) {
        // Title pages are exempt because their heading is filled with the book title just below.
        if (unlabelled_opening(section) && !is_title_kind(section.kind)) {
            section.heading.text.clear();
            section.heading.runs = Json::array();
            section.include_in_navigation = false;
        }
        // This also reaches title pages without a record and the other spellings of the kind,
        // which the first pass does not handle.
        if (is_title_kind(section.kind)) {
            section.heading.text = book_title(setup, true);
            section.heading.runs = one_run(section.heading.text);
        }
        // Has to follow every step that adds, removes or restyles list items, or the numbers would
        // not match the final sequence.
        assign_markers(section);
        if (const auto found = record_of.find(section.id); found != record_of.end() && section.kind == QLatin1String("Copyright")) {
            const Json& fields = member(*found->second, "fields");
            if (fields.is_object() && fields.contains("edition")) apply_copyright_edition(section, fields);
        }
        // Elements saved in a record may show pictures that the book's own asset list lacks. The
        // insertion succeeds only for an id not yet known, so a picture used twice is listed once.
        for (const Element& element : section.elements)
            if (element.kind == QLatin1String("GraphicElement") && element.asset_id && assets.insert(*element.asset_id).second)
                applied.assets.push_back({*element.asset_id, QStringLiteral("images/") + *element.asset_id, std::nullopt, std::nullopt});
    }
    applied.sections = std::move(result);
    return applied;
}

}  // namespace evrelle::publishing::matter
