// Whole-manuscript writing statistics.
#include "aids/engine/analysis.h"

#include "aids/engine/paragraph_text.h"
#include "aids/engine/word_lists.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace evrelle::aids {

namespace {

// Counted words in order of first occurrence, most frequent first; ties keep that order.
class Tally {
public:
    // The current size is the index a new word will get. For a known word try_emplace leaves the
    // stored index alone, so the last line counts both cases.
    void add(const QString& word) {
        const auto [found, inserted] = index_.try_emplace(word, counts_.size());
        if (inserted) counts_.emplace_back(word, 0);
        ++counts_[found->second].second;
    }
    std::vector<std::pair<QString, long long>> ranked(std::size_t limit) const {
        std::vector<std::pair<QString, long long>> ranked = counts_;
        // The sort must be stable, as `counts_` is in order of first occurrence and ties have to
        // keep it.
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        if (ranked.size() > limit) ranked.resize(limit);
        return ranked;
    }

private:
    // Each word's position in `counts_`. It stays valid because entries are only appended there
    // and ranked sorts a copy.
    std::unordered_map<QString, std::size_t> index_;
    std::vector<std::pair<QString, long long>> counts_;
};

}  // namespace

// Goes through the paragraphs once, splitting each into words and sentence spans and gathering
// tallies, word positions and sentence lengths; averages, extremes and categories are worked out
// afterwards from those totals.
Statistics statistics(const std::vector<ParagraphSample>& paragraphs) {
    Statistics result;
    Tally frequency, dialogue;
    std::unordered_map<QString, std::size_t> occurrence_index;
    std::vector<int> sentence_words;
    long long paragraph_words = 0;
    for (const ParagraphSample& paragraph : paragraphs) {
        if (paragraph.kind == QLatin1String("sceneBreak")) continue;
        const detail::ParagraphText text(paragraph.text);
        const int words = int(text.words.size());
        result.words += words;
        result.characters += text.size();
        // A paragraph without words still adds to the characters, but is left out of the paragraph
        // count so that it doesn't pull the average down.
        if (words > 0) {
            ++result.paragraphs;
            paragraph_words += words;
            for (const SentenceSpan& span : text.spans) sentence_words.push_back(span.words);
        }
        for (const detail::Word& word : text.words) {
            // Stop words and plain numbers stay out of the frequency list and the occurrences, yet
            // they are in the word total above.
            if (!STOP().contains(word.token) && !detail::all_digits(word.token)) {
                frequency.add(word.token);
                const auto [found, inserted] = occurrence_index.try_emplace(word.token, result.occurrences.size());
                if (inserted) result.occurrences.emplace_back(word.token, std::vector<std::pair<int, int>>{});
                // `word.start` counts code points, so it goes through `u16` before the paragraph's
                // start is added. With a start of 120 and a word at index 7 after one surrogate
                // pair, the offset is 8 and the position 128.
                result.occurrences[found->second].second.emplace_back(
                    paragraph.start + text.u16[std::size_t(word.start)], u16(word.text));
            }
            // Tested apart from the stop words: "said" and "asked" are in both lists, so they are
            // counted here though the frequency list leaves them out.
            if (TAGS().contains(word.token)) dialogue.add(word.token);
        }
    }
    result.sentences = (long long)sentence_words.size();
    // With no sentences there is nothing to divide by and no element for min_element to point at,
    // so these fields keep their initial values.
    if (!sentence_words.empty()) {
        long long total = 0;
        for (int count : sentence_words) total += count;
        result.average_sentence = double(total) / double(sentence_words.size());
        result.shortest = *std::min_element(sentence_words.begin(), sentence_words.end());
        result.longest = *std::max_element(sentence_words.begin(), sentence_words.end());
        // These names must match the texts sentence_category returns, or a category would count
        // nothing. Their order is the order of the result, and empty categories are left out.
        for (const char* category : {"Short", "Medium", "Long", "Very Long"}) {
            const QString name = QString::fromLatin1(category);
            const long long count = std::count_if(sentence_words.begin(), sentence_words.end(),
                                                  [&](int words) { return sentence_category(words) == name; });
            if (count > 0) result.sentence_categories.emplace_back(name, count);
        }
    }
    if (result.paragraphs > 0) result.average_paragraph = double(paragraph_words) / double(result.paragraphs);
    // Only this list is cut, to 100 words; the occurrences cover every word that was tallied.
    result.frequency = frequency.ranked(100);
    result.dialogue = dialogue.ranked(std::numeric_limits<std::size_t>::max());
    return result;
}

// Ranked lists become arrays of [word, count], which keeps their order; occurrences become an
// object from each word to its [position, length] entries.
OrderedJson Statistics::to_json() const {
    auto pairs = [](const std::vector<std::pair<QString, long long>>& list) {
        OrderedJson array = OrderedJson::array();
        for (const auto& [word, count] : list) array.push_back(OrderedJson::array({to_std(word), count}));
        return array;
    };
    OrderedJson json = OrderedJson::object();
    json["words"] = words;
    json["characters"] = characters;
    json["paragraphs"] = paragraphs;
    json["sentences"] = sentences;
    json["average_sentence"] = average_sentence;
    json["shortest"] = shortest;
    json["longest"] = longest;
    json["average_paragraph"] = average_paragraph;
    OrderedJson categories = OrderedJson::object();
    for (const auto& [name, count] : sentence_categories) categories[to_std(name)] = count;
    json["sentence_categories"] = categories;
    json["frequency"] = pairs(frequency);
    OrderedJson places = OrderedJson::object();
    for (const auto& [word, list] : occurrences) {
        OrderedJson entries = OrderedJson::array();
        for (const auto& [position, length] : list) entries.push_back(OrderedJson::array({position, length}));
        places[to_std(word)] = std::move(entries);
    }
    json["occurrences"] = std::move(places);
    json["dialogue"] = pairs(dialogue);
    return json;
}

}  // namespace evrelle::aids
