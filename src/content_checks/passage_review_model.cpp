/*
 * Turns a finding held as JSON into what a reader is shown: labels, a severity, up to three
 * reasons and an excerpt with highlights. present() gathers the labels and calls excerpt(), which
 * checks the finding's hits against the full source and falls back to the context saved with the
 * finding when they do not fit. cut() then chooses whole sentences around the first highlight. Hit
 * offsets arrive as UTF-16 units and are converted to code points at once; sentence boundaries,
 * cutting and the resulting ranges all work in code points.
 */
#include "content_checks/passage_review_model.h"

#include "common/text.h"
#include "content_checks/priorities.h"

#include <QRegularExpression>
#include <algorithm>
#include <set>

namespace evrelle::content_checks {

namespace {

using Range = std::pair<qsizetype, qsizetype>;

constexpr qsizetype FORWARD_REACH = 450;   // the excerpt's sentences end this close to the match
constexpr qsizetype SHORT_SPAN = 160;      // a shorter excerpt takes the sentence before it
constexpr qsizetype BACKWARD_REACH = 900;  // unless that sentence starts further back
constexpr qsizetype DEFAULT_SPAN = 400;    // without a highlight
constexpr int MORE_SENTENCES = 2;

const QString HIGHLIGHT_STYLE = QStringLiteral("background:#f7d99f;color:#302820;");

// Gives callers a value to test with is_array, is_boolean or json_number, so lookups can be
// chained without checking each level for the key.
const Json& excerpt_field(const Json& object, std::string_view key) { return json_member(object, key, null_json()); }

qsizetype integer_or_zero(const Json& value) {
    const std::optional<double> number = json_number(value);
    return number ? qsizetype(*number) : 0;
}

bool is_space(char32_t c) { return QChar::isSpace(c); }

bool is_closing_quote(char32_t c) { return c == U'"' || c == U'\u201D' || c == U'\''; }

// The end of every sentence break of a text, in order: a sentence end with its closing quotes and
// white space, or a blank line (ending after its last line feed).
std::vector<qsizetype> sentence_boundaries(const std::u32string& text) {
    const auto n = qsizetype(text.size());
    // The list starts with 0 and ends with the text length, ascending and without repeats; cut()
    // runs binary searches on it and depends on this. An empty text gives just 0.
    std::vector<qsizetype> found{0};
    qsizetype i = 0;
    while (i < n) {
        const char32_t c = text[std::size_t(i)];
        if (c == U'.' || c == U'!' || c == U'?') {
            qsizetype j = i + 1;
            while (j < n && is_closing_quote(text[std::size_t(j)])) ++j;
            // A mark counts only when white space or the end follows, after closing quotes: "3.14"
            // has no break, and in "Wait..." only the last dot makes one. In "Go! Now" the
            // boundary is 4, at the N, so white space belongs to the sentence before it.
            if (j == n || is_space(text[std::size_t(j)])) {
                while (j < n && is_space(text[std::size_t(j)])) ++j;
                found.push_back(j);
                i = j;
                continue;
            }
        } else if (c == U'\n') {
            qsizetype j = i + 1;
            qsizetype last_feed = -1;
            while (j < n && is_space(text[std::size_t(j)])) {
                if (text[std::size_t(j)] == U'\n') last_feed = j;
                ++j;
            }
            // A single line feed is no break. In "a\n  \nb" the last feed is at 4, so the boundary
            // is 5; any indentation after it stays with the next paragraph.
            if (last_feed >= 0) {
                found.push_back(last_feed + 1);
                i = last_feed + 1;
                continue;
            }
        }
        ++i;
    }
    if (found.back() != n) found.push_back(n);
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// Positions are UTF-16 offsets as stored in the finding and must go through code_point_offset
// before they index a text.
struct Hit {
    qsizetype start = 0;
    qsizetype end = 0;
    QString matched;
};

std::vector<Hit> hits_of(const Json& finding) {
    std::vector<Hit> hits;
    const Json& occurrences = excerpt_field(finding, "occurrences");
    auto add = [&](const Json& hit) {
        hits.push_back({integer_or_zero(excerpt_field(hit, "start")), integer_or_zero(excerpt_field(hit, "end")),
                        json_text(hit, "matchedText")});
    };
    if (occurrences.is_array() && !occurrences.empty()) {
        for (const Json& occurrence : occurrences) add(occurrence);
    } else {
        // Without a list of occurrences the finding itself is the one hit, so the result is never
        // empty.
        add(finding);
    }
    return hits;
}

bool source_usable(const ExcerptSource& source, const std::vector<Hit>& hits) {
    if (source.empty()) return false;
    const CodePointText& text = source.text();
    for (const Hit& hit : hits) {
        // One hit whose text differs at its place rejects the whole source, because the other
        // offsets can then no longer be relied on either.
        if (text.mid(code_point_offset(text, hit.start), code_point_offset(text, hit.end)) != hit.matched)
            return false;
    }
    return true;
}

// Whole-word, case-insensitive occurrences of each trigger; word characters of every script.
std::vector<Range> trigger_ranges(const Json& finding, const CodePointText& text) {
    QStringList triggers;
    const Json& listed = excerpt_field(finding, "triggers");
    if (listed.is_array() && !listed.empty()) {
        for (const Json& trigger : listed) triggers << json_text(trigger);
    } else {
        triggers << json_text(finding, "matchedText");
    }
    std::vector<Range> ranges;
    for (const QString& trigger : triggers) {
        if (trigger.isEmpty()) continue;
        // Escaping makes marks in a trigger literal, and the look-arounds test only its
        // neighbours, so a trigger that starts or ends with punctuation can still match.
        const QRegularExpression pattern(
            QStringLiteral("(?<!\\w)%1(?!\\w)").arg(QRegularExpression::escape(trigger)),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        auto matches = pattern.globalMatch(text.text());
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            if (match.capturedLength() == 0) continue;
            ranges.emplace_back(text.code_point(match.capturedStart()), text.code_point(match.capturedEnd()));
        }
    }
    return ranges;
}

std::vector<Range> merged(std::vector<Range> ranges) {
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
        return a.first != b.first ? a.first < b.first : a.second > b.second;
    });
    ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
    std::vector<Range> result;
    for (const Range& range : ranges) {
        // Touching ranges join as well as overlapping ones: (5,9), (0,4), (3,6) become (0,9), and
        // (0,4), (4,6) become (0,6). The result is ascending and disjoint.
        if (!result.empty() && range.first <= result.back().second) {
            result.back().second = std::max(result.back().second, range.second);
        } else {
            result.push_back(range);
        }
    }
    return result;
}

// A heading line ("chapter", "prologue", "epilogue") at `left` that ends at or before `first`.
qsizetype past_heading(const CodePointText& text, qsizetype left, qsizetype first) {
    static const QRegularExpression heading(
        QStringLiteral("\\s*(?:chapter|prologue|epilogue)\\b[^\\n]*\\n"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // Anchoring at the offset accepts a heading only where the excerpt begins, not one further
    // down the text.
    const QRegularExpressionMatch match = heading.match(text.text(), text.utf16(left),
                                                        QRegularExpression::NormalMatch,
                                                        QRegularExpression::AnchorAtOffsetMatchOption);
    if (!match.hasMatch()) return left;
    const qsizetype end = text.code_point(match.capturedEnd());
    // When the highlight lies in the heading line itself, the heading has to stay.
    return end <= first ? end : left;
}

Excerpt cut(const Json& finding, const ExcerptSource& working, const std::vector<Hit>& hits, qsizetype base,
            bool limited) {
    // The order of the steps matters: find the highlights, take the sentence around the first,
    // extend forward, then backward if still short, drop a partial opening sentence, skip a
    // heading, trim, and only then rebase the ranges on the final left edge.
    const CodePointText& text = working.text();
    const qsizetype length = text.size();

    std::vector<Range> ranges;
    for (const Hit& hit : hits) {
        const qsizetype start = code_point_offset(text, hit.start - base);
        const qsizetype end = code_point_offset(text, hit.end - base);
        // The offset is reduced by base because the working text may be a saved piece: with base
        // 1000 a hit at 1040 is looked for at 40. A hit that does not match there is dropped
        // rather than highlighting the wrong words.
        if (start < end && text.mid(start, end) == hit.matched) ranges.emplace_back(start, end);
    }
    if (ranges.empty()) ranges = trigger_ranges(finding, text);
    ranges = merged(std::move(ranges));

    // Only the first range steers the cut; later ones are highlighted if they happen to fall
    // inside.
    const qsizetype first = ranges.empty() ? 0 : ranges.front().first;
    const qsizetype last = ranges.empty() ? std::min(DEFAULT_SPAN, length) : ranges.front().second;

    const std::vector<qsizetype>& bounds = working.boundaries();
    auto at_or_before = [&](qsizetype position) {
        auto it = std::upper_bound(bounds.begin(), bounds.end(), position);
        return it == bounds.begin() ? qsizetype(0) : *std::prev(it);
    };
    qsizetype left = at_or_before(first);
    auto after = std::lower_bound(bounds.begin(), bounds.end(), last);
    qsizetype right = after == bounds.end() ? length : *after;

    // The limit is never below right, so the sentence with the match stays whole however long it
    // is: with first 1000 and right 1600 the limit is 1600, not 1450.
    const qsizetype limit = std::min(std::max(right, first + FORWARD_REACH), length);
    {
        auto it = std::lower_bound(bounds.begin(), bounds.end(), right);
        // The first pass lands on right itself, which is why the test is <=: two more sentences
        // can follow. With boundaries 0, 40, 90, 150, 230 and a match at 10 to 15, right goes from
        // 40 to 150.
        for (int taken = 0; it != bounds.end() && *it <= limit && taken <= MORE_SENTENCES; ++it, ++taken)
            right = *it;
    }

    if (right - left < SHORT_SPAN) {
        auto it = std::lower_bound(bounds.begin(), bounds.end(), left);
        if (it != bounds.begin()) {
            const qsizetype before = *std::prev(it);
            // With left 500, right 560 and first 510, a previous sentence starting at 380 is only
            // 130 back, so left becomes 380.
            if (first - before <= BACKWARD_REACH) left = before;
        }
    }

    // A saved piece that does not start at offset 0 may begin in mid-sentence, so the part before
    // its first boundary is left out unless the match lies in it. This comes after the backward
    // step, which can itself move left to 0.
    if (limited && left == 0) {
        auto it = std::upper_bound(bounds.begin(), bounds.end(), qsizetype(0));
        if (it != bounds.end() && *it <= first) left = *it;
    }

    left = past_heading(text, left, first);

    const std::u32string& points = working.code_points();
    while (left < right && is_space(points[std::size_t(left)])) ++left;
    while (right > left && is_space(points[std::size_t(right - 1)])) --right;

    Excerpt result;
    result.text = text.mid(left, right);
    result.limited = limited;
    for (const Range& range : ranges) {
        // A range that is not wholly inside the excerpt is left out, not shortened. With left 500,
        // (510,520) becomes (10,20).
        if (range.first >= left && range.second <= right)
            result.ranges.emplace_back(range.first - left, range.second - left);
    }
    return result;
}

QString initial_upper(const QString& word) {
    return word.isEmpty() ? word : word.left(1).toUpper() + word.mid(1);
}

QString one_full_stop(QString sentence) {
    while (sentence.endsWith(u'.')) sentence.chop(1);
    return sentence + u'.';
}

// category_help returns a reference to this row, so it has to live as long as the program.
const CategoryHelp CONTENT_REVIEW{QString(), QStringLiteral("Content Review"), QStringLiteral("book"), QString(), {}};

}  // namespace

ExcerptSource::ExcerptSource(QString text) : text_(std::move(text)) {}

const std::u32string& ExcerptSource::code_points() const {
    if (!code_points_) {
        // UCS-4 has one entry per code point, so an index here is the same position that
        // CodePointText uses. The result is kept after the first call; no lock guards that step,
        // so concurrent first calls on one object need outside synchronisation.
        const QList<uint> units = text_.text().toUcs4();
        code_points_.emplace(units.begin(), units.end());
    }
    return *code_points_;
}

const std::vector<qsizetype>& ExcerptSource::boundaries() const {
    if (!boundaries_) boundaries_ = sentence_boundaries(code_points());
    return *boundaries_;
}

qsizetype code_point_offset(const CodePointText& text, qsizetype offset) {
    const QString& units = text.text();
    // Offsets before the text give 0, which happens for hits that lie ahead of a saved context
    // once base is subtracted.
    if (offset <= 0) return 0;
    if (offset >= units.size()) return text.size();
    const qsizetype position = text.code_point(offset);
    // A cut between the halves of a pair leaves the pair out.
    const bool split = units.at(offset).isLowSurrogate() && units.at(offset - 1).isHighSurrogate();
    // code_point rounds a split pair up, so one is taken off: in "a😀b" offset 2 first gives 2 and
    // is returned as 1, the position of the pair.
    return split ? position - 1 : position;
}

qsizetype code_point_offset(const QString& text, qsizetype offset) {
    // Builds a fresh index on each call; use the other overload for several offsets of one text.
    return code_point_offset(CodePointText(text), offset);
}

Excerpt excerpt(const Json& finding, const ExcerptSource& source) {
    const std::vector<Hit> hits = hits_of(finding);
    if (source_usable(source, hits)) return cut(finding, source, hits, 0, false);
    QString saved = json_text(finding, "context");
    // With only the matched text left, the hit's stored offsets usually fail the check in cut(),
    // and the highlight is then found by searching for the triggers.
    if (saved.isEmpty()) saved = json_text(finding, "matchedText");
    const qsizetype base = integer_or_zero(excerpt_field(finding, "contextStart"));
    const ExcerptSource working(saved);
    // A nonzero base marks the excerpt as limited, since text is known to exist before the saved
    // piece.
    return cut(finding, working, hits, base, base != 0);
}

Excerpt excerpt(const Json& finding, const QString& source) { return excerpt(finding, ExcerptSource(source)); }

QString Excerpt::rich_text() const {
    const CodePointText indexed(text);
    QString html;
    qsizetype at = 0;
    for (const auto& [start, end] : ranges) {
        // Skipping a range that starts before the last one ended keeps text from appearing twice.
        if (start < at) continue;
        html += html_escape(indexed.mid(at, start));
        // arg() applies to the opening tag alone, so a "%1" in the passage is not replaced.
        html += QStringLiteral("<span style=\"%1\">").arg(HIGHLIGHT_STYLE) + html_escape(indexed.mid(start, end)) +
                QStringLiteral("</span>");
        at = end;
    }
    html += html_escape(indexed.mid(at, indexed.size()));
    // Line feeds are replaced after escaping; the other way round the <br> tags would be escaped
    // too.
    html.replace(u'\n', QStringLiteral("<br>"));
    return html;
}

OrderedJson Excerpt::to_json() const {
    OrderedJson spans = OrderedJson::array();
    // Each range becomes a [start, end] pair that counts code points of "text", not UTF-16 units
    // or UTF-8 bytes.
    for (const auto& [start, end] : ranges) spans.push_back({start, end});
    return OrderedJson{{"text", text.toStdString()}, {"ranges", spans}, {"limited", limited}};
}

const std::vector<CategoryHelp> CATEGORY_HELP = {
    {"self_harm", "Self-Harm / Suicide", "warning", "Content related to self-harm, suicide or suicidal ideation.",
     {"Discussion of self-harm", "Possible intent or plans", "Imminent action", "Physical consequences"}},
    {"sexual_content", "Sexual Content", "beta-message", "Sexual references, activity or explicit descriptions.",
     {"Sexual phrases", "Corroborating context", "Explicit activity", "Consent and exploitation"}},
    {"violence", "Violence", "beta-zap", "References to violence and the intensity of depicted actions.",
     {"Killing references", "Threats and direct action", "Injury detail"}},
    {"disturbing_content", "Disturbing Imagery", "warning",
     "Injury detail, suffering and other potentially disturbing content.",
     {"Bodily injury", "Inflicted suffering", "Graphic descriptions"}},
    {"nudity", "Nudity", "beta-users", "Descriptions or images of nudity.",
     {"Partial or full nudity", "Image references"}},
    {"strong_language", "Strong Language", "beta-message", "Profanity and its intensity in the manuscript.",
     {"Language used", "Quoted references", "Frequency"}},
    {"substances", "Alcohol / Drug Use", "beta-file", "Substance references, use and consequences.",
     {"Discussion or medical context", "Intoxication", "Use and consequences"}},
    {"abuse", "Abuse", "beta-users", "Abuse, coercion, exploitation or bullying.",
     {"Discussion and references", "Coercive behavior", "Depicted abuse"}},
    {"death_grief", "Death / Grief", "book", "Death, bereavement and their depiction.",
     {"Death references", "Grief", "Depicted aftermath"}},
    {"discrimination", "Discrimination / Hate Themes", "beta-users",
     "Discrimination, harassment and identity-based hostility.",
     {"Discussion and references", "Harassment", "Depicted hostility"}},
};

const CategoryHelp& category_help(const QString& category) {
    // The first row with the key wins, so keys should stay unique.
    for (const CategoryHelp& row : CATEGORY_HELP) {
        if (row.key == category) return row;
    }
    return CONTENT_REVIEW;
}

const std::vector<std::pair<QString, QString>> MEANINGS = {
    {"intent", "Possible self-harm intent"},
    {"attempt", "Possible imminent action"},
    {"current_ideation", "Possible suicidal ideation"},
    {"past_ideation", "Past or indirect ideation"},
    {"intentional_injury", "Possible intentional injury"},
    {"graphic_consequences", "Physical consequences"},
    {"discussion", "Discussion / reference"},
    {"reference", "General reference"},
    {"negated_reference", "Negated or unlikely reference"},
    {"sexual_action", "Sexual action indicated"},
    {"sexual_context", "Supporting sexual context"},
    {"sexual_content", "Sexual content indicated"},
    {"sexual_violence", "Possible sexual violence"},
    {"direct_action", "Direct action indicated"},
    {"graphic_injury", "Graphic injury detail"},
    {"injury", "Injury detail"},
    {"inflicted_suffering", "Inflicted suffering indicated"},
    {"prolonged_suffering", "Prolonged suffering"},
    {"medical_reference", "Medical reference"},
    {"language", "Language indicator"},
    {"topic", "Content indicator"},
};

QString meaning_label(const QString& code) {
    for (const auto& [key, label] : MEANINGS) {
        if (key == code) return label;
    }
    return QStringLiteral("Context review");
}

const std::vector<std::pair<QString, QString>> STATE_LABELS = {
    {"unreviewed", "Needs review"},
    {"expected", "Expected"},
    {"relevant", "Marked relevant"},
    {"dismissed", "Marked not relevant"},
};

// Missing fields lead to fallback labels instead of an error. The source is shared by reference so
// that its index and boundaries can serve many findings.
PassagePresentation present(const Json& finding, const PresentationContext& controller, const ExcerptSource& source) {
    PassagePresentation result;
    result.category = json_text(finding, "category");
    const CategoryHelp& help = category_help(result.category);
    result.category_name = help.name;
    result.icon = help.icon;
    const QString rating = json_text(excerpt_field(controller.ratings, result.category.toStdString()));
    result.declared = initial_upper(rating.isEmpty() ? QStringLiteral("none") : rating);

    const Json& verification = excerpt_field(finding, "verification");
    const Json& interpretation = excerpt_field(finding, "interpretation");
    std::optional<double> level = json_number(excerpt_field(verification, "intensity"));
    if (!level) level = json_number(excerpt_field(interpretation, "severity"));
    // The verification's flag wins even when it is false; the interpretation is asked only when
    // there is no boolean there.
    const Json& graphic_flag = excerpt_field(verification, "graphic").is_boolean() ? excerpt_field(verification, "graphic")
                                                                            : excerpt_field(interpretation, "graphic");
    static const QStringList LEVELS = {"Reference", "Mild", "Moderate", "Strong"};
    // Only whole levels from 0 to 3 are accepted: 2.5 or 4 gives "Not assessed". The range test
    // comes first so that the conversion to int cannot overflow.
    if (level && *level >= 0 && *level <= 3 && *level == double(int(*level))) {
        const int whole = int(*level);
        result.severity = whole == 3 && graphic_flag.is_boolean() && graphic_flag.get<bool>()
                              ? QStringLiteral("Strong / Graphic")
                              : LEVELS[whole];
    } else {
        result.severity = QStringLiteral("Not assessed");
    }

    const QString state = status(finding, controller.statuses);
    for (const auto& [key, label] : STATE_LABELS) {
        if (key == state) result.state = label;
    }
    // Runs after the table lookup because it replaces the "Needs review" label found there.
    if (state == u"unreviewed" && !needs_review_with_status(finding, state))
        result.state = QStringLiteral("Within declaration");

    QStringList codes;
    const Json& reason_codes = excerpt_field(verification, "reasons");
    if (reason_codes.is_array()) {
        for (const Json& code : reason_codes) codes << json_text(code);
    }
    result.mismatch = codes.contains(QStringLiteral("stronger_than_declaration"));

    QStringList reasons;
    QString explanation = json_text(verification, "explanation");
    if (explanation.isEmpty()) explanation = json_text(interpretation, "reason");
    if (!explanation.isEmpty()) reasons << one_full_stop(explanation);
    // Reasons follow the order of the codes, and a code not listed here adds nothing.
    for (const QString& code : codes) {
        if (code == u"stronger_than_declaration")
            reasons << QStringLiteral("May be stronger than your \u201C%1\u201D declaration.").arg(result.declared);
        else if (code == u"genre_contextual_reference")
            reasons << QStringLiteral("This reference may be expected for the selected genre.");
        else if (code == u"audience_sensitivity")
            reasons << QStringLiteral("Deserves a closer look for your intended audience.");
        else if (code == u"unusual_density")
            reasons << QStringLiteral("References occur more often than expected for this book.");
        else if (code == u"high_sensitivity")
            reasons << QStringLiteral(
                "The topic deserves careful review; sensitivity alone does not establish graphic detail.");
    }
    if (reasons.isEmpty())
        reasons << QStringLiteral(
            "A lexicon phrase prompted a context check. Review the passage alongside your declaration.");
    // Duplicates go first so that a repeat does not use up one of the three places. The
    // explanation was added at the front and therefore survives the cut.
    reasons.removeDuplicates();
    result.reasons = reasons.mid(0, 3);

    const Json& diagnostic = excerpt_field(controller.diagnostics, result.category.toStdString());
    const QString comparison = json_text(diagnostic, "comparison");
    // Any other comparison, including a missing one, ends as "Review recommended".
    result.category_status = comparison == u"POSSIBLE MISMATCH" ? QStringLiteral("Possible mismatch")
                             : comparison == u"CONSISTENT"      ? QStringLiteral("Mostly consistent")
                                                                : QStringLiteral("Review recommended");

    const QString section = json_text(finding, "section");
    result.location = section.isEmpty() ? QStringLiteral("Manuscript") : section;
    result.meaning = meaning_label(json_text(interpretation, "meaning"));
    result.excerpt = excerpt(finding, source);
    result.can_expect = can_expect(finding);
    return result;
}

PassagePresentation present(const Json& finding, const PresentationContext& controller, const QString& source) {
    // Indexes the whole text for this one finding; callers with several should build one
    // ExcerptSource and use the other overload.
    return present(finding, controller, ExcerptSource(source));
}

OrderedJson PassagePresentation::to_json() const {
    // Starting from an explicit array gives [] rather than null when there are no reasons.
    OrderedJson list = OrderedJson::array();
    for (const QString& reason : reasons) list.push_back(reason.toStdString());
    return OrderedJson{{"category", category.toStdString()},
                       {"category_name", category_name.toStdString()},
                       {"icon", icon.toStdString()},
                       {"declared", declared.toStdString()},
                       {"category_status", category_status.toStdString()},
                       {"location", location.toStdString()},
                       {"severity", severity.toStdString()},
                       {"state", state.toStdString()},
                       {"meaning", meaning.toStdString()},
                       {"mismatch", mismatch},
                       {"reasons", list},
                       {"excerpt", excerpt.to_json()},
                       {"can_expect", can_expect}};
}

}  // namespace evrelle::content_checks
