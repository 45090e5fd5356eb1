/*
 * Fills a new project record with chapters of random words, and counts the words back out of
 * finished blocks. One generator seeded from the shape makes each choice of word, length, italic
 * phrase and scene break, so the order of the draws is part of the result: adding, dropping or
 * moving one changes the text generated after it. Block ids and time stamps come from uid() and
 * now() instead, so the seed does not govern those fields.
 */
#include "support/manuscript.h"

#include "common/clock.h"
#include "common/ids.h"

#include <QStringList>
#include <random>

namespace evrelle::testing {

namespace {

// Entries are drawn with equal odds, so "the", listed twice, comes up twice as often as a word
// listed once. Reordering or extending the table changes the text that a given seed yields.
const char* const WORDS[] = {
    "the", "light", "over", "harbour", "she", "remembered", "winter", "and", "a", "letter", "never", "sent",
    "between", "them", "quiet", "rooms", "of", "the", "house", "where", "nothing", "moved", "except", "dust",
    "his", "father", "kept", "maps", "folded", "into", "drawers", "like", "promises", "rain", "began", "again",
    "through", "window", "glass", "at", "evening", "when", "lamps", "were", "lit", "in", "town", "below",
    "it", "was", "late", "enough", "to", "wonder", "whether", "anyone", "would", "come", "back", "for",
    "her", "voice", "carried", "across", "water", "softly", "as", "if", "listening", "itself", "morning",
    "train", "station", "platform", "coat", "pocket", "key", "door", "stairs", "garden", "wall", "orchard",
    "bread", "table", "cup", "coffee", "newspaper", "silence", "answer", "question", "stranger", "friend",
    "Mara", "Elias", "Tomas", "Ines", "Corvin", "Halden", "Brisk", "Oona", "Lisbet", "Arno",
};
constexpr int WORD_COUNT = int(sizeof(WORDS) / sizeof(WORDS[0]));

Json text_run(const QString& text, bool italic) {
    return {{"text", text.toStdString()}, {"bold", false}, {"italic", italic}, {"underline", false},
            {"font", "EB Garamond"}, {"size", 12.0}};
}

// The two uid() calls give the block an id and a separate revision id, while created and modified
// share one stamp.
Json block(const char* type, Json paragraph, Json runs, const QString& stamp) {
    return {{"id", uid().toStdString()}, {"type", type}, {"created", stamp.toStdString()},
            {"modified", stamp.toStdString()}, {"revisionId", uid().toStdString()},
            {"paragraph", std::move(paragraph)}, {"runs", std::move(runs)}};
}

Json body_paragraph(bool first_in_section) {
    return {{"alignment", 8}, {"firstLine", first_in_section ? 0 : 360}, {"left", 0}, {"right", 0},
            {"before", 0}, {"after", 0}, {"lineSpacing", 120}, {"pageBreakBefore", false},
            {"keepNext", false}, {"keepTogether", false}, {"suppressHeader", false}, {"suppressFooter", false}};
}

}  // namespace

model::ProjectRecord generate_manuscript(const ManuscriptShape& shape) {
    std::mt19937 random(shape.seed);
    // Yields 0 to n - 1, so n must be positive. Plain modulo on std::mt19937, whose sequence the
    // standard fixes, gives the same numbers with every standard library;
    // std::uniform_int_distribution does not promise that.
    auto pick = [&](int n) { return int(random() % std::uint32_t(n)); };
    const QString stamp = now();

    model::ProjectRecord project = model::new_project(shape.mode);
    project.manifest["title"] = "The Harbour Lamps";
    project.manifest["author"] = "A. N. Author";
    // 8640 for 6 inches means 1440 units to the inch, so the margins of 1080 are 0.75 in and the
    // outside one of 864 is 0.6 in.
    project.settings["width"] = 8640;   // 6 × 9 in trade paperback
    project.settings["height"] = 12960;
    project.settings["top"] = 1080;
    project.settings["bottom"] = 1080;
    project.settings["inside"] = 1080;
    project.settings["outside"] = 864;
    project.settings["header"] = Json::array({"", "The Harbour Lamps", ""});
    project.settings["footer"] = Json::array({"", "{page}", ""});

    // Integer division drops the remainder: 100 words over 3 chapters gives 33 each, 99 in all.
    // The shape needs at least one chapter, since the divisor must not be zero.
    const int per_chapter = shape.words / shape.chapters;
    Json& blocks = project.blocks;
    for (int chapter = 1; chapter <= shape.chapters; ++chapter) {
        Json heading = body_paragraph(true);
        heading["alignment"] = 4;
        heading["pageBreakBefore"] = chapter > 1;
        heading["before"] = 1440;
        heading["after"] = 480;
        heading["outlineLevel"] = 1;
        heading["keepNext"] = true;
        Json heading_run = text_run(QStringLiteral("Chapter %1").arg(chapter), false);
        heading_run["bold"] = true;
        heading_run["size"] = 18.0;
        blocks.push_back(block("paragraph", heading, Json::array({heading_run}), stamp));

        int written = 0;
        bool first = true;
        while (written < per_chapter) {
            // A scene break falls between two paragraphs of a chapter, with odds of 1 in 14. The
            // test of first keeps it from opening a chapter or following another break, and as a
            // break leaves written unchanged, the loop runs on to a paragraph after it. That
            // paragraph counts as first again and gets no indent.
            if (!first && pick(14) == 0) {
                Json centred = body_paragraph(true);
                centred["alignment"] = 4;
                blocks.push_back(block("sceneBreak", centred, Json::array(), stamp));
                first = true;
                continue;
            }
            // Between 25 and 144 words, cut to what the chapter still lacks, so its paragraphs add
            // up to exactly per_chapter. With 2950 of 3000 written, the last one has at most 50.
            const int length = std::min(per_chapter - written, 25 + pick(120));
            Json runs = Json::array();
            QStringList plain;
            for (int w = 0; w < length; ++w) {
                QString word = QString::fromLatin1(WORDS[pick(WORD_COUNT)]);
                if (w == 0) word[0] = word[0].toUpper();
                // A phrase takes up to three words, and the bound leaves at least one for the
                // closing plain run: with length 10 and w at 6, words 6 to 8 may be italic and
                // word 9 stays plain.
                if (pick(9) == 0 && w + 3 < length) {
                    // An italic phrase of two or three words.
                    QStringList phrase{word};
                    for (int k = 1 + pick(2); k > 0; --k, ++w) phrase << QString::fromLatin1(WORDS[pick(WORD_COUNT)]);
                    if (!plain.isEmpty()) runs.push_back(text_run(plain.join(' ') + " ", false));
                    runs.push_back(text_run(phrase.join(' '), true));
                    // The empty first entry makes the next join begin with a space, so "lamps
                    // were" becomes " lamps were" after the phrase. If another phrase follows at
                    // once, the list joins to nothing and the added " " alone parts the two.
                    plain = QStringList{QString()};
                    continue;
                }
                // The last word gets no comma or semicolon, because the full stop is put straight
                // after it.
                if (w + 1 < length && pick(11) == 0) word += pick(2) ? "," : ";";
                plain << word;
            }
            QString tail = plain.join(' ');
            runs.push_back(text_run(tail + ".", false));
            blocks.push_back(block("paragraph", body_paragraph(first), runs, stamp));
            written += length;
            first = false;
        }
    }
    return project;
}

// Joins a block's runs before splitting, relying on the spaces the generator leaves at run edges.
// A scene break has no runs and adds 0, and a heading such as "Chapter 7" adds 2, so the default
// shape counts 40 × 3000 + 80 = 120080.
int count_generated_words(const model::ProjectRecord& project) {
    int words = 0;
    for (const Json& b : project.blocks) {
        QString text;
        for (const Json& run : b.value("runs", Json::array())) text += QString::fromStdString(run.value("text", ""));
        words += int(text.split(' ', Qt::SkipEmptyParts).size());
    }
    return words;
}

}  // namespace evrelle::testing
