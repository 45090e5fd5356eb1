// The nine observation layers over paragraph samples.
#include "aids/engine/analysis.h"

#include "aids/engine/paragraph_text.h"
#include "aids/engine/word_lists.h"
#include "common/text.h"

#include <deque>
#include <memory>
#include <map>
#include <set>

namespace evrelle::aids {

using detail::ParagraphText;
using detail::Word;

namespace {

const QString DOT = QStringLiteral(" \u00b7 ");

// The members point at string literals with static lifetime, so copying a RuleText is cheap and
// nothing needs freeing. The bytes are UTF-8 because of the curly quotes, which is why readers
// decode them with fromUtf8.
struct RuleText {
    const char* explanation;
    const char* guidance;
};

// Keys are the rule ids that make_hit and adverb_observation look up with at(), which throws
// std::out_of_range for an id missing here. A new rule therefore needs an entry before any layer
// can report it. The map is built once, on first use, and the language makes that initialisation
// thread-safe, which suits an engine that may run on any thread.
const std::map<QString, RuleText>& RULE_TEXTS() {
    static const std::map<QString, RuleText> texts{
        {QStringLiteral("manner_adverb"),
         {"This -ly adverb describes how an action, description, or statement is carried out.",
          "Consider whether a more specific verb or image could carry the meaning. Keep it when the rhythm or nuance "
          "earns its place."}},
        {QStringLiteral("general_adverb"),
         {"This is an adverb, but it is usually not the kind of manner adverb that benefits from automatic style "
          "warnings.",
          "Shown only in Thorough sensitivity so you can inspect it without making normal prose noisy."}},
        {QStringLiteral("narrative_filter"),
         {"This perception or thought verb may place the reader one step behind the viewpoint character\u2019s "
          "immediate experience.",
          "Check whether the sentence is stronger when the perceived action or sensation is stated directly. Keep "
          "the filter when distance, uncertainty, or voice calls for it."}},
        {QStringLiteral("be_verb"),
         {"This is a form of the verb \u2018to be.\u2019 Be verbs are normal English; this tool simply makes them "
          "visible for authors who want to inspect sentence energy.",
          "Change it only when a more specific construction improves clarity or force."}},
        {QStringLiteral("past_progressive"),
         {"This phrase uses was/were with an -ing verb, a past-progressive construction.",
          "Progressive tense is useful for ongoing action. Review it only if a simpler past-tense verb would be "
          "sharper."}},
        {QStringLiteral("passive_voice"),
         {"A form of \u2018to be\u2019 is followed by a likely past participle, which can signal passive voice.",
          "Passive voice is not automatically wrong. Review whether the actor should be clearer or the sentence would "
          "be stronger in active voice."}},
        {QStringLiteral("long_paragraph"),
         {"This paragraph crosses the current Author Tools length threshold.",
          "Long paragraphs can be effective. Review whether a paragraph break would improve pacing, emphasis, or "
          "readability."}},
        {QStringLiteral("repeated_opening"),
         {"Several nearby sentences begin with the same word, which can create a noticeable structural pattern.",
          "Keep the pattern when it is intentional; otherwise vary one or two openings rather than mechanically "
          "changing every sentence."}},
        {QStringLiteral("repeated_word"),
         {"This content word repeats several times within a short span.",
          "Repeated words can create emphasis or rhythm. Review whether each repetition is intentional or whether "
          "one instance can be varied or removed."}},
        {QStringLiteral("sentence_rhythm"),
         {"Several consecutive sentences share a similar length pattern, which can make the prose cadence feel "
          "uniform.",
          "Read the passage aloud. Keep the pattern when it serves tension or voice; otherwise vary sentence shape or "
          "length."}},
    };
    return texts;
}

// Fills in what depends on the rule alone. Start and end stay 0, word stays empty and both flags
// stay false until the caller sets them, so a hit must not be stored before its range has been
// filled in.
AnalysisHit make_hit(const QString& layer, const QString& rule, const QString& confidence, const QString& label) {
    AnalysisHit hit;
    hit.layer = layer;
    hit.rule = rule;
    hit.confidence = confidence;
    hit.label = label;
    const RuleText& text = RULE_TEXTS().at(rule);
    hit.explanation = QString::fromUtf8(text.explanation);
    hit.guidance = QString::fromUtf8(text.guidance);
    return hit;
}

// These verbs can join a subject to its state instead of reporting a perception, so word_rules
// lets them pass when the next token is one of FILTER_COPULAR_COMPLEMENTS.
const QSet<QString>& LINKING_FILTERS() {
    static const QSet<QString> words{"feel", "felt", "feels", "seem", "seems", "seemed", "appear", "appears", "appeared"};
    return words;
}
// A subset of the linking filters with a second excuse: they also pass before one of
// APPEAR_LOCATION_WORDS, where something comes into view at a place.
const QSet<QString>& APPEAR_FORMS() {
    static const QSet<QString> words{"appear", "appears", "appeared"};
    return words;
}

// A body paragraph taken apart, with what the word rules need.
struct Sample {
    // Not owned: the paragraph must outlive the Sample. In analyze it belongs to the caller's
    // vector, which stays unchanged for the whole call.
    const ParagraphSample* source = nullptr;
    ParagraphText text;
    std::vector<bool> dialogue;              // by code point
    std::vector<std::pair<int, int>> sentence;  // by word: [first, last) word indexes of its sentence

    explicit Sample(const ParagraphSample& sample) : source(&sample), text(sample.text) {
        // One flag more than there are code points, so the offset just past the last character can
        // be looked up as well.
        dialogue.assign(std::size_t(text.size()) + 1, false);
        for (const auto& [from, to] : dialogue_ranges(sample.text))
            for (int i = from; i < to; ++i) dialogue[std::size_t(i)] = true;
        const int count = int(text.words.size());
        // A word that no sentence span covers keeps this default and treats the whole paragraph as
        // its sentence.
        sentence.assign(std::size_t(count), {0, count});
        std::size_t w = 0;
        // Words and spans are both in text order, so one forward walk pairs them. With words at
        // [0,3), [4,7), [9,12) and spans [0,8), [9,13), the first two words get {0,2} and the
        // third gets {2,3}. A word belongs to the span in which it starts, even if it runs past
        // that span's end.
        for (const SentenceSpan& span : text.spans) {
            while (w < text.words.size() && text.words[w].end <= span.start) ++w;
            std::size_t last = w;
            while (last < text.words.size() && text.words[last].start < span.end) ++last;
            for (std::size_t k = w; k < last; ++k) sentence[k] = {int(w), int(last)};
            w = last;
        }
    }

    // Turns a code-point offset in the paragraph into a UTF-16 document position. In a paragraph
    // starting at 100 that opens with an emoji outside the basic plane and a space, the next word
    // has offset 2 but position 103, since the emoji takes two units. The offset may equal the
    // text's size, as exclusive ends do.
    int position(int offset) const { return source->start + text.u16[std::size_t(offset)]; }
    const QString& token(int word) const { return text.words[std::size_t(word)].token; }
    const Word& word(int index) const { return text.words[std::size_t(index)]; }
};

// Skips light words after an auxiliary: the first word of the sentence after `index` that is
// neither a verb modifier nor a likely adverb, or `limit`.
int skip_light_words(const Sample& sample, int index, int limit) {
    // In "was quickly taken" the search from "was" passes "quickly" as a likely adverb and stops
    // at "taken". A result equal to `limit` means that only light words were left, so callers must
    // compare before using it as an index.
    int j = index + 1;
    while (j < limit && (VERB_MODIFIERS().contains(sample.token(j)) || likely_adverb(sample.token(j)))) ++j;
    return j;
}

// Applies the five single-paragraph word layers in one pass and appends their hits in word order.
// The layers are independent, so one word may produce several hits, for instance a be-verb hit and
// the start of a passive one.
void word_rules(const Sample& sample, const QSet<QString>& enabled, std::vector<AnalysisHit>& hits) {
    const bool adverbs = enabled.contains(QStringLiteral("adverbs"));
    const bool filters = enabled.contains(QStringLiteral("filters"));
    const bool beverbs = enabled.contains(QStringLiteral("beverbs"));
    const bool progressive = enabled.contains(QStringLiteral("progressive"));
    const bool passive = enabled.contains(QStringLiteral("passive"));
    std::vector<QString> tokens;
    // The participle test looks ahead in a plain vector of tokens, so the copy is made only when
    // the passive layer will use it.
    if (passive) {
        tokens.reserve(sample.text.words.size());
        for (const Word& word : sample.text.words) tokens.push_back(word.token);
    }
    const int count = int(sample.text.words.size());
    for (int i = 0; i < count; ++i) {
        const Word& word = sample.word(i);
        const QString& token = word.token;
        // The bounds of the word's own sentence keep the look at neighbouring words from reaching
        // across a full stop, where the grammar would not connect.
        const auto [low, high] = sample.sentence[std::size_t(i)];
        // The word's first character decides for the whole word.
        const bool quoted = sample.dialogue[std::size_t(word.start)];
        // Takes code-point offsets within the paragraph and converts them to document positions,
        // so every hit of this function leaves in the same units.
        auto cover = [&](AnalysisHit hit, int from, int to) {
            hit.start = sample.position(from);
            hit.end = sample.position(to);
            hits.push_back(std::move(hit));
        };

        if (adverbs) {
            if (const std::optional<AdverbObservation> adverb = adverb_observation(token)) {
                AnalysisHit hit = make_hit(QStringLiteral("adverbs"), adverb->rule, adverb->confidence,
                                           adverb->title + DOT + word.text);
                // The token, not the written form, is stored as the word, so one allowance covers
                // every capitalisation. Setting allow_word is what lets AuthorPolicy::allow_word
                // accept the hit.
                hit.word = token;
                hit.in_dialogue = quoted;
                hit.allow_word = true;
                cover(std::move(hit), word.start, word.end);
            }
        }
        if (filters && FILTER_WORDS().contains(token)) {
            // A neighbour outside the sentence becomes a null text. A "to" that ends the previous
            // sentence therefore does not excuse the first word of this one.
            const QString before = i - 1 >= low ? sample.token(i - 1) : QString();
            const QString after = i + 1 < high ? sample.token(i + 1) : QString();
            // Characters may speak in filter words, so quoted words are dropped here and not left
            // to the display policy. A filter hit consequently never has in_dialogue set.
            const bool excused = quoted ||
                                 (INFINITIVE_SENSE_WORDS().contains(token) && before == QLatin1String("to")) ||
                                 (LINKING_FILTERS().contains(token) && FILTER_COPULAR_COMPLEMENTS().contains(after)) ||
                                 (APPEAR_FORMS().contains(token) && APPEAR_LOCATION_WORDS().contains(after));
            if (!excused) {
                AnalysisHit hit = make_hit(QStringLiteral("filters"), QStringLiteral("narrative_filter"),
                                           QStringLiteral("likely"),
                                           QStringLiteral("Possible narrative filter") + DOT + word.text);
                hit.word = token;
                hit.allow_word = true;
                cover(std::move(hit), word.start, word.end);
            }
        }

        // Holds the plain form of be for this word, or stays empty. A negated form is replaced by
        // the one its map gives, so the auxiliary test below needs no negated entries.
        QString positive;
        if (BE_FORMS().contains(token)) positive = token;
        else if (const auto negated = NEGATED_BE_FORMS().find(token); negated != NEGATED_BE_FORMS().end())
            positive = *negated;
        // What follows needs a form of be at this word. A rule that does not must go above this
        // line, or it would be skipped for nearly all words.
        if (positive.isEmpty()) continue;

        if (beverbs) {
            // allow_word stays false, so the policy refuses to put a be verb on the allowed list,
            // although the hit names its word.
            AnalysisHit hit = make_hit(QStringLiteral("beverbs"), QStringLiteral("be_verb"), QStringLiteral("strong"),
                                       QStringLiteral("Be verb") + DOT + word.text);
            hit.word = token;
            hit.in_dialogue = quoted;
            cover(std::move(hit), word.start, word.end);
        }
        // The progressive and passive layers share this candidate: the first weighty word after
        // the auxiliary. It equals `high` when the sentence ends first, which both tests below
        // check before reading the token.
        const int next = skip_light_words(sample, i, high);
        if (progressive && PAST_PROGRESSIVE_AUX().contains(positive) && next < high) {
            const QString& verb = sample.token(next);
            // The length test asks for five code points or more, so "king" and "ring" fail while
            // "going" passes. Longer nouns and the like have to be listed in ING_NON_VERBS.
            bool ing = code_point_count(verb) > 4 && verb.endsWith(QLatin1String("ing")) &&
                       !ING_NON_VERBS().contains(verb);
            // "boring" is a verb only with an object: "was boring them", never "was boring".
            if (ing && COMMON_ING_ADJECTIVES().contains(verb))
                ing = next + 1 < high && (OBJECT_PRONOUNS().contains(sample.token(next + 1)) ||
                                          OBJECT_DETERMINERS().contains(sample.token(next + 1)));
            if (ing) {
                // The hit names no word, because it describes a construction. Its range runs from
                // the auxiliary to the -ing word and includes the light words skipped between
                // them.
                AnalysisHit hit = make_hit(QStringLiteral("progressive"), QStringLiteral("past_progressive"),
                                           QStringLiteral("strong"), QStringLiteral("Was/were + -ing construction"));
                hit.in_dialogue = quoted;
                cover(std::move(hit), word.start, sample.word(next).end);
            }
        }
        // Testing `passive` first also protects the indexing, since tokens is empty when the layer
        // is off. Passing `high` keeps the search for "by" inside the sentence.
        if (passive && next < high && looks_like_past_participle(tokens[std::size_t(next)], &tokens, next, high)) {
            // Widens the hit to the left over at most three auxiliaries. With "could" and "have"
            // in the lists, "It could have been taken" is matched at "been" (3), moves to 2 and
            // then 1, and stops at "it", so the hit covers "could have been taken".
            int first = i;
            while (first > 0 && i - first < 3) {
                const QString& before = sample.token(first - 1);
                if (!BE_FORMS().contains(before) && !HAVE_FORMS().contains(before) &&
                    !MODAL_AUXILIARIES().contains(before))
                    break;
                --first;
            }
            AnalysisHit hit = make_hit(QStringLiteral("passive"), QStringLiteral("passive_voice"),
                                       QStringLiteral("likely"), QStringLiteral("Possible passive voice"));
            // The flag comes from the widened start, not from the be form, so that it agrees with
            // where the hit begins.
            hit.in_dialogue = sample.dialogue[std::size_t(sample.word(first).start)];
            cover(std::move(hit), sample.word(first).start, sample.word(next).end);
        }
    }
}

// Entries of the running sequences; an entry without a sample is a break.
struct Opening {
    // A default-made entry has sample -1, so pushing {} is how analyze writes a break. Other
    // entries hold an index into its samples, and those samples are never null.
    int sample = -1;
    int word = 0;
};
// The span is copied in, with its code-point offsets and word count, so the rhythm layer needs the
// sample only to convert positions.
struct Sentence {
    int sample = -1;
    SentenceSpan span;
};
struct StreamWord {
    int sample = -1;
    int word = 0;
};

}  // namespace

// Start and end remain UTF-16 document positions. An empty word is still written, as an empty
// text, so each object has the same keys.
OrderedJson AnalysisHit::to_json() const {
    OrderedJson json = OrderedJson::object();
    json["layer"] = to_std(layer);
    json["rule"] = to_std(rule);
    json["start"] = start;
    json["end"] = end;
    json["label"] = to_std(label);
    json["confidence"] = to_std(confidence);
    json["word"] = to_std(word);
    json["explanation"] = to_std(explanation);
    json["guidance"] = to_std(guidance);
    json["in_dialogue"] = in_dialogue;
    json["allow_word"] = allow_word;
    return json;
}

// Accepts raw words as well as tokens, since it folds its argument itself. More than three code
// points are required, which rules out "fly"; longer words with the same ending, such as "family",
// depend on the NON_ADVERBS list.
bool likely_adverb(const QString& word) {
    const QString token = token_of(word);
    return code_point_count(token) > 3 && token.endsWith(QLatin1String("ly")) && !NON_ADVERBS().contains(token);
}

// A general adverb gets the confidence "possible", which ranks 0 in the display policy and so
// appears only at thorough sensitivity. A manner adverb is "strong" and passes at each level.
std::optional<AdverbObservation> adverb_observation(const QString& word) {
    if (!likely_adverb(word)) return std::nullopt;
    const bool general = ADVERB_FINDER_EXCLUSIONS().contains(token_of(word));
    const QString rule = general ? QStringLiteral("general_adverb") : QStringLiteral("manner_adverb");
    const RuleText& text = RULE_TEXTS().at(rule);
    return AdverbObservation{rule, general ? QStringLiteral("possible") : QStringLiteral("strong"),
                             general ? QStringLiteral("General -ly adverb") : QStringLiteral("Manner/style adverb"),
                             QString::fromUtf8(text.explanation), QString::fromUtf8(text.guidance)};
}

// Expects a folded token and does not fold it itself. The irregular list is asked first because
// its words need not end in -ed. The length test then removes short words such as "red" and "bed".
bool looks_like_past_participle(const QString& token, const std::vector<QString>* tokens, int index, int limit) {
    if (IRREGULAR_PARTICIPLES().contains(token)) return true;
    if (code_point_count(token) <= 3 || !token.endsWith(QLatin1String("ed"))) return false;
    if (!COMMON_PARTICIPLE_ADJECTIVES().contains(token)) return true;
    // "tired by noon" is passive; "tired" alone is an adjective.
    if (!tokens) return false;
    // The end is exclusive, so index + 4 allows three tokens after the participle. With index 5
    // and limit 7 the minimum is 7 and only token 6 is read. A negative limit means the end of the
    // vector.
    const int end = std::min(index + 4, limit < 0 ? int(tokens->size()) : std::min(limit, int(tokens->size())));
    for (int k = index + 1; k < end; ++k)
        if ((*tokens)[std::size_t(k)] == QLatin1String("by")) return true;
    return false;
}

// Works in two stages. The paragraph loop runs the word and length rules and builds three running
// sequences; the openings, repetition and rhythm layers then slide windows over those sequences,
// which may reach from one body paragraph into the next. Hits come out in that order of work, not
// sorted by position, and a layer absent from `enabled` adds none.
std::vector<AnalysisHit> analyze(const std::vector<ParagraphSample>& paragraphs, const QSet<QString>& enabled,
                                 const Thresholds& config) {
    std::vector<AnalysisHit> hits;
    std::vector<std::unique_ptr<Sample>> samples;  // by index of `paragraphs`; null for non-body ones
    samples.resize(paragraphs.size());
    std::vector<Opening> openings;
    std::vector<Sentence> sentence_sequence;
    std::vector<StreamWord> stream;

    for (std::size_t index = 0; index < paragraphs.size(); ++index) {
        const ParagraphSample& paragraph = paragraphs[index];
        // A heading or other non-body paragraph becomes a break in all three sequences, so no
        // pattern is counted across it. Its sample stays null, which is fine because no entry
        // refers to it.
        if (!paragraph.body) {
            openings.push_back({});
            sentence_sequence.push_back({});
            stream.push_back({});
            continue;
        }
        samples[index] = std::make_unique<Sample>(paragraph);
        const Sample& sample = *samples[index];
        const int sample_index = int(index);
        word_rules(sample, enabled, hits);
        for (int w = 0; w < int(sample.text.words.size()); ++w) stream.push_back({sample_index, w});

        const int words = int(sample.text.words.size());
        const int spans = int(sample.text.spans.size());
        // Either limit is enough: with the defaults, 150 words in three sentences count as long,
        // and so do 40 words in ten sentences. A clipped paragraph is measured by its sample
        // alone, hence "at least" in its label.
        if (enabled.contains(QStringLiteral("paragraphs")) &&
            (words >= config.long_paragraph_words || spans >= config.long_paragraph_sentences)) {
            AnalysisHit hit = make_hit(
                QStringLiteral("paragraphs"), QStringLiteral("long_paragraph"), QStringLiteral("strong"),
                QStringLiteral("Long paragraph") + DOT + (paragraph.truncated ? QStringLiteral("at least ") : QString()) +
                    QString::number(words) + QStringLiteral(" words; ") + QString::number(spans) +
                    QStringLiteral(" sentences in this sample"));
            hit.start = sample.position(0);
            hit.end = sample.position(sample.text.size());
            hits.push_back(std::move(hit));
        }

        // The first and last sentence of a clipped paragraph may be partial: they take no part.
        auto from = sample.text.spans.begin();
        auto to = sample.text.spans.end();
        // Each step checks for an empty range first, so a clipped paragraph with a single sentence
        // contributes none. The breaks on both sides keep its inner sentences from being treated
        // as neighbours of those in the paragraphs around it. The word stream gets no such break.
        if (paragraph.truncated) {
            if (from != to) ++from;
            if (from != to) --to;
            openings.push_back({});
            sentence_sequence.push_back({});
        }
        // Finds the first word that starts inside each span. A span without words adds no opening
        // but still takes its place in the sentence sequence.
        std::size_t w = 0;
        for (auto span = from; span != to; ++span) {
            sentence_sequence.push_back({sample_index, *span});
            while (w < sample.text.words.size() && sample.text.words[w].start < span->start) ++w;
            if (w < sample.text.words.size() && sample.text.words[w].start < span->end)
                openings.push_back({sample_index, int(w)});
        }
        if (paragraph.truncated) {
            openings.push_back({});
            sentence_sequence.push_back({});
        }
    }

    // Completes a hit for the layers that work across paragraphs, from a sample index and a word
    // index. It leaves in_dialogue false, so muting a rule in dialogue has no effect on openings
    // or repetitions.
    auto word_hit = [&](AnalysisHit hit, int sample_index, int word) {
        const Sample& sample = *samples[std::size_t(sample_index)];
        const Word& found = sample.word(word);
        hit.start = sample.position(found.start);
        hit.end = sample.position(found.end);
        hit.word = found.token;
        hits.push_back(std::move(hit));
    };

    if (enabled.contains(QStringLiteral("openings"))) {
        // The %1 is left open here and filled with the token for each hit, so the numbers from the
        // configuration are put in only once.
        const QString label = QStringLiteral("Repeated sentence opening") + DOT + QStringLiteral("\u201c%1\u201d begins at least ") +
                              QString::number(config.opening_min) + QStringLiteral(" of ") +
                              QString::number(config.opening_window) + QStringLiteral(" nearby sentences");
        // The window slides one opening at a time, and overlapping windows find the same words
        // again: `marked` admits each word once and `order` keeps the sequence of discovery. With
        // the defaults, he, she, he, they, he marks all three "he"; one more "he" moves the window
        // on and adds only itself.
        std::deque<Opening> window;
        std::set<std::pair<int, int>> marked;
        std::vector<Opening> order;
        for (const Opening& opening : openings) {
            if (opening.sample < 0) {
                window.clear();
                continue;
            }
            window.push_back(opening);
            if (int(window.size()) > config.opening_window) window.pop_front();
            // With fewer openings than the minimum, no word can reach it. Windows that are not yet
            // full are still tested, so three equal openings right after a break count.
            if (int(window.size()) < config.opening_min) continue;
            QHash<QString, int> counts;
            for (const Opening& entry : window) ++counts[samples[std::size_t(entry.sample)]->token(entry.word)];
            for (const Opening& entry : window)
                if (counts.value(samples[std::size_t(entry.sample)]->token(entry.word)) >= config.opening_min &&
                    marked.insert({entry.sample, entry.word}).second)
                    order.push_back(entry);
        }
        for (const Opening& entry : order)
            word_hit(make_hit(QStringLiteral("openings"), QStringLiteral("repeated_opening"), QStringLiteral("strong"),
                              label.arg(samples[std::size_t(entry.sample)]->token(entry.word))),
                     entry.sample, entry.word);
    }

    if (enabled.contains(QStringLiteral("repetition"))) {
        const QString label = QStringLiteral("Repetition Radar") + DOT + QStringLiteral("\u201c%1\u201d occurs at least ") +
                              QString::number(config.repetition_min) + QStringLiteral(" times within ") +
                              QString::number(config.repetition_window) + QStringLiteral(" words");
        // One queue for each token, holding its recent occurrences with their running word
        // positions, oldest first. This avoids recounting a whole window at every word.
        QHash<QString, std::deque<std::pair<int, StreamWord>>> queues;
        std::set<std::pair<int, int>> marked;
        std::vector<StreamWord> order;
        int position = 0;
        for (const StreamWord& entry : stream) {
            if (entry.sample < 0) {
                queues.clear();
                continue;
            }
            // Counted before the stop words are filtered out, so distances include every word of
            // the text. The number is not reset at a break, which does no harm because the queues
            // are emptied there.
            const int at = position++;
            const QString& token = samples[std::size_t(entry.sample)]->token(entry.word);
            if (STOP().contains(token) || code_point_count(token) < 3 || detail::all_digits(token)) continue;
            auto& queue = queues[token];
            while (!queue.empty() && at - queue.front().first >= config.repetition_window) queue.pop_front();
            queue.emplace_back(at, entry);
            // The queue now holds only occurrences less than a window apart from this one. With a
            // window of 80 and a minimum of 3, positions 0, 40 and 79 are all marked; had the last
            // been at 80, the first would have been dropped and nothing marked.
            if (int(queue.size()) < config.repetition_min) continue;
            for (const auto& [_, occurrence] : queue)
                if (marked.insert({occurrence.sample, occurrence.word}).second) order.push_back(occurrence);
        }
        for (const StreamWord& entry : order) {
            AnalysisHit hit = make_hit(QStringLiteral("repetition"), QStringLiteral("repeated_word"),
                                       QStringLiteral("strong"),
                                       label.arg(samples[std::size_t(entry.sample)]->token(entry.word)));
            hit.allow_word = true;
            word_hit(std::move(hit), entry.sample, entry.word);
        }
    }

    if (enabled.contains(QStringLiteral("rhythm"))) {
        std::deque<Sentence> window;
        // Sentences are identified by sample and start offset. The first window that flags a
        // sentence also fixes its label, and later overlapping windows leave it alone.
        std::set<std::pair<int, int>> flagged;
        for (const Sentence& sentence : sentence_sequence) {
            if (sentence.sample < 0) {
                window.clear();
                continue;
            }
            window.push_back(sentence);
            if (int(window.size()) > config.rhythm_window) window.pop_front();
            // Unlike openings, rhythm is judged on full windows only, so a run of sentences
            // shorter than rhythm_window between two breaks is never flagged.
            if (int(window.size()) < config.rhythm_window) continue;
            int smallest = window.front().span.words, largest = smallest, total = 0;
            bool all_short = true, all_long = true;
            for (const Sentence& entry : window) {
                smallest = std::min(smallest, entry.span.words);
                largest = std::max(largest, entry.span.words);
                total += entry.span.words;
                all_short = all_short && entry.span.words <= config.short_max;
                all_long = all_long && entry.span.words > config.medium_max;
            }
            // The order of the tests matters, as a cluster of short sentences often has a small
            // spread too and should get the more specific label. With the defaults, lengths 12,
            // 14, 13, 16 and 15 are neither all short nor all long, but their spread of 4 is
            // allowed, so they are reported as similar with an average of 14.0.
            QString kind;
            if (all_short) kind = QStringLiteral("Short-sentence cluster");
            else if (all_long) kind = QStringLiteral("Long-sentence cluster");
            else if (largest - smallest <= config.similar_spread) kind = QStringLiteral("Similar sentence rhythm");
            else continue;
            const QString label = kind + DOT + QString::number(window.size()) +
                                  QStringLiteral(" consecutive sentences average ") +
                                  QString::number(double(total) / double(window.size()), 'f', 1) +
                                  QStringLiteral(" words");
            for (const Sentence& entry : window) {
                if (!flagged.insert({entry.sample, entry.span.start}).second) continue;
                const Sample& sample = *samples[std::size_t(entry.sample)];
                AnalysisHit hit = make_hit(QStringLiteral("rhythm"), QStringLiteral("sentence_rhythm"),
                                           QStringLiteral("likely"), label);
                // Every sentence in the window gets a hit of its own over its full range, and the
                // hit names no word.
                hit.start = sample.position(entry.span.start);
                hit.end = sample.position(entry.span.end);
                hits.push_back(std::move(hit));
            }
        }
    }
    return hits;
}

}  // namespace evrelle::aids
