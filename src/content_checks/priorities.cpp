/*
 * Works out how urgent a content-check finding is, stores the answer in the finding, and later
 * answers the review screens' questions from it. enrich calls priority, which uses the carried
 * interpretation or makes one from the sentence around the match, and writes the result under
 * review_priority. can_expect and needs_review_with_status read that key back when a finding has
 * no verification object, so enrich has to run before them. Without it such a finding cannot be
 * accepted as expected and counts as needing review. Term counting is separate and goes through
 * one shared helper, count_terms.
 */
#include "content_checks/priorities.h"

#include "common/json_writer.h"
#include "common/text.h"
#include "content_checks/interpretation.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>

namespace evrelle::content_checks {

// status turns a value outside this list into unreviewed, so a new status has to be added here
// before it can take effect.
const QStringList VALID_STATUSES = {QStringLiteral("expected"), QStringLiteral("relevant"),
                                    QStringLiteral("dismissed"), QStringLiteral("unreviewed")};

namespace {

// The youthHandling value that puts a finding at HIGH whatever its interpretation says.
const QString HARD_BLOCK = QStringLiteral("hard_block_pending_review");
// Section name for a finding that lies before the first heading, or that has neither a manuscript
// text nor a saved section.
const QString MANUSCRIPT = QStringLiteral("Manuscript");

// A missing key gives null instead of failing, which lets lookups be nested, as in
// member(member(finding, "verification"), "review").
const Json& member(const Json& object, std::string_view key) { return json_member(object, key, null_json()); }

QString text_member(const Json& object, const char* key) { return json_text(member(object, key)); }

qsizetype code_point_length(const QString& text) { return CodePointText(text).size(); }

// The first occurrence of `needle` in `haystack` compared casefolded, in code points of
// `haystack`. Folding may lengthen text ("ß" to "ss"), so each code point is folded alone and the
// folded text keeps where every unit came from.
std::optional<qsizetype> folded_find(const QString& haystack, const QString& needle) {
    // For "Straße x" the folded text is "strasse x" and origin is 0 1 2 3 4 4 5 6 7. A search for
    // "x" hits folded index 8, and origin[8] gives 7, its place in the unfolded text.
    QString folded;
    std::vector<qsizetype> origin;
    qsizetype position = 0;
    for (qsizetype i = 0; i < haystack.size(); ++position) {
        // A surrogate pair is folded as one piece and advances position once, which keeps position
        // a count of code points while i counts UTF-16 units.
        const qsizetype width = haystack[i].isHighSurrogate() && i + 1 < haystack.size() ? 2 : 1;
        const QString piece = casefold(haystack.mid(i, width));
        folded += piece;
        origin.insert(origin.end(), std::size_t(piece.size()), position);
        i += width;
    }
    const qsizetype at = folded.indexOf(casefold(needle));
    if (at < 0) return std::nullopt;
    // An empty needle in an empty haystack is found at 0 although origin has no entries; position,
    // also 0, is returned then.
    return at < qsizetype(origin.size()) ? origin[std::size_t(at)] : position;
}

// Semicolons and line ends count as sentence ends too, so a heading or a line of verse is not
// joined to its neighbour.
bool is_boundary(uint c) { return c == '.' || c == '!' || c == '?' || c == ';' || c == '\n' || c == '\r'; }

// The interpretation a finding carries, or one made anew from its fields and its sentence.
Json interpretation_of(const Json& finding) {
    const Json& carried = member(finding, "interpretation");
    if (carried.is_object()) return carried;
    return to_sorted(interpret_saved(finding, sentence(finding)).to_json());
}

// Clamps before narrowing to int, so 5000000000 becomes 2147483647 instead of wrapping. A fraction
// such as 2.5 is not an integer in JSON and gives the fallback.
int whole_number(const Json& value, int fallback = 0) {
    return value.is_number_integer() ? int(std::clamp<long long>(value.get<long long>(), INT32_MIN, INT32_MAX))
                                     : fallback;
}

// Flattens nested arrays with blanks, so ["gun", ["knife", "axe"]] becomes "gun knife axe". Null
// becomes empty text rather than the word null, which a search would otherwise find.
QString plain_text(const Json& value) {
    if (value.is_string()) return json_text(value);
    if (value.is_array()) {
        QStringList items;
        for (const Json& item : value) items << plain_text(item);
        return items.join(u' ');
    }
    if (value.is_null()) return {};
    return QString::fromStdString(write_json(value));
}

// Heading lines of a manuscript text: (start in code points, the line trimmed), by start.
std::vector<std::pair<qsizetype, QString>> heading_lines(const QString& text) {
    static const QRegularExpression heading = [] {
        // The word boundary keeps "Partial" from matching as "part", and the limit of 80 further
        // characters leaves out long paragraphs that merely begin with such a word. A short line
        // such as "Part of him knew." still counts as a heading.
        QRegularExpression pattern(QStringLiteral("^(?:chapter|prologue|epilogue|part|section)\\b[^\\n]{0,80}$"),
                                   QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption
                                       | QRegularExpression::UseUnicodePropertiesOption);
        pattern.optimize();  // compiled once here, so threads only read it
        return pattern;
    }();
    const CodePointText indexed(text);
    std::vector<std::pair<qsizetype, QString>> lines;
    auto it = heading.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        // The regular expression reports UTF-16 offsets, while enrich compares with
        // codePointStart; one emoji before a heading would already shift the two by one.
        lines.emplace_back(indexed.code_point(match.capturedStart()), match.captured().trimmed());
    }
    return lines;
}

// index maps a folded term to its place in counts, so "Gun" followed by "gun" gives one entry
// ("gun", 2) where the first stood. The places stay valid because entries are only appended.
void add(TermCounts& counts, QHash<QString, std::size_t>& index, const QString& term, int amount) {
    const QString key = casefold(term);
    if (const auto found = index.constFind(key); found != index.cend()) {
        counts[*found].second += amount;
        return;
    }
    index.insert(key, counts.size());
    counts.emplace_back(key, amount);
}

}  // namespace

QString identity(const Json& finding) {
    const QString id = text_member(finding, "id");
    if (!id.isEmpty()) return id;
    // With category "violence", start 120 and matched text "gun" the key is "violence:120:gun";
    // without a start it is "violence::gun". Findings without an id that agree in these three
    // parts share one status.
    const Json& start = member(finding, "start");
    const QString start_text = start.is_number_integer() ? QString::number(start.get<long long>()) : QString();
    return QStringList{text_member(finding, "category"), start_text, text_member(finding, "matchedText")}.join(u':');
}

QString sentence(const Json& finding) {
    const QString matched = text_member(finding, "matchedText");
    QString context = text_member(finding, "context");
    // A context that is not text is replaced by the match itself, so the result is then taken from
    // the matched words alone.
    if (!member(finding, "context").is_string()) context = matched;
    const CodePointText indexed(context);

    qsizetype match_start = 0;
    const Json& context_start = member(finding, "contextStart");
    if (context_start.is_number_integer()) {
        // start and contextStart are used as UTF-16 offsets: start 120 and contextStart 100 cut 20
        // units, which are 19 code points if they hold one emoji. A missing start counts as 0, and
        // a negative distance becomes 0.
        const long long distance =
            std::max(0LL, (member(finding, "start").is_number_integer() ? member(finding, "start").get<long long>() : 0)
                              - context_start.get<long long>());
        QString cut = context.left(qsizetype(std::min<long long>(distance, context.size())));
        if (!cut.isEmpty() && cut.back().isHighSurrogate()) cut.chop(1);
        match_start = code_point_length(cut);
    } else {
        // Without a saved offset the first occurrence in the context is taken, even if the finding
        // meant a later one; no occurrence means the start of the context.
        match_start = folded_find(context, matched).value_or(0);
    }
    const qsizetype match_end = std::min(indexed.size(), match_start + code_point_length(matched));

    const QList<uint> points = context.toUcs4();
    qsizetype from = 0;
    // Searches back from just before the match and forward from its end, so a full stop inside the
    // match does not split it. In "He ran. She fired the gun! Silence." the match "gun" covers 22
    // to 25, the scans stop at 6 and 25, and the range is 7 to 25, without the exclamation mark.
    for (qsizetype i = std::min<qsizetype>(match_start, points.size()) - 1; i >= 0; --i) {
        if (is_boundary(points[i])) {
            from = i + 1;
            break;
        }
    }
    qsizetype to = points.size();
    for (qsizetype i = match_end; i < points.size(); ++i) {
        if (is_boundary(points[i])) {
            to = i;
            break;
        }
    }
    return indexed.mid(from, std::max(from, to));
}

std::pair<QString, QString> priority(const Json& finding) {
    // Tested first, so a blocked finding needs no interpretation.
    if (text_member(finding, "youthHandling") == HARD_BLOCK) return {HIGH, QStringLiteral("sensitive_content")};
    const Json meaning_of = interpretation_of(finding);
    const QString meaning = text_member(meaning_of, "meaning");
    const Json& graphic = member(meaning_of, "graphic");
    // Graphic detail outranks the severity number: graphic with severity 0 is still HIGH.
    // Otherwise 3 and above is HIGH, 1 and 2 are DIRECT, and 0 or a missing number is GENERAL.
    if (graphic.is_boolean() && graphic.get<bool>()) return {HIGH, QStringLiteral("graphic_description")};
    const int severity = whole_number(member(meaning_of, "severity"));
    if (severity >= 3) return {HIGH, meaning};
    if (severity >= 1) return {DIRECT, meaning};
    return {GENERAL, meaning};
}

Json& enrich(Json& findings, const std::optional<QString>& text) {
    if (!findings.is_array()) return findings;
    // Headings are collected once for the whole list, already ascending by start, which the binary
    // search below relies on.
    const auto headings = text ? heading_lines(*text) : std::vector<std::pair<qsizetype, QString>>();
    for (Json& finding : findings) {
        if (!finding.is_object()) continue;
        const auto [level, context_type] = priority(finding);
        finding["review_priority"] = level.toStdString();
        finding["context_type"] = context_type.toStdString();
        finding["reviewPriorityVersion"] = PRIORITY_VERSION;
        // Groups by concept where there is one, then by category, so group_key is not left empty.
        QString group = text_member(finding, "concept");
        if (group.isEmpty()) group = text_member(finding, "category");
        if (group.isEmpty()) group = QStringLiteral("other");
        finding["group_key"] = group.toStdString();
        if (text) {
            // With headings at 0 and 500, a finding at 499 belongs to the first and one at 500 to
            // the second. Given a text, a saved section is overwritten.
            const Json& start = member(finding, "codePointStart");
            const long long at = start.is_number_integer() ? start.get<long long>() : 0;
            // The heading with the greatest start at or before the finding's.
            const auto after = std::upper_bound(headings.begin(), headings.end(), at,
                                                [](long long value, const auto& line) { return value < line.first; });
            finding["section"] = (after == headings.begin() ? MANUSCRIPT : std::prev(after)->second).toStdString();
        } else if (!member(finding, "section").is_string()) {
            finding["section"] = MANUSCRIPT.toStdString();
        }
    }
    return findings;
}

namespace {

void count_terms(const Json& finding, const std::optional<QString>& concept_name, TermCounts& counts,
                 QHash<QString, std::size_t>& index) {
    if (!finding.is_object()) return;
    const Json& occurrences = member(finding, "occurrences");
    // A filled occurrences list settles the count even when the concept filter leaves nothing of
    // it. An occurrence without a concept of its own passes the filter.
    if (occurrences.is_array() && !occurrences.empty()) {
        for (const Json& occurrence : occurrences) {
            if (!member(occurrence, "term").is_string()) continue;
            const Json& own = member(occurrence, "concept");
            if (concept_name && own.is_string() && json_text(own) != *concept_name) continue;
            add(counts, index, text_member(occurrence, "term"), 1);
        }
        return;
    }
    QStringList terms = json_texts(member(finding, "canonicalTerms"));
    if (terms.isEmpty()) terms = json_texts(member(finding, "triggers"));
    if (terms.isEmpty())
        terms << (member(finding, "matchedText").is_string() ? text_member(finding, "matchedText") : QStringLiteral("Other"));
    // A finding does not say how its count divides among several terms. With occurrenceCount 4,
    // "gun" alone gets 4, while "gun" and "knife" get 1 each.
    const int amount = terms.size() == 1 ? detection_count(finding) : 1;
    for (const QString& term : terms) add(counts, index, term, amount);
}

}  // namespace

TermCounts term_counts(const Json& findings, const std::optional<QString>& concept_name) {
    TermCounts counts;
    QHash<QString, std::size_t> index;
    if (!findings.is_array()) return counts;
    for (const Json& finding : findings) count_terms(finding, concept_name, counts, index);
    return counts;
}

// The pointers are dereferenced unchecked, so none may be null.
TermCounts term_counts(const std::vector<const Json*>& findings, const std::optional<QString>& concept_name) {
    TermCounts counts;
    QHash<QString, std::size_t> index;
    for (const Json* finding : findings) count_terms(*finding, concept_name, counts, index);
    return counts;
}

TermCounts finding_term_counts(const Json& finding) {
    TermCounts counts;
    QHash<QString, std::size_t> index;
    count_terms(finding, std::nullopt, counts, index);
    return counts;
}

// A finding stands for at least one detection: a count that is missing, zero or negative gives 1.
int detection_count(const Json& finding) { return std::max(1, whole_number(member(finding, "occurrenceCount"), 1)); }

// Compares whole terms, so "gun" does not match a finding whose term is "gunshot".
bool has_term(const Json& finding, const QString& term) {
    const QString wanted = casefold(term);
    const TermCounts counts = finding_term_counts(finding);
    return std::any_of(counts.begin(), counts.end(), [&](const auto& entry) { return entry.first == wanted; });
}

QString status(const Json& finding, const Json& statuses) {
    return status(finding, statuses, identity(finding).toStdString());
}

QString status(const Json& finding, const Json& statuses, const std::string& identity) {
    const Json& entry = member(statuses, identity);
    QString value;
    if (entry.is_string()) {
        value = json_text(entry);
    } else {
        const Json& automatic = member(member(finding, "verification"), "autoExpected");
        value = automatic.is_boolean() && automatic.get<bool>() ? QStringLiteral("expected")
                                                                 : QStringLiteral("unreviewed");
    }
    // A saved "expected" is tested again here, so it reads as unreviewed once the finding may no
    // longer be accepted. The map itself is not changed.
    if (value == u"expected" && !can_expect(finding)) return QStringLiteral("unreviewed");
    if (!VALID_STATUSES.contains(value)) return QStringLiteral("unreviewed");
    return value;
}

void mark_general_expected(const Json& findings, Json& statuses) {
    if (statuses.is_null()) statuses = Json::object();
    if (!statuses.is_object() || !findings.is_array()) return;
    for (const Json& finding : findings) {
        if (!finding.is_object() || !can_expect(finding)) continue;
        const Json& review = member(member(finding, "verification"), "review");
        if (review.is_boolean() && review.get<bool>()) continue;
        const std::string key = identity(finding).toStdString();
        const Json& entry = member(statuses, key);
        // Fills in absent or unreviewed entries and leaves a decision such as dismissed or
        // relevant alone.
        if (entry.is_null() || (entry.is_string() && json_text(entry) == u"unreviewed")) statuses[key] = "expected";
    }
}

bool can_expect(const Json& finding) {
    const Json& verification = member(finding, "verification");
    // A verification object decides alone: if its safeExpected is missing or not a boolean, the
    // answer is no, whatever the priority says.
    if (verification.is_object()) {
        const Json& safe = member(verification, "safeExpected");
        return safe.is_boolean() && safe.get<bool>();
    }
    return text_member(finding, "review_priority") == GENERAL;
}

bool needs_review(const Json& finding, const Json& statuses) {
    return needs_review_with_status(finding, status(finding, statuses));
}

bool needs_review_with_status(const Json& finding, const QString& effective_status) {
    if (effective_status != u"unreviewed") return false;
    const Json& verification = member(finding, "verification");
    // As in can_expect, a verification object overrides the priority, and a missing review flag
    // means no review is needed.
    if (verification.is_object()) {
        const Json& review = member(verification, "review");
        return review.is_boolean() && review.get<bool>();
    }
    return text_member(finding, "review_priority") != GENERAL;
}

// The text is casefolded, so a query has to be casefolded as well. The blank between parts keeps a
// word from running on into the next field.
QString searchable(const Json& finding) {
    QStringList parts;
    for (const char* key :
         {"matchedText", "context", "category", "categoryLabel", "concept", "section", "canonicalTerms", "triggers"})
        parts << plain_text(member(finding, key));
    return casefold(parts.join(u' '));
}

}  // namespace evrelle::content_checks
