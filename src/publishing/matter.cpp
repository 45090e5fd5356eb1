/*
 * Recognises front and back matter from heading titles, suggests glossary-like entries from a
 * section's paragraphs, and supplies the order and generated text of front matter. Titles and
 * kinds are compared through one normalised form, so the alias and rank tables must hold their
 * keys in that form. The functions share only constant tables and return new values, except that
 * refreshing the title templates rewrites the given records in place. The template text is split
 * again into heading and paragraphs when an edition's records are applied.
 */
#include "publishing/matter.h"

#include "common/text.h"
#include "publishing/edition_record.h"
#include "publishing/map_values.h"
#include "publishing/ornaments.h"

#include <QRegularExpression>
#include <algorithm>

namespace evrelle::publishing::matter {

const QStringList FRONT_TYPES{"Half Title", "Title Page", "Copyright",   "Dedication",       "Epigraph",
                              "Table of Contents", "Foreword", "Preface", "Introduction",     "Prologue",
                              "Content Advisory",  "Maps",     "Character List", "Custom Front Matter"};
const QStringList BACK_TYPES{"Book Club Guide",       "Discussion Questions", "Questions for Young Readers",
                             "Reading Group Guide",   "Study Guide",          "Glossary",
                             "Terms",                 "Pronunciation Guide",  "Character Guide",
                             "World Guide",           "Location Guide",       QStringLiteral(u"Author\u2019s Note"),
                             "Historical Note",       "Acknowledgments",      "About the Author",
                             "Also by the Author",    "Bibliography",         "Sources",
                             "Recommended Reading",   "Resources",            "Sneak Peek",
                             "Classroom Activities",  "Reader Activities",    "Writing Prompts",
                             "Custom Back Matter"};
const QStringList QUESTION_TYPES{"Book Club Guide",     "Discussion Questions", "Questions for Young Readers",
                                 "Reading Group Guide", "Study Guide",          "Classroom Activities",
                                 "Reader Activities",   "Writing Prompts"};
const QStringList REFERENCE_TYPES{"Glossary",    "Terms",       "Pronunciation Guide", "Character Guide",
                                  "World Guide", "Location Guide", "Character List"};
// Built from the list above it, so it must stay below: constants in one source file are
// initialised in order of definition.
const QStringList ENTRY_TYPES = REFERENCE_TYPES + QStringList{"Also by the Author"};

// The left side is compared as it stands with a normalised title, so a new alias must be lower
// case and without apostrophes. Inner hyphens and slashes survive normalising and belong in the
// key, as in "half-title".
const std::vector<std::pair<QString, QString>> ALIASES{
    {"book club questions", "Book Club Guide"},
    {"reader questions", "Discussion Questions"},
    {"reading group questions", "Reading Group Guide"},
    {"terms / terminology", "Terms"},
    {"terminology", "Terms"},
    {"authors note", QStringLiteral(u"Author\u2019s Note")},
    {"author note", QStringLiteral(u"Author\u2019s Note")},
    {"a note from the author", QStringLiteral(u"Author\u2019s Note")},
    {"acknowledgements", "Acknowledgments"},
    {"also by", "Also by the Author"},
    {"also by the author", "Also by the Author"},
    {"preview of another book", "Sneak Peek"},
    {"preview", "Sneak Peek"},
    {"content notes", "Content Advisory"},
    {"content notes / content advisory", "Content Advisory"},
    {"dramatis personae", "Character List"},
    {"half-title", "Half Title"},
};

const QStringList FRONT_MATTER_RANKS{"half title",   "title page",   "copyright",         "reviews and praise",
                                     "also by",      "dedication",   "epigraph",          "table of contents",
                                     "foreword",     "preface",      "acknowledgments",   "content advisory",
                                     "maps",         "character list", "prologue",        "introduction"};
const std::vector<std::pair<QString, QString>> RANK_ALIASES{
    {"halftitle", "half title"}, {"titlepage", "title page"}, {"also by the author", "also by"}, {"alsoby", "also by"}};

using namespace map_values;

QString normalized(const QString& text) {
    QString folded = casefold(text);
    // Typographic apostrophes become straight ones and both then go, so the spellings with either
    // mark or none meet as "authors note".
    folded.replace(QChar(0x2019), QLatin1Char('\'')).remove(QLatin1Char('\''));
    const auto stripped = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char(':') || c == QChar(0x2014) || c == QLatin1Char('-');
    };
    qsizetype start = 0, end = folded.size();
    while (start < end && stripped(folded[start])) ++start;
    while (end > start && stripped(folded[end - 1])) --end;
    return folded.mid(start, end - start).simplified();
}

// The whole normalised title must equal a name or alias, so "Glossary:" is found but "Glossary of
// Ships" is not. Type names are tried before aliases.
std::optional<Classification> detect(const QString& title) {
    const QString key = normalized(title);
    const auto classify = [](const QString& type) {
        return Classification(type, BACK_TYPES.contains(type) ? QStringLiteral("back") : QStringLiteral("front"));
    };
    // The types' own comparison forms, made once.
    static const std::vector<std::pair<QString, QString>> names = [] {
        std::vector<std::pair<QString, QString>> made;
        for (const QStringList* types : {&FRONT_TYPES, &BACK_TYPES})
            for (const QString& type : *types) made.emplace_back(normalized(type), type);
        return made;
    }();
    for (const auto& [name, type] : names)
        if (name == key) return classify(type);
    for (const auto& [alias, type] : ALIASES)
        if (alias == key) return classify(type);
    return std::nullopt;
}

namespace {

bool is_blank(const QString& text) { return text.trimmed().isEmpty(); }

}  // namespace

Json entries_for(const Section& section) {
    // The lazy term stops at the first separator that works, so "Aria: a song: old" splits after
    // "Aria". A hyphen counts only with white space on both sides, which keeps "well-known" whole;
    // an em dash or colon needs none.
    static const QRegularExpression pattern(
        QStringLiteral(u"^(.{1,100}?)\\s*(?:\u2014|\\s-\\s|:)\\s*(.+)$"),
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::UseUnicodePropertiesOption);
    Json entries = Json::array();
    const Element* pending = nullptr;
    for (const Element& element : section.elements) {
        if (is_blank(element.text) || element.kind == QLatin1String("SceneBreak") ||
            element.kind == QLatin1String("BreakIntent") || element.kind == QLatin1String("GraphicElement"))
            continue;
        const QRegularExpressionMatch match = pattern.match(element.text);
        // A line with only white space after its separator has no definition of its own, so it
        // falls through and is handled like a line without a separator.
        if (match.hasMatch() && !is_blank(match.captured(2))) {
            const QString term = match.captured(1);
            qsizetype kept = term.size();
            while (kept > 0 && term[kept - 1].isSpace()) --kept;
            // Run offsets are counted in code points while QString indexes count UTF-16 units, so
            // an emoji before the cut would otherwise shift it by one. For "Aria: a song" the term
            // ends at 4 and the definition starts at 6.
            const qsizetype term_end = code_point_count(QStringView(term).left(kept));
            const qsizetype definition_start = code_point_count(QStringView(element.text).left(match.capturedStart(2)));
            entries.push_back({{"term", to_std(term.trimmed())},
                               {"definition", to_std(match.captured(2).trimmed())},
                               {"sourceId", to_std(element.id)},
                               {"termRuns", split_runs(element.runs, term_end).first},
                               {"definitionRuns", split_runs(element.runs, definition_start).second}});
        } else if (pending) {
            // Two paragraphs make this entry, so both ids are kept, under "sourceIds" instead of
            // "sourceId".
            entries.push_back({{"term", to_std(pending->text.trimmed())},
                               {"definition", to_std(element.text.trimmed())},
                               {"sourceIds", {to_std(pending->id), to_std(element.id)}},
                               {"termRuns", pending->runs},
                               {"definitionRuns", element.runs}});
            pending = nullptr;
        } else {
            pending = &element;
        }
    }
    // A term left without a definition is still offered, with an empty one, rather than dropped.
    if (pending)
        entries.push_back(
            {{"term", to_std(pending->text.trimmed())}, {"definition", ""}, {"sourceId", to_std(pending->id)}});
    return entries;
}

bool ends_with_question(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace()) --end;
    return end > 0 && text[end - 1] == QLatin1Char('?');
}

int question_count(const Section& section) {
    return int(std::count_if(section.elements.begin(), section.elements.end(), [](const Element& element) {
        // A list item that also ends in a question mark counts once.
        return element.listing.has_value() || ends_with_question(element.text);
    }));
}

std::map<QString, Classification> classifications(const Json& records) {
    std::map<QString, Classification> result;
    if (!records.is_array()) return result;
    for (const Json& record : records) {
        if (!flag(record, "reviewed", false) || text(record, "origin") == QLatin1String("edition")) continue;
        // With a repeated id the later record wins.
        result.insert_or_assign(text(record, "id"), Classification(text(record, "kind"), text(record, "region")));
    }
    return result;
}

int front_matter_rank(const QString& kind) {
    // Hyphens become spaces before the lookup, so "Half-Title" reaches rank 0. An unknown kind
    // gets the rank after the last, 16, and sorts behind the known ones.
    QString key = normalized(QString(kind).replace(QLatin1Char('-'), QLatin1Char(' ')));
    for (const auto& [alias, target] : RANK_ALIASES)
        if (key == alias) key = target;
    const qsizetype rank = FRONT_MATTER_RANKS.indexOf(key);
    return rank < 0 ? int(FRONT_MATTER_RANKS.size()) : int(rank);
}

std::vector<Section> order_front_matter(std::vector<Section> sections) {
    // A region outside the three never comes from a valid record; such a section is kept last.
    const auto key = [](const Section& section) {
        const qsizetype region = REGIONS.indexOf(section.region);
        // Rank counts only in the first region; elsewhere it is 0, so the stable sort leaves those
        // sections in their given order.
        return std::pair{region < 0 ? REGIONS.size() : region, region == 0 ? front_matter_rank(section.kind) : 0};
    };
    std::stable_sort(sections.begin(), sections.end(),
                     [&](const Section& a, const Section& b) { return key(a) < key(b); });
    return sections;
}

QString title_template(const QString& kind, const Json& setup) {
    if (kind == QLatin1String("Half Title")) return book_title(setup, true);
    if (kind != QLatin1String("Title Page")) return {};
    // Empty parts are dropped, so a book without a subtitle gives the title, a blank line and the
    // author. That blank line is where apply_title_template splits the text again.
    QStringList parts;
    for (const QString& part : {book_title(setup, true), text(setup, "subtitle").trimmed(), text(setup, "author").trimmed()})
        if (!part.isEmpty()) parts << part;
    return parts.join(QStringLiteral("\n\n"));
}

void refresh_title_templates(Json& records, const Json& previous_setup, const Json& setup) {
    if (!records.is_array()) return;
    for (Json& record : records) {
        if (!record.is_object() || text(record, "origin") != QLatin1String("edition")) continue;
        const QString kind = text(record, "kind");
        if (kind != QLatin1String("Title Page") && kind != QLatin1String("Half Title")) continue;
        // A stored flag decides, even when false. Without one, the record counts as generated only
        // if its content equals what the previous setup produces, so the caller must pass the
        // setup as it was before the change.
        const bool bound = record.contains("bookTitleTemplate")
                               ? flag(record, "bookTitleTemplate", false)
                               : record.contains("content") && text(record, "content") == title_template(kind, previous_setup);
        if (!bound) continue;
        record["bookTitleTemplate"] = true;
        record["content"] = to_std(title_template(kind, setup));
        // Saved elements take the place of the content when records are applied, so a copy of the
        // old text must not remain beside the new.
        record.erase("contentElements");
    }
}

}  // namespace evrelle::publishing::matter
