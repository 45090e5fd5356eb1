#pragma once
// Runt correction: a prose paragraph whose last line holds a word or two, or very little of the
// line, is tried in a few alternative shapings. Text, formats and offsets never change: a forced
// break is a line told how many code units to take.
#include "publishing/book.h"

#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace evrelle::publishing {

struct RuntPolicy {
    int minimum_words = 6;
    int minimum_lines = 2;
    double one_word_ratio = 0.35;
    double two_word_ratio = 0.3;
    int short_pair_letters = 14;
    double narrow_ratio = 0.3;
    double short_paragraph_ratio = 0.25;
    int short_paragraph_lines = 2;
    double minimum_previous_fill = 0.72;
    double maximum_word_expansion_em = 0.6;
    double minimum_gain = 0.05;
    int max_wrap_attempts = 12;
    int max_reflow_lines = 3;
    int max_tail_words = 4;
    int max_hyphen_attempts = 3;
    std::array<double, 4> word_spacing_em{-0.005, -0.01, 0.005, 0.01};
};
inline constexpr RuntPolicy DEFAULT_POLICY{};

extern const QStringList PROSE;

// (line index, UTF-16 code units that line takes)
using ForcedBreak = std::optional<std::pair<int, int>>;
// The output in the paragraph's alignment and the same shaped left-aligned for measuring. The
// measurement may instead be shaped on demand by `measure`: most candidates fail on the output
// alone, and then it is never made. With neither, the output is its own measurement: Qt breaks
// lines and takes natural widths before any justification, so a left-aligned shaping of the
// same text, formats and widths has the same lines and widths and need not be made.
struct Candidate {
    std::unique_ptr<QTextLayout> output;
    std::unique_ptr<QTextLayout> measured;
    std::function<std::unique_ptr<QTextLayout>()> measure;
};
using MakeLayout = std::function<Candidate(const ForcedBreak& forced, double adjustment)>;

QString line_text(const QTextLayout& layout, int index);
QStringList words(const QString& text);
bool is_runt(const QTextLayout& layout, const RuntPolicy& policy = DEFAULT_POLICY);
bool eligible(const Element& element, const QTextLayout& layout, const RuntPolicy& policy = DEFAULT_POLICY);

// Trials made and candidates accepted, for those who measure the cost.
struct RuntCounts {
    int trials = 0;
    int accepted = 0;
};

// The layout to use: an accepted candidate, or `layout` itself. Rejected candidates are freed at once.
std::unique_ptr<QTextLayout> correct(const Element& element, std::unique_ptr<QTextLayout> layout,
                                     const MakeLayout& make_layout, bool hyphenation = false,
                                     const RuntPolicy& policy = DEFAULT_POLICY, RuntCounts* counts = nullptr);

}  // namespace evrelle::publishing
