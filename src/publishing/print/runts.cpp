/*
 * Replaces a prose paragraph whose last line is too short with a differently broken or spaced
 * layout. `correct` takes the shaped layout, lets `eligible` and `is_runt` decide whether it needs
 * work, then asks the caller's `make_layout` for one variant at a time. `Trial` holds each variant
 * against the original, and the first that passes is returned, so the order of attempts is also
 * the order of preference. If none passes, the original layout comes back unchanged. The
 * thresholds and attempt limits come from `RuntPolicy`.
 */
#include "publishing/print/runts.h"

#include "common/text.h"
#include "publishing/print/values.h"

#include <QRegularExpression>
#include <QTextLine>
#include <algorithm>
#include <vector>

namespace evrelle::publishing {

const QStringList PROSE{QStringLiteral("BodyParagraph"), QStringLiteral("ChapterOpeningParagraph"),
                        QStringLiteral("SectionOpeningParagraph")};

namespace {

using print_values::SOFT_HYPHEN;

// Share of the line's width that its text takes up: 90 units of text in a 360-unit line give 0.25.
// A line without width counts as empty, which avoids dividing by zero.
double line_fill(const QTextLine& line) {
    return line.width() > 0 ? line.naturalTextWidth() / line.width() : 0;
}

// A space the shaper may break at; no-break spaces hold words together.
bool breaking_space(QChar c) {
    return c.isSpace() && c != QChar(0x00A0) && c != QChar(0x202F) && c != QChar(0x2007);
}

// Counts runs of whitespace, not characters, so "a  b c" has two gaps. Trimming first keeps the
// space at a line's end from counting as a gap that could stretch.
int space_gaps(const QString& text) {
    const QString trimmed = text.trimmed();
    int count = 0;
    for (qsizetype i = 0; i < trimmed.size(); ++i)
        if (trimmed[i].isSpace() && (i == 0 || !trimmed[i - 1].isSpace())) ++count;
    return count;
}

// Qt reports a pixel size of -1 for a font set in points, so the point size is converted at 96
// dpi: 12 points give 16 pixels.
double font_pixels(const QFont& font) {
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96 / 72;
}

// Judges variants against the original paragraph. It keeps a reference to that layout, which must
// therefore outlive it.
struct Trial {
    const QTextLayout& original;
    double old_fill;
    const RuntPolicy& policy;

    // The tests the output alone decides.
    bool output_passes(const QTextLayout& output) const {
        // A variant may keep the line count or save one line, but never add one. Its last line
        // must also gain at least `minimum_gain` in fill, so merely ceasing to be a runt is not
        // enough.
        const int before = original.lineCount();
        const int lines = output.lineCount();
        if (lines < 1 || (lines != before && lines != before - 1)) return false;
        if (is_runt(output, policy)) return false;
        return line_fill(output.lineAt(lines - 1)) >= old_fill + policy.minimum_gain;
    }

    // Checks the lines above the last, using widths from `measured`. Those widths only apply if
    // both layouts break at the same characters, so any difference in line count or line range
    // rejects the variant.
    bool acceptable(const QTextLayout& output, const QTextLayout& measured) const {
        const int lines = output.lineCount();
        if (measured.lineCount() != lines) return false;
        const bool justified = (output.textOption().alignment() & Qt::AlignJustify) == Qt::AlignJustify;
        const double stretch_limit = policy.maximum_word_expansion_em * font_pixels(measured.font());
        for (int i = 0; i < lines; ++i) {
            const QTextLine out = output.lineAt(i);
            const QTextLine measure = measured.lineAt(i);
            if (out.textStart() != measure.textStart() || out.textLength() != measure.textLength()) return false;
            if (measure.naturalTextWidth() > measure.width() + 0.01) return false;
            if (i == lines - 1) continue;
            const QTextLine old = original.lineAt(i);
            const bool changed = old.textStart() != out.textStart() || old.textLength() != out.textLength();
            // Lines that kept their breaks are passed over, except the one just above the last,
            // which has to meet the fill and stretch limits either way.
            if (!changed && i != lines - 2) continue;
            if (line_fill(measure) < policy.minimum_previous_fill) return false;
            if (justified) {
                // The free width is shared among the gaps: a 400-pixel line with 380 pixels of
                // text and 8 gaps stretches each by 2.5 pixels. With a limit of 0.2 em at 16
                // pixels, 3.2 would be allowed. A line without gaps counts as having one.
                const double stretch = (measure.width() - measure.naturalTextWidth()) /
                                       std::max(1, space_gaps(line_text(measured, i)));
                if (stretch > stretch_limit) return false;
            }
        }
        return true;
    }
};

}  // namespace

QString line_text(const QTextLayout& layout, int index) {
    const QTextLine line = layout.lineAt(index);
    return layout.text().mid(line.textStart(), line.textLength());
}

QStringList words(const QString& text) {
    static const QRegularExpression word(QStringLiteral("\\w+(?:['\u2019\\-]\\w+)*"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    // Soft hyphens are removed first, as they would otherwise split one word into two matches.
    // Apostrophes and hyphens inside a word keep it whole, so "well-known" is one word, while bare
    // punctuation yields none.
    QString plain = text;
    plain.remove(QChar(SOFT_HYPHEN));
    QStringList result;
    for (auto it = word.globalMatch(plain); it.hasNext();) result << it.next().captured();
    return result;
}

bool is_runt(const QTextLayout& layout, const RuntPolicy& policy) {
    const int lines = layout.lineCount();
    if (lines < policy.minimum_lines) return false;
    const double last_fill = line_fill(layout.lineAt(lines - 1));
    const QStringList last_words = words(line_text(layout, lines - 1));
    // Short paragraphs have their own ratio. It is the general test, reached also by one-word and
    // short two-word endings that were wide enough to pass their own tests below.
    const double narrow = lines <= policy.short_paragraph_lines ? policy.short_paragraph_ratio : policy.narrow_ratio;
    if (last_words.isEmpty()) return false;
    if (last_words.size() == 1 && last_fill < policy.one_word_ratio) return true;
    if (last_words.size() == 2 && code_point_count(last_words[0]) + code_point_count(last_words[1]) <= policy.short_pair_letters &&
        last_fill < policy.two_word_ratio)
        return true;
    return last_fill < narrow;
}

bool eligible(const Element& element, const QTextLayout& layout, const RuntPolicy& policy) {
    if (!PROSE.contains(element.kind) || element.listing || element.reference_entry) return false;
    // A paragraph without its own alignment goes on; a value that is not a number, or not one of
    // the three listed, leaves it as it is.
    const Json& alignment = json_member(element.heading_format, "alignment", null_json());
    if (!alignment.is_null()) {
        const std::optional<double> value = json_number(alignment);
        if (!value || (*value != 0 && *value != 1 && *value != 8)) return false;
    }
    // Leading whitespace is skipped, but a tab or line break anywhere after it, even at the end,
    // rules the paragraph out.
    qsizetype start = 0;
    while (start < element.text.size() && element.text[start].isSpace()) ++start;
    for (qsizetype i = start; i < element.text.size(); ++i) {
        const char16_t c = element.text[i].unicode();
        if (c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029 || c == u'\t') return false;
    }
    if (words(element.text).size() < policy.minimum_words) return false;
    return is_runt(layout, policy);
}

std::unique_ptr<QTextLayout> correct(const Element& element, std::unique_ptr<QTextLayout> layout,
                                     const MakeLayout& make_layout, bool hyphenation, const RuntPolicy& policy,
                                     RuntCounts* counts) {
    if (!layout || !eligible(element, *layout, policy)) return layout;
    const int lines = layout->lineCount();
    const Trial trial{*layout, line_fill(layout->lineAt(lines - 1)), policy};
    // Runs one variant through both checks, cheapest first: `measure` is called only once the
    // output has passed alone. A candidate offering neither `measure` nor `measured` is measured
    // on its output, while a `measure` that returns nothing rejects it.
    const auto attempt = [&](const ForcedBreak& forced, double adjustment) -> std::unique_ptr<QTextLayout> {
        if (counts) ++counts->trials;
        Candidate candidate = make_layout(forced, adjustment);
        if (!candidate.output || !trial.output_passes(*candidate.output)) return nullptr;
        if (!candidate.measured && candidate.measure) candidate.measured = candidate.measure();
        const QTextLayout* measured =
            (candidate.measure || candidate.measured) ? candidate.measured.get() : candidate.output.get();
        if (!measured || !trial.acceptable(*candidate.output, *measured)) return nullptr;
        if (counts) ++counts->accepted;
        return std::move(candidate.output);
    };
    const QString text = layout->text();

    int wraps = 0;
    // Works upwards from the line above the last. With 6 lines and `max_reflow_lines` of 2, it
    // tries index 4, then 3. `wraps` is shared by all these lines, so the attempts on lower lines
    // use up the budget first.
    const int last_tried = std::max(0, lines - 1 - policy.max_reflow_lines);
    for (int index = lines - 2; index >= last_tried && index >= 0 && wraps < policy.max_wrap_attempts; --index) {
        const QTextLine line = layout->lineAt(index);
        std::vector<int> starts;
        for (int p = line.textStart() + 1; p < line.textStart() + line.textLength(); ++p)
            if (!breaking_space(text[p]) && breaking_space(text[p - 1])) starts.push_back(p);
        const size_t keep = std::min(starts.size(), size_t(std::max(0, policy.max_tail_words)));
        for (size_t k = 0; k < keep && wraps < policy.max_wrap_attempts; ++k) {
            // Takes word starts from the line's end backwards, so the fewest words move down
            // first. The break is given relative to the line: a line starting at 120 whose last
            // word starts at 171 yields 51.
            const int point = starts[starts.size() - 1 - k];
            ++wraps;
            if (auto output = attempt(std::pair{index, point - line.textStart()}, 0)) return output;
        }
    }

    if (hyphenation) {
        // Only the line above the last is tried here, again from its end. The offset lies just
        // past the soft hyphen, which so stays on the upper line: one at position 8 gives 9.
        const QString tail = line_text(*layout, lines - 2);
        std::vector<int> after;
        for (qsizetype i = 0; i < tail.size(); ++i)
            if (tail[i] == QChar(SOFT_HYPHEN)) after.push_back(int(i) + 1);
        const size_t keep = std::min(after.size(), size_t(std::max(0, policy.max_hyphen_attempts)));
        for (size_t k = 0; k < keep; ++k)
            if (auto output = attempt(std::pair{lines - 2, after[after.size() - 1 - k]}, 0)) return output;
    }

    // Last resort: no forced break, only the policy's word spacing adjustments in their listed
    // order.
    for (double adjustment : policy.word_spacing_em)
        if (auto output = attempt(std::nullopt, adjustment)) return output;
    return layout;
}

}  // namespace evrelle::publishing
