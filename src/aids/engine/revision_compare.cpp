/*
 * Works out what changed between two versions of a manuscript and presents the result as HTML or
 * JSON. The comparison runs in two stages: blocks are aligned by their ids, then the texts of each
 * aligned pair are split into tokens and matched, which gives a row made of equal and changed
 * parts. Word counts, section records and picture bytes are gathered in the same pass. Rendering
 * and the JSON record read only the finished result, so a comparison can be shown in several ways
 * without running it again.
 */
#include "aids/engine/revision_compare.h"

#include "common/error.h"
#include "common/text.h"
#include "model/record/content_view.h"
#include "model/record/shown_view.h"
#include "model/record/word_pattern.h"

#include <QRegularExpression>
#include <QStringView>
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace evrelle::aids {

namespace {

// Above this many tokens in either paragraph, popular tokens start no match: very long
// paragraphs stay cheap to compare.
constexpr qsizetype HEURISTIC_TOKENS = 2000;
constexpr qsizetype MAX_TITLE_LENGTH = 120;

enum class TokenClass { Space, Word, Other };

TokenClass token_class(char32_t code) {
    if (QChar::isSpace(code)) return TokenClass::Space;
    // An apostrophe is neither a letter nor a digit, so "don't" becomes three tokens: "don", "'"
    // and "t".
    if (code == U'_' || QChar::isLetter(code) || QChar::category(code) == QChar::Number_DecimalDigit)
        return TokenClass::Word;
    return TokenClass::Other;
}

bool is_section_title(const QString& stripped) {
    // "Chapter" and "part" need something after them, while "Prologue" may stand alone;
    // "Prologues" does not match, because of the word boundary.
    static const QRegularExpression title(
        QStringLiteral("^(?:chapter\\s+\\S|part\\s+\\S|(?:prologue|epilogue)\\b)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return code_point_count(stripped) <= MAX_TITLE_LENGTH && title.match(stripped).hasMatch();
}

QString joined(const QStringList& list, size_t from, size_t to) {
    QString text;
    for (size_t i = from; i < to; ++i) text += list[qsizetype(i)];
    return text;
}

std::vector<ComparePart> paragraph_parts(const QString& earlier, const QString& later) {
    if (earlier == later) return {{EditTag::Equal, earlier, later}};
    const QStringList before = tokens(earlier), after = tokens(later);
    const MatcherOptions options{before.size() > HEURISTIC_TOKENS || after.size() > HEURISTIC_TOKENS};
    std::vector<ComparePart> parts;
    // The tokens keep their white space, so joining a range gives back the exact text. A range
    // with equal ends gives an empty string, as on one side of an insertion.
    for (const EditOperation& op : match_sequences(before, after, options).operations())
        parts.push_back({op.tag, joined(before, op.i1, op.i2), joined(after, op.j1, op.j2)});
    return parts;
}

// The image records of a block's picture runs, in order.
std::vector<Json> block_pictures(const Json& block) {
    std::vector<Json> pictures;
    const Json& runs = json_member(block, "runs", null_json());
    if (!runs.is_array()) return pictures;
    for (const Json& run : runs)
        if (const Json& image = json_member(run, "image", null_json()); image.is_object()) pictures.push_back(image);
    return pictures;
}

// Keeps the stored bytes of each picture in `pictures` that `project` holds.
void keep_bytes(const std::vector<Json>& pictures, const model::ProjectRecord& project,
                std::map<QString, QByteArray>& bytes) {
    for (const Json& image : pictures) {
        const QString id = json_text(image, std::string_view("id")).trimmed();
        if (id.isEmpty()) continue;
        if (const QByteArray* stored = project.extra.get(model::IMAGE_EXTRA_PREFIX + to_std(id))) bytes[id] = *stored;
    }
}

const QString& checked_colour(const QString& colour) {
    // Colours are placed in style attributes without escaping, so a text that does not have this
    // form throws.
    static const QRegularExpression form(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (!form.match(colour).hasMatch()) throw Error(QStringLiteral("Invalid colour: %1").arg(colour));
    return colour;
}

}  // namespace

QString block_text(const Json& block) {
    if (json_text(block, std::string_view("type")) == QLatin1String("sceneBreak")) return QStringLiteral("* * *");
    return model::history::run_texts(block);
}

// The list has one label per block, and `compare` indexes it by block number. A title applies to
// its own block and those after it: "Rain", "Chapter 1", "He left" give the opening section, then
// "Chapter 1" twice.
QStringList chapters(const Json& blocks) {
    QStringList labels;
    QString label = QString::fromLatin1(OPENING_SECTION);
    if (!blocks.is_array()) return labels;
    for (const Json& block : blocks) {
        const QString stripped = block_text(block).trimmed();
        if (is_section_title(stripped)) label = stripped;
        labels << label;
    }
    return labels;
}

QStringList tokens(const QString& text) {
    QStringList list;
    QString current;
    std::optional<TokenClass> current_class;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype start = i;
        char32_t code = text[i].unicode();
        // A surrogate pair is read as one character, so it is classified as a whole and never cut
        // between two tokens.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text[i], text[i + 1]);
            i += 2;
        } else {
            ++i;
        }
        const TokenClass kind = token_class(code);
        // Only runs of spaces and of word characters grow; every other character stands alone.
        if (current_class && (*current_class != kind || kind == TokenClass::Other)) {
            // For "Hi there!!" this yields "Hi", a space, "there", "!" and "!".
            list << current;
            current.clear();
        }
        current += QStringView(text).sliced(start, i - start);
        current_class = kind;
    }
    if (current_class) list << current;
    return list;
}

Comparison compare(const model::ProjectRecord& older, const model::ProjectRecord& newer) {
    Comparison result;
    const QStringList older_labels = chapters(older.blocks), newer_labels = chapters(newer.blocks);
    result.original = model::count_words(model::history::text(older));
    result.current = model::count_words(model::history::text(newer));
    result.layout = model::history::shown_layout(older) != model::history::shown_layout(newer);

    // Sections come in the order of the older version, followed by the labels found only in the
    // newer one. Equal labels share one record, so two chapters with the same title are counted
    // together.
    std::map<QString, size_t> section_index;
    for (const QStringList* labels : {&older_labels, &newer_labels})
        for (const QString& label : *labels)
            if (section_index.emplace(label, result.chapters.size()).second) result.chapters.push_back({label});
    // The returned reference points into `result.chapters`. It stays valid because every label was
    // added above and the vector no longer grows.
    auto section = [&](const QString& label) -> SectionRecord& { return result.chapters[section_index.at(label)]; };

    auto ids = [](const Json& blocks) {
        std::vector<QString> list;
        for (const Json& block : blocks) list.push_back(json_text(block, std::string_view("id")));
        return list;
    };
    const model::history::ShownBlocks shown(older.settings, newer.settings);
    const Json& before = older.blocks;
    const Json& after = newer.blocks;
    // Matching by id keeps a paragraph paired with itself however much its text changed. The
    // shortcut used for very long paragraphs is switched off here.
    const SequenceMatch alignment = match_sequences(ids(before), ids(after), MatcherOptions{false});

    for (const EditOperation& op : alignment.operations()) {
        // An operation may cover ranges of unequal length. Blocks 4 and 5 replaced by blocks 4 to
        // 6 give three rows, the third with only a later side. Since `k` stays below the longer
        // length, `i` or `j` is set in every row.
        const size_t length = std::max(op.i2 - op.i1, op.j2 - op.j1);
        for (size_t k = 0; k < length; ++k) {
            const std::optional<size_t> i = op.i1 + k < op.i2 ? std::optional(op.i1 + k) : std::nullopt;
            const std::optional<size_t> j = op.j1 + k < op.j2 ? std::optional(op.j1 + k) : std::nullopt;
            const QString earlier = i ? block_text(before[*i]) : QString();
            const QString later = j ? block_text(after[*j]) : QString();
            CompareRow row;
            // Formatting compares what the author sees, so a save that wrote out defaults or joined
            // runs changes nothing.
            row.formatting = i && j && earlier == later && !shown.alike(before[*i], after[*j]);
            // An added or removed empty paragraph has the same text on both sides, so the missing
            // side must be tested separately.
            const bool changed = earlier != later || row.formatting || !i || !j;
            row.parts = paragraph_parts(earlier, later);
            // Earlier first: where both versions hold a picture, the later bytes are the ones kept.
            if (i) keep_bytes(row.earlier_pictures = block_pictures(before[*i]), older, result.pictures);
            if (j) keep_bytes(row.later_pictures = block_pictures(after[*j]), newer, result.pictures);
            row.removed = !j;
            for (const ComparePart& part : row.parts) {
                if (part.tag == EditTag::Equal) continue;
                result.removed += model::count_words(part.earlier);
                result.added += model::count_words(part.later);
            }
            const int index = int(result.rows.size());
            if (changed) {
                // The first changed row gets number 0, and after the loop `changed` is the number
                // of changed rows.
                row.change = result.changed++;
                // A set, so that a row whose label is the same in both versions is counted once.
                // When the label differs, for instance after a chapter was retitled, the old and
                // the new section both count it.
                std::set<QString> touched;
                if (i) touched.insert(older_labels[qsizetype(*i)]);
                if (j) touched.insert(newer_labels[qsizetype(*j)]);
                // Takes the whole texts, not just the differing parts: replacing one word in a
                // paragraph of 100 adds 200 here, but 1 to each of `added` and `removed`.
                const qint64 words = model::count_words(earlier) + model::count_words(later);
                for (const QString& label : touched) {
                    SectionRecord& record = section(label);
                    record.changed += 1;
                    record.words += words;
                    if (!record.anchor) record.anchor = index;
                }
            }
            // When `j` is empty `i` is set, so a removed block falls back to its older label.
            row.chapter = j ? newer_labels[qsizetype(*j)] : older_labels[qsizetype(*i)];
            SectionRecord& own = section(row.chapter);
            // Gives sections without changes a row to jump to as well. An anchor already set is
            // kept, so it is the first row that belongs to the section or changed it.
            if (!own.anchor) own.anchor = index;
            result.rows.push_back(std::move(row));
        }
    }
    return result;
}

QString render(const Comparison& result, ComparePage page, const QString& accent, const QString& foreground,
               const QString& background, const QString& heading, const PictureHtml& picture) {
    const QString deletion = QStringLiteral("<span style=\"color:%1;text-decoration:line-through\">").arg(checked_colour(accent));
    // `accent` was checked while `deletion` was built, so this line must stay after it.
    const QString addition =
        QStringLiteral("<span style=\"color:%1;font-weight:bold;text-decoration:underline\">").arg(accent);
    const QString close = QStringLiteral("</span>");
    QString html = QStringLiteral("<html><body style=\"color:%1;background-color:%2\">")
                       .arg(checked_colour(foreground), checked_colour(background));
    if (!heading.isEmpty()) html += QLatin1String("<h3>") + html_escape(heading) + QLatin1String("</h3>");
    // Each row carries its number as its paragraph's user state, which Qt keeps on the row's first
    // block: jumps to a change or a section find their row by it. Not named anchors: Qt files every
    // named anchor's format under the same hash, so a page naming each changed row of a book took
    // seconds to set.
    for (size_t r = 0; r < result.rows.size(); ++r) {
        const CompareRow& row = result.rows[r];
        // Every row gets its paragraph on every page, even one with nothing to show there, so `r`
        // is the same number as the anchor of a section.
        html += QStringLiteral("<p style=\"white-space:pre-wrap;-qt-user-state:%1\">").arg(r);
        for (const ComparePart& part : row.parts) {
            if (part.tag == EditTag::Equal) {
                html += html_escape(page == ComparePage::Earlier ? part.earlier : part.later);
                continue;
            }
            if (page != ComparePage::Later) html += deletion + html_escape(part.earlier) + close;
            if (page != ComparePage::Earlier) html += addition + html_escape(part.later) + close;
        }
        if (picture) {
            // The inline page shows the later pictures, except for a removed block, which has only
            // earlier ones.
            const bool earlier = page == ComparePage::Earlier || (page == ComparePage::Inline && row.removed);
            for (const Json& image : earlier ? row.earlier_pictures : row.later_pictures) html += picture(image);
        }
        if (row.formatting) html += QLatin1String("<em> [Formatting changed]</em>");
        html += QLatin1String("</p>");
    }
    return html + QLatin1String("</body></html>");
}

OrderedJson comparison_json(const Comparison& result) {
    OrderedJson rows = OrderedJson::array();
    for (const CompareRow& row : result.rows) {
        OrderedJson parts = OrderedJson::array();
        for (const ComparePart& part : row.parts)
            parts.push_back({std::string(tag_name(part.tag)), to_std(part.earlier), to_std(part.later)});
        OrderedJson entry = OrderedJson::object();
        entry["parts"] = std::move(parts);
        if (row.change) entry["change"] = *row.change;
        entry["formatting"] = row.formatting;
        entry["chapter"] = to_std(row.chapter);
        rows.push_back(std::move(entry));
    }
    OrderedJson sections = OrderedJson::array();
    for (const SectionRecord& record : result.chapters) {
        OrderedJson entry = OrderedJson::object();
        entry["label"] = to_std(record.label);
        entry["changed"] = record.changed;
        entry["words"] = record.words;
        if (record.anchor) entry["anchor"] = *record.anchor;
        sections.push_back(std::move(entry));
    }
    // The pictures and each row's removal mark are left out of this record.
    OrderedJson out = OrderedJson::object();
    out["rows"] = std::move(rows);
    out["added"] = result.added;
    out["removed"] = result.removed;
    out["changed"] = result.changed;
    out["chapters"] = std::move(sections);
    out["original"] = result.original;
    out["current"] = result.current;
    out["layout"] = result.layout;
    return out;
}

}  // namespace evrelle::aids
