/*
 * Turns the wizard's JSON sections into display texts for the preview, with no widgets involved.
 * The listing is filled field by field: a missing or empty value leaves its field empty or its
 * line out, so the view can simply skip it. The remaining functions supply the word and chapter
 * counts, the reading column's margins and the sentence that tells where the free sample ends. Bad
 * prices and unusable sample boundaries become fallback texts instead of exceptions.
 */
#include "publish/preview_listing.h"

#include "accounts/catalog.h"
#include "common/text.h"
#include "common/words.h"
#include "publish/checks/content_declaration.h"
#include "publish/draft_store.h"
#include "publish/engine/free_sample.h"
#include "publish/engine/read_openers.h"
#include "publish/step_base.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <set>

namespace evrelle::publish {

namespace {

// The kinds before which a sample can be said to end "after" the previous chapter; sample_status
// tests the block at the boundary with it.
bool is_opener_kind(const QString& kind) {
    return kind == QLatin1String("chapter") || kind == QLatin1String("sectionOpening") || kind == QLatin1String("part");
}

}  // namespace

// Walks the text once, with `start` telling whether the next letter begins a word. A digit clears
// it, so "3RD" becomes "3rd"; other characters that are not letters set it, so "ai-assisted"
// becomes "Ai-Assisted".
QString capitalised_words(QString text) {
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    bool start = true;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar character = text[index];
        if (character.isLetter()) {
            text[index] = start ? character.toUpper() : character.toLower();
            start = false;
        } else {
            start = !character.isDigit();
        }
    }
    return text;
}

StoreListing store_listing(const Json& sections, long long words, int chapters) {
    const Json work = object_member(sections, "workDetails");
    const Json profile = object_member(sections, "authorProfile");
    const Json pricing = object_member(sections, "pricing");
    const Json declaration = object_member(sections, "contentDeclaration");
    const Json cover = object_member(sections, "cover");
    const Json rights = object_member(sections, "rights");
    StoreListing listing;
    listing.title = json_text(work, "title");
    listing.subtitle = json_text(work, "subtitle");
    listing.byline = json_text(profile, "name");
    // The profile section's name wins; the profile stored inside the work details is only the
    // fallback.
    if (listing.byline.isEmpty()) listing.byline = json_text(json_member(work, "authorProfile", null_json()), "name");
    if (const QString series = json_text(work, "series"); !series.isEmpty()) {
        const QString number = json_text(work, "seriesNumber");
        listing.series = number.isEmpty() ? series : series + QStringLiteral(" · Book ") + number;
    }
    for (const char* key : {"genre", "subgenre"})
        if (const QString chip = json_text(work, key); !chip.isEmpty()) listing.chips << chip;

    // A paid work with a null or empty price, or a sale type other than these two, leaves the
    // price empty, which means no price line.
    const QString sale = json_text(pricing, "saleType");
    const Json& price = json_member(pricing, "price", null_json());
    if (sale == QLatin1String("free")) {
        listing.price = QStringLiteral("Free");
    } else if (sale == QLatin1String("paid") && !price.is_null() && !(price.is_string() && json_text(price).isEmpty())) {
        // The price may be a string or a number in the draft. One that money() refuses is shown as
        // it was entered after the dollar sign, so a bad price does not stop the preview.
        try {
            listing.price = QStringLiteral("$") + QString::fromStdString(accounts::money(price).text());
        } catch (const std::exception&) {
            listing.price = QStringLiteral("$") + (price.is_string() ? json_text(price) : QString::fromStdString(price.dump()));
        }
    }
    listing.unreleased = json_text(pricing, "availability") == QLatin1String("unreleased");
    listing.blurb = json_text(work, "blurb");

    // The English locale groups the digits whatever the system's language: 81234 reads "81,234
    // words". A count of zero gives no line.
    if (words > 0) listing.content << QLocale(QLocale::English).toString(words) + QStringLiteral(" words");
    if (chapters > 0) listing.content << QString::number(chapters) + QStringLiteral(" chapters");
    if (const QString age = json_text(work, "ageRange"); !age.isEmpty())
        listing.content << QStringLiteral("Recommended audience: ") + capitalised_words(age);
    const Json& ratings = json_member(declaration, "ratings", null_json());
    if (ratings.is_object()) {
        // Known categories come first, in the order of CATEGORIES, then the keys found only in the
        // draft, so the listing does not depend on how the ratings were stored. Known keys are
        // added even when unrated, hence the contains() test in the next loop.
        std::vector<std::string> order;
        for (const ContentCategory& category : CATEGORIES) order.push_back(category.key);
        for (const auto& [key, value] : ratings.items())
            if (std::find(order.begin(), order.end(), key) == order.end()) order.push_back(key);
        for (const std::string& key : order) {
            if (!ratings.contains(key)) continue;
            const QString level = json_text(ratings[key]);
            // The lower-case copy is for comparing only; the line shows the level as it was
            // written.
            const QString lower = level.toLower();
            if (level.isEmpty() || lower == QLatin1String("none") || lower == QLatin1String("not present")) continue;
            // A known category reads as the Content step names it ("Death / grief"); only a key
            // of another version is spelled out from itself.
            const auto known = std::find_if(CATEGORIES.begin(), CATEGORIES.end(),
                                            [&key](const ContentCategory& category) { return key == category.key; });
            const QString name = known != CATEGORIES.end()
                                     ? QString::fromUtf8(known->label)
                                     : capitalised_words(QString::fromStdString(key).replace(QLatin1Char('/'), QStringLiteral(" / ")));
            listing.content << name + QStringLiteral(": ") + level;
        }
    }
    if (const QString notes = json_text(declaration, "additionalNotes"); !notes.isEmpty()) listing.content << notes;

    // The territory list counts only while the choice is "selected"; names left over from an
    // earlier choice are not shown.
    const Json& territories = json_member(rights, "selectedTerritories", null_json());
    if (json_text(rights, "territory") == QLatin1String("selected") && territories.is_array() && !territories.empty()) {
        QStringList names;
        for (const Json& each : territories) names << json_text(each);
        listing.metadata.push_back({QStringLiteral("Available in"), names.join(QStringLiteral(", "))});
    }
    const std::pair<const char*, QString> rows[] = {
        {"Editing", json_text(work, "editingStatus")},
        {"Manuscript AI use", json_text(work, "aiWritingDeclaration")},
        {"Cover AI use", json_text(cover, "aiDeclaration")},
    };
    for (const auto& [title, value] : rows)
        if (!value.isEmpty()) listing.metadata.push_back({QString::fromLatin1(title), capitalised_words(value)});
    return listing;
}

long long preview_word_count(const QString& text) { return count_words(text); }

// Works on raw paragraphs, whose role is not settled yet, so each one is judged by its text, style
// and kind together.
int chapter_count(const Json& raw_blocks) {
    int count = 0;
    for (const Json& block : raw_blocks)
        if (read_opening_role(json_text(block, "text"), json_text(block, "style"), json_text(block, "kind")) ==
            QLatin1String("chapter"))
            ++count;
    return count;
}

// A view 1000 wide gets 90 on each side; at 820 or less the margin is 0 and the text takes the
// full width.
int reading_margin(int width) { return std::max(0, (width - 820) / 2); }

// The end is exclusive: the block at `end` is the first one outside the sample.
QString sample_status(const Json& blocks, const Json& boundary) {
    try {
        const auto [start, end] = sample_boundary(blocks, boundary);
        // An end equal to the number of blocks is refused too, because the block at `end` is read
        // next.
        if (start < 0 || end < 0 || std::size_t(end) >= blocks.size()) return QStringLiteral("Confirm free sample boundary");
        const Json& end_block = blocks[std::size_t(end)];
        // Keeps the last chapter opening inside the sample. With chapters at 0 and 12 and a
        // boundary of 0 to 12, the block at 12 is not looked at here and the text names the
        // chapter at 0.
        std::optional<QString> last_chapter;
        for (int position = start; position < end; ++position)
            if (json_text(blocks[std::size_t(position)], "kind") == QLatin1String("chapter"))
                last_chapter = json_text(blocks[std::size_t(position)], "text").trimmed();
        // "Ends after" needs both a chapter inside the sample and an opening right behind it.
        // Otherwise, as with a sample that holds only a prologue, the text names the block it
        // stops before, cut to 65 code points.
        if (is_opener_kind(json_text(end_block, "kind")) && last_chapter)
            return QStringLiteral("Free sample ends after ") + *last_chapter;
        return QStringLiteral("Free sample ends before ") + first_code_points(json_text(end_block, "text").trimmed(), 65);
    } catch (const std::exception&) {
        return QStringLiteral("Confirm free sample boundary");
    }
}

}  // namespace evrelle::publish
