#pragma once

#include "common/json.h"

#include <QSet>
#include <QString>
#include <optional>
#include <vector>

namespace evrelle::aids {

// The offline English writing-observation engine: plain data in, plain data out, no state
// between calls, so it runs on any thread. It only reports; the display policy decides what the
// author sees.

// The nine observation layers, in paint order.
inline constexpr const char* LAYER_NAMES[] = {"paragraphs", "rhythm",   "openings",    "repetition", "adverbs",
                                              "filters",    "beverbs",  "progressive", "passive"};
QSet<QString> all_layers();

// One paragraph of the text to analyse. `start` is the document position (UTF-16) of the first
// character of `text`; `body` is false for headings, list items and breaks; `truncated` marks a
// clipped paragraph whose first and last sentences may be partial.
struct ParagraphSample {
    int start = 0;
    QString text;
    bool body = true;
    QString kind = QStringLiteral("paragraph");
    bool truncated = false;
};

// One observation. Positions are document positions in UTF-16 code units, `end` exclusive.
struct AnalysisHit {
    QString layer;
    QString rule;
    int start = 0;
    int end = 0;
    QString label;
    QString confidence;
    QString word;  // the token, or empty when the rule names no word
    QString explanation;
    QString guidance;
    bool in_dialogue = false;
    bool allow_word = false;

    OrderedJson to_json() const;
    friend bool operator==(const AnalysisHit&, const AnalysisHit&) = default;
};

struct Thresholds {
    int repetition_window = 80;
    int repetition_min = 3;
    int rhythm_window = 5;
    int short_max = 9;
    int medium_max = 24;
    int long_max = 39;
    int similar_spread = 4;
    int long_paragraph_words = 150;
    int long_paragraph_sentences = 10;
    int opening_window = 5;
    int opening_min = 3;
};
inline constexpr Thresholds DEFAULTS{};

// Words are matches of the one word pattern of every word count (model::WORD). A word's token is
// its text without soft hyphens, fully case-folded; every list lookup and comparison uses tokens.
QString token_of(const QString& word);

// The length of a text in UTF-16 code units.
inline int u16(const QString& text) { return int(text.size()); }

// A sentence of a paragraph: code-point offsets, `end` exclusive, and its number of words.
struct SentenceSpan {
    int start = 0;
    int end = 0;
    int words = 0;
    friend bool operator==(const SentenceSpan&, const SentenceSpan&) = default;
};
std::vector<SentenceSpan> sentences(const QString& text);

// The quoted ranges of a paragraph as code-point [start, end) pairs, sorted by start.
std::vector<std::pair<int, int>> dialogue_ranges(const QString& text);

QString sentence_category(int count, const Thresholds& config = DEFAULTS);

bool likely_adverb(const QString& word);

struct AdverbObservation {
    QString rule;
    QString confidence;
    QString title;
    QString explanation;
    QString guidance;
};
std::optional<AdverbObservation> adverb_observation(const QString& word);

// The passive layer's participle test. With `tokens`, an adjective shaped like a participle counts
// only when "by" is among the three tokens after `index`, before `limit`.
bool looks_like_past_participle(const QString& token, const std::vector<QString>* tokens = nullptr, int index = 0,
                                int limit = -1);

std::vector<AnalysisHit> analyze(const std::vector<ParagraphSample>& paragraphs, const QSet<QString>& enabled,
                                 const Thresholds& config = DEFAULTS);

// Whole-manuscript writing statistics.
struct Statistics {
    long long words = 0;
    long long characters = 0;
    long long paragraphs = 0;
    long long sentences = 0;
    double average_sentence = 0;
    long long shortest = 0;
    long long longest = 0;
    double average_paragraph = 0;
    std::vector<std::pair<QString, long long>> sentence_categories;  // in the order Short, Medium, Long, Very Long
    std::vector<std::pair<QString, long long>> frequency;
    std::vector<std::pair<QString, std::vector<std::pair<int, int>>>> occurrences;  // in order of first occurrence
    std::vector<std::pair<QString, long long>> dialogue;

    OrderedJson to_json() const;
};
Statistics statistics(const std::vector<ParagraphSample>& paragraphs);

}  // namespace evrelle::aids
