/*
 * Decides from the saved publication sections whether a book may be published, and shows that
 * decision in a modal dialog. `show_final_check` copies the wizard's sections, turns them into a
 * `Readiness`, then feeds that to the banner text, the summary cards and the Publish button, so
 * the three agree. Cards travel as plain "caption: value" lines, which `add_summary` splits again
 * and `value_state` colours by their wording, so texts written in one function are matched in
 * another. Buttons that lead to another step only record where to go; the move happens after the
 * dialog has closed.
 */
#include "publish/final_check_step.h"

#include "accounts/catalog.h"
#include "common/error.h"
#include "common/text.h"
#include "publish/draft_store.h"
#include "publish/publication_upload.h"
#include "publish/publish_hooks.h"
#include "publish/publish_look.h"
#include "publish/wizard_frame.h"
#include "publish/wizard_steps.h"
#include "shell/author_hub_hooks.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "theme/author_theme.h"

#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <optional>

namespace evrelle::publish {

namespace {

// Falls back to one static empty object when the member is absent or is not an object, so a
// malformed section reads as one with nothing filled in. Being static, that fallback can be
// returned by reference.
const Json& section_of(const Json& sections, const char* key) {
    const Json& held = json_member(sections, key, null_json());
    static const Json empty = Json::object();
    return held.is_object() ? held : empty;
}

// Only a JSON `true` counts. A missing member, null, the number 1 or the text "true" all read as
// false, so a confirmation is never inferred from a lookalike value.
bool flag(const Json& section, const char* key) { return json_member(section, key, null_json()) == Json(true); }

// A member as text, or `fallback` when it is absent, null or empty.
QString text_or(const Json& section, const char* key, const QString& fallback) {
    const Json& value = json_member(section, key, null_json());
    if (value.is_null()) return fallback;
    const QString text = json_text(value);
    return text.isEmpty() ? fallback : text;
}

// Turns stored keys into readable words: "all_rights_held" becomes "all rights held". Free text
// such as titles and notes is not passed through here, so its underscores survive.
QString spaced(QString text) { return text.replace(QLatin1Char('_'), QLatin1Char(' ')); }

// Both answers are wordings `value_state` knows, "confirmed" as a success and "review required" as
// a warning. A change of wording here has to be made there too, or the line loses its icon and
// colour.
QString confirmed(bool yes) { return yes ? QStringLiteral("Confirmed") : QStringLiteral("Review required"); }

// Commas go in from the right, so each insertion leaves the positions still to come unchanged:
// 1234567 gets one at 4, then one at 1, giving "1,234,567". The sign is set aside first, so
// -123456 becomes "-123,456" with no comma straight after the minus.
QString thousands(long long count) {
    QString digits = QString::number(count < 0 ? -count : count);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
    return count < 0 ? QLatin1Char('-') + digits : digits;
}

long long word_count(const Json& quality) {
    const Json& stats = json_member(quality, "stats", null_json());
    const Json& words = stats.is_object() ? json_member(stats, "words", null_json()) : null_json();
    if (words.is_number_integer()) return words.get<long long>();
    if (words.is_number()) return static_cast<long long>(words.get<double>());
    return 0;
}

// A sale type of "free" wins over any price still stored beside it. Without a price the answer is
// "Not set", which `value_state` marks as a warning.
QString price_value(const Json& pricing) {
    if (json_member(pricing, "saleType", null_json()) == Json("free")) return QStringLiteral("Free");
    const Json& price = json_member(pricing, "price", null_json());
    if (price.is_null()) return QStringLiteral("Not set");
    try {
        return QLatin1Char('$') + QString::fromStdString(accounts::money(price).text());
    } catch (const std::exception&) {
        // A price that cannot be read as money is shown as it was stored, so one bad value does
        // not stop the dialog from opening.
        return json_text(price);
    }
}

// Accepts a single text or a list under either key and takes the first that yields something,
// `territory` before `territories`. An empty list or empty text falls through to the next key. A
// list of "north_america" and "europe" reads "north america, europe".
QString territory_value(const Json& rights) {
    for (const char* key : {"territory", "territories"}) {
        const Json& value = json_member(rights, key, null_json());
        if (value.is_array()) {
            QStringList names;
            for (const Json& each : value) names << json_text(each);
            if (!names.isEmpty()) return spaced(names.join(QStringLiteral(", ")));
        } else if (!value.is_null() && !json_text(value).isEmpty()) {
            return spaced(json_text(value));
        }
    }
    return QStringLiteral("Not recorded");
}

}  // namespace

// Works from its arguments alone, without touching the window or the draft. Missing sections need
// no special handling, since `section_of` gives an empty one whose flags read false and whose
// texts count as unfilled.
Readiness final_readiness(const Json& sections, bool has_cover, const QString& fingerprint) {
    const Json& declaration = section_of(sections, "contentDeclaration");
    const Json& content_check = section_of(declaration, "contentCheck");
    const Json& quality = section_of(sections, "qualityCheck");
    const Json& rights = section_of(sections, "rights");
    // A check is current when it ran and was made on the manuscript as it is now. The test for an
    // empty stored fingerprint matters because `show_final_check` passes an empty one when none
    // could be made; without it, a check that stored no fingerprint would match and pass as
    // current.
    const auto current = [&fingerprint](const Json& check) {
        const QString stored = json_text(check, "manuscriptFingerprint");
        return flag(check, "ran") && !stored.isEmpty() && stored == fingerprint;
    };
    const Json& errors = json_member(quality, "errors", null_json());
    Readiness readiness;
    readiness.content_current = current(content_check);
    readiness.quality_current = current(quality);
    // Clear is stricter than current: the check must also list no errors and have been reviewed by
    // the author. Absent errors count as none, while a value that is neither null nor an empty
    // list blocks.
    readiness.quality_clear = readiness.quality_current && (errors.is_null() || (errors.is_array() && errors.empty())) &&
                              flag(quality, "authorReviewed");
    readiness.has_cover = has_cover;
    readiness.rights_confirmed =
        flag(rights, "authorityConfirmed") && flag(rights, "licenseConfirmed") && flag(rights, "accuracyConfirmed");
    readiness.content_confirmed = flag(declaration, "authorConfirmed");
    const Json& cover = section_of(sections, "cover");
    // What the AI declaration says has no bearing here. It only has to be recorded, next to the
    // two confirmations.
    readiness.cover_confirmed = flag(cover, "rightsConfirmed") && flag(cover, "safetyConfirmed") &&
                                !json_member(cover, "aiDeclaration", null_json()).is_null();
    const Json& work = section_of(sections, "workDetails");
    // Trimming makes a title, description or name of nothing but spaces count as missing.
    const auto filled = [](const Json& section, const char* key) { return !json_text(section, key).trimmed().isEmpty(); };
    readiness.details_complete =
        filled(work, "title") && filled(work, "blurb") && filled(section_of(sections, "authorProfile"), "name");
    return readiness;
}

// Each reason is a clause that fits after "because", and `FinalCheckContent::readiness` joins them
// with " and ". Stale checks and quality errors are left out, since `integrity_text` words those
// and takes precedence in the banner.
QStringList Readiness::locked_reasons() const {
    QStringList reasons;
    if (!has_cover) reasons << QStringLiteral("the cover is missing");
    if (!rights_confirmed) reasons << QStringLiteral("the rights confirmations are incomplete");
    if (!cover_confirmed) reasons << QStringLiteral("the cover statements are incomplete");
    if (!content_confirmed) reasons << QStringLiteral("the content declaration is not confirmed");
    if (!details_complete) reasons << QStringLiteral("the title, description or author name is missing");
    return reasons;
}

// Returns an empty text when both checks pass; the banner is then worded by
// `FinalCheckContent::readiness` instead. Otherwise it gives one sentence with at most two
// reasons, one for each check.
QString integrity_text(const Json& sections, const Readiness& readiness) {
    if (readiness.content_current && readiness.quality_clear) return {};
    const Json& quality = section_of(sections, "qualityCheck");
    const Json& errors = json_member(quality, "errors", null_json());
    QStringList reasons;
    if (!readiness.content_current) reasons << QStringLiteral("the Content Check is missing or out of date");
    // The tests run from the broadest cause to the narrowest and only the first is reported.
    // Errors from an out-of-date check are not mentioned, because they may describe text that has
    // since changed.
    if (!readiness.quality_current) {
        reasons << QStringLiteral("the Quality Check is missing or out of date");
    } else if (!(errors.is_null() || (errors.is_array() && errors.empty()))) {
        reasons << QStringLiteral("the Quality Check contains a blocking error");
    } else if (!flag(quality, "authorReviewed")) {
        reasons << QStringLiteral("the Quality Check has not been confirmed");
    }
    return QStringLiteral("The manuscript is not ready for publication because ") + reasons.join(QStringLiteral(" and ")) +
           QStringLiteral(". Re-run the checks before publishing.");
}

// A letter is raised when the character before it is not a letter and lowered otherwise, so "not
// recorded" becomes "Not Recorded" and "YOUNG ADULT" becomes "Young Adult". Digits and punctuation
// start a new word as spaces do.
QString title_case(const QString& text) {
    QString cased;
    cased.reserve(text.size());
    bool after_letter = false;
    for (const QChar c : text) {
        cased += after_letter ? c.toLower() : c.toUpper();
        after_letter = c.isLetter();
    }
    return cased;
}

// Builds the cards in the order they appear. Each line is "caption: value", split later at its
// first ": ", so a caption must not contain that pair while a value may. `add_summary` compares
// the card titles to pick icons and layout, so renaming a card means changing both places.
std::vector<Summary> final_summaries(const Json& sections, const Readiness& readiness) {
    const Json& author_profile = section_of(sections, "authorProfile");
    const Json& work = section_of(sections, "workDetails");
    const Json& declaration = section_of(sections, "contentDeclaration");
    const Json& quality = section_of(sections, "qualityCheck");
    const Json& cover = section_of(sections, "cover");
    const Json& pricing = section_of(sections, "pricing");
    const Json& rights = section_of(sections, "rights");
    const Json& edition = section_of(sections, "readEdition");

    const QString title = text_or(work, "title", QStringLiteral("Untitled"));
    QString author = text_or(author_profile, "name", {});
    // Falls back to the author profile embedded in the work details when the separate section has
    // no name. `show_final_check` follows the same order for its opening sentence.
    if (author.isEmpty()) author = text_or(section_of(work, "authorProfile"), "name", {});

    std::vector<Summary> cards;
    cards.push_back({QStringLiteral("Manuscript"),
                     {thousands(word_count(quality)) + QStringLiteral(" words"),
                      QStringLiteral("Content Check: ") + (readiness.content_current ? "current" : "re-run required"),
                      QStringLiteral("Quality Check: ") + (readiness.quality_clear ? "current" : "re-run required")}});

    QStringList listing{QStringLiteral("Title: ") + title};
    // Without a name the author line is left out altogether, unlike genre and age range below,
    // whose lines stay and are shown as "Not set".
    if (!author.isEmpty()) listing << QStringLiteral("Author: ") + author;
    QString genre = text_or(work, "genre", {});
    if (const QString subgenre = text_or(work, "subgenre", {}); !subgenre.isEmpty()) genre += QStringLiteral(" / ") + subgenre;
    // The line is added even when the genre is empty. The value after the caption is then empty,
    // and `card_line` turns that into a highlighted "Not set".
    listing << QStringLiteral("Genre: ") + genre;
    listing << QStringLiteral("Age range: ") + title_case(spaced(text_or(work, "ageRange", {})));
    cards.push_back({QStringLiteral("Listing"), listing});

    // A held cover counts as ready unless its section says `valid` is false. A section without
    // that member passes.
    const bool cover_ready = readiness.has_cover && json_member(cover, "valid", null_json()) != Json(false);
    cards.push_back({QStringLiteral("Cover"),
                     {QStringLiteral("Cover: ") + (cover_ready ? "Ready" : "Missing"),
                      QStringLiteral("Cover rights: ") + (flag(cover, "rightsConfirmed") ? "confirmed" : "review required"),
                      QStringLiteral("Cover AI declaration: ") +
                          spaced(text_or(cover, "aiDeclaration", QStringLiteral("not recorded")))}});

    // Only the exact value "immediate" promises release on publishing. Anything else, including no
    // recorded choice, shows the more cautious wording.
    cards.push_back({QStringLiteral("Pricing & Availability"),
                     {QStringLiteral("Price: ") + price_value(pricing),
                      QStringLiteral("Availability: ") + (json_member(pricing, "availability", null_json()) == Json("immediate")
                                                              ? "Available when published"
                                                              : "Keep unavailable until released")}});

    cards.push_back({QStringLiteral("Rights"),
                     {QStringLiteral("Publishing authority: ") + spaced(text_or(rights, "authority", QStringLiteral("not recorded"))),
                      QStringLiteral("Territory: ") + territory_value(rights),
                      QStringLiteral("Rights confirmations: ") + (readiness.rights_confirmed ? "complete" : "review required")}});

    // The fallbacks are what the author sees for a choice that was never stored, for example "EB
    // Garamond" when the edition has no font. They are for display only and are not written back
    // to the sections.
    cards.push_back({QStringLiteral("Read Edition"),
                     {QStringLiteral("Style: ") + text_or(edition, "theme", QStringLiteral("Classic")),
                      QStringLiteral("Chapter alignment: ") + text_or(edition, "alignment", QStringLiteral("Center")),
                      QStringLiteral("Heading font: ") + text_or(edition, "font", QStringLiteral("EB Garamond")),
                      QStringLiteral("Heading ornament: ") + text_or(edition, "ornament", QStringLiteral("None")),
                      QStringLiteral("Scene break: ") + text_or(edition, "sceneBreak", QStringLiteral("* * *")),
                      QStringLiteral("First chapter paragraph: ") +
                          text_or(edition, "firstParagraph", QStringLiteral("No indent after heading")),
                      QStringLiteral("First scene paragraph: ") +
                          text_or(edition, "sceneFirstParagraph", QStringLiteral("No indent"))}});

    QStringList declarations{
        QStringLiteral("Manuscript AI use: ") +
            title_case(spaced(text_or(work, "aiWritingDeclaration", QStringLiteral("Not recorded")))),
        QStringLiteral("Editing status: ") + title_case(spaced(text_or(work, "editingStatus", QStringLiteral("Not recorded")))),
        QStringLiteral("Content declaration: ") + confirmed(flag(declaration, "authorConfirmed"))};
    // The ratings are not a fixed set: each stored entry becomes a line of its own, so a new one
    // appears without a change here. A key "strong_language" with the value "mild" reads "Strong
    // Language: Mild". Anything other than an object adds no lines.
    if (const Json& ratings = json_member(declaration, "ratings", null_json()); ratings.is_object()) {
        for (const auto& [key, value] : ratings.items()) {
            declarations << title_case(spaced(QString::fromStdString(key))) + QStringLiteral(": ") +
                                title_case(spaced(json_text(value)));
        }
    }
    // The author's own notes keep their spelling and capitals, so they skip the word spacing and
    // title casing applied to the stored choices above.
    declarations << QStringLiteral("Additional themes: ") +
                        text_or(declaration, "additionalNotes", QStringLiteral("None declared"));
    cards.push_back({QStringLiteral("Declarations"), declarations});

    cards.push_back({QStringLiteral("Author confirmations"),
                     {QStringLiteral("Cover safety: ") + confirmed(flag(cover, "safetyConfirmed")),
                      QStringLiteral("Publishing authority: ") + confirmed(flag(rights, "authorityConfirmed")),
                      QStringLiteral("Distribution license: ") + confirmed(flag(rights, "licenseConfirmed")),
                      QStringLiteral("Information accuracy: ") + confirmed(flag(rights, "accuracyConfirmed")),
                      QStringLiteral("Quality review: ") + confirmed(flag(quality, "authorReviewed"))}});
    return cards;
}

// Compares the whole value, trimmed and case-folded, so "Ready" and "ready" both succeed while
// "84,210 words" gets no state. The lists repeat wordings produced by `final_summaries`,
// `confirmed`, `price_value`, `territory_value` and `card_line`, and have to follow them when
// those change.
QString value_state(const QString& value) {
    const QString folded = casefold(value.trimmed());
    static const QStringList warnings = {"re-run required", "review required", "missing", "not set", "not recorded"};
    static const QStringList successes = {"current", "confirmed", "complete", "ready"};
    if (warnings.contains(folded)) return QStringLiteral("warning");
    if (successes.contains(folded)) return QStringLiteral("success");
    return {};
}

// ---- the presentation ----

namespace {

// A plain-text line of a card that wraps inside the width its row gives it.
QLabel* line_label(const QString& text, const QString& name, QWidget* parent) {
    auto* made = new QLabel(text, parent);
    made->setObjectName(name);
    // Titles, names and notes are the author's words. A QLabel left to detect the format could
    // read angle brackets in them as markup and drop or restyle part of the text.
    made->setTextFormat(Qt::PlainText);
    made->setWordWrap(true);
    return made;
}

// Builds one row, the caption either above its value or to the left of it. The state found from
// the value's wording drives the icon, the text colour and the tinted box together.
QWidget* card_line(const QString& caption_text, const QString& value_text, bool caption_above, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("FinalLine"));
    // The cast gives both branches a common type. Pointers to the two sibling layout classes do
    // not convert to each other, so the conditional would not compile without it.
    auto* layout = caption_above ? static_cast<QBoxLayout*>(new QVBoxLayout(row)) : new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(caption_above ? 2 : 10);
    if (!caption_text.isEmpty()) {
        auto* caption_label = line_label(caption_text, QStringLiteral("FinalField"), row);
        caption_label->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 600; color: #45372b;"));
        // One fixed width lines up the values of all captioned rows in a card. A caption longer
        // than that wraps.
        if (!caption_above) caption_label->setFixedWidth(140);
        layout->addWidget(caption_label);
    }
    // The substitution comes before the state is worked out, so an empty value is classed as "not
    // set" and gets the warning look rather than none.
    const QString shown = value_text.isEmpty() ? QStringLiteral("Not set") : value_text;
    const QString state = value_state(shown);
    auto* value_box = new QWidget(row);
    value_box->setObjectName(QStringLiteral("FinalValueBox"));
    value_box->setProperty("state", state);
    auto* value_row = new QHBoxLayout(value_box);
    // Only a warning has a tinted background, so only it needs padding on the left. Other values
    // start flush with their row.
    value_row->setContentsMargins(state == QLatin1String("warning") ? 6 : 0, 2, 6, 2);
    value_row->setSpacing(6);
    if (!state.isEmpty()) {
        auto* icon = icon_label(quality_icon(state, row->devicePixelRatioF()), value_box);
        icon->setFixedSize(16, 16);
        icon->setScaledContents(true);
        value_row->addWidget(icon, 0, Qt::AlignTop);
    }
    auto* value = line_label(shown, QStringLiteral("FinalValue"), value_box);
    value->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    value->setProperty("state", state);
    const QString color = state == QLatin1String("warning")   ? QStringLiteral("#9a582c")
                          : state == QLatin1String("success") ? QStringLiteral("#5e7958")
                                                              : QStringLiteral("#594838");
    value->setStyleSheet(QStringLiteral("font-size: 14px; color: %1;").arg(color));
    value_row->addWidget(value, 1);
    if (state == QLatin1String("warning")) {
        // Selecting by object name keeps the tint and rounded corners on the box itself, so the
        // icon and text labels inside it do not each draw their own.
        value_box->setStyleSheet(QStringLiteral("QWidget#FinalValueBox { background: #fbf0e4; border-radius: 5px; }"));
        value_box->setAttribute(Qt::WA_StyledBackground);
    }
    layout->addWidget(value_box, 1);
    return row;
}

}  // namespace

// Takes over the label made by the caller, already holding the `integrity_text` wording, and
// places it in the banner. The cards and notes start empty and are filled through `add_summary`
// and `add_note`.
FinalCheckContent::FinalCheckContent(QLabel* integrity, QWidget* parent)
    : ArrangedContent({900, 1100}, parent), integrity_(integrity) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(18);
    // Keeps the widget's minimum size at what its layout needs, so it grows as cards and notes are
    // added rather than squeezing them.
    root->setSizeConstraint(QLayout::SetMinimumSize);
    setFont(QFont(QStringLiteral("Inter")));

    banner_ = new QFrame(this);
    banner_->setObjectName(QStringLiteral("FinalAlert"));
    auto* banner_row = new QHBoxLayout(banner_);
    banner_row->setContentsMargins(18, 16, 18, 16);
    banner_row->setSpacing(12);
    banner_icon_ = icon_label(quality_icon(QStringLiteral("warning"), devicePixelRatioF()), banner_);
    banner_row->addWidget(banner_icon_, 0, Qt::AlignTop);
    integrity_->setParent(banner_);
    integrity_->setObjectName(QStringLiteral("FinalField"));
    integrity_->setTextFormat(Qt::PlainText);
    integrity_->setWordWrap(true);
    banner_row->addWidget(integrity_, 1);
    root->addWidget(banner_);

    cards_ = new QGridLayout;
    cards_->setContentsMargins(0, 0, 0, 0);
    cards_->setHorizontalSpacing(18);
    cards_->setVerticalSpacing(18);
    root->addLayout(cards_);
    notes_ = new QVBoxLayout;
    notes_->setContentsMargins(0, 0, 0, 0);
    notes_->setSpacing(12);
    root->addLayout(notes_);
    // Gives the banner its first icon and colours. `show_final_check` calls this again with the
    // computed readiness once the cards are in.
    readiness(Readiness{});
}

// Turns one summary into a card. Ordinary rows go straight into the card's body, while those of
// the Declarations card are only collected, since their number of columns depends on the width and
// `relayout` places them.
void FinalCheckContent::add_summary(const QString& title, const QStringList& lines) {
    const bool shielded = title == QLatin1String("Declarations") || title == QLatin1String("Author confirmations") ||
                          title == QLatin1String("Rights");
    const QString kind = title == QLatin1String("Pricing & Availability") ? QStringLiteral("tag")
                         : shielded                                      ? QStringLiteral("shield")
                                                                         : QStringLiteral("book");
    auto [frame, body] = card(title, QString(), kind, this);
    // Hides the second item of the card's body, which has nothing to show as the text passed to
    // `card` is empty. This relies on `card` putting a widget at that position.
    body->itemAt(1)->widget()->hide();
    const bool declarations = title == QLatin1String("Declarations");
    QGridLayout* grid = nullptr;
    if (declarations) {
        // The grid is kept in a member so that `relayout` can find it again. It supports one
        // Declarations card, because the pointer and the collected rows belong to the whole
        // content.
        grid = declarations_ = new QGridLayout;
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(18);
        grid->setVerticalSpacing(10);
        body->addLayout(grid);
    }
    for (const QString& line : lines) {
        if (line.isEmpty()) continue;
        // Splits at the first ": " only, so "Title: Night: A Novel" gives the caption "Title" and
        // the value "Night: A Novel". The offset of 2 skips the colon and its space.
        const qsizetype split = line.indexOf(QStringLiteral(": "));
        QString caption_text;
        QString value = line;
        if (split >= 0) {
            caption_text = line.left(split);
            value = line.mid(split + 2);
        } else if (title == QLatin1String("Manuscript")) {
            // The word count is the one line of the Manuscript card written without a caption, so
            // it is given one here.
            caption_text = QStringLiteral("Word count");
        }
        QWidget* row = card_line(caption_text, value, declarations, frame);
        // The row already belongs to the card's frame, but it has no cell until `relayout` runs.
        if (declarations) {
            declaration_rows_.push_back(row);
        } else {
            body->addWidget(row);
        }
    }
    summary_cards_.push_back(frame);
    // Lay the new card out in the current arrangement.
    if (band() >= 0) relayout(band());
}

// Covers three cases. A ready publication gets the success text, and one held back by something
// other than the checks gets its reasons, such as "Publishing is locked because the cover is
// missing." When a check is at fault the label is left alone, because it already holds the
// sentence from `integrity_text`.
void FinalCheckContent::readiness(const Readiness& state) {
    const bool ready = state.publish_ready();
    if (ready) {
        integrity_->setText(QStringLiteral("This publication is ready.\nEverything required by the publication readiness "
                                           "check is current and confirmed."));
    } else if (state.content_current && state.quality_clear) {
        integrity_->setText(QStringLiteral("Publishing is locked because ") +
                            state.locked_reasons().join(QStringLiteral(" and ")) + QLatin1Char('.'));
    }
    // The property mirrors the decision on the widget; the look itself comes from the icon and
    // style sheet set below.
    banner_->setProperty("ready", ready);
    banner_icon_->setPixmap(quality_icon(ready ? QStringLiteral("success") : QStringLiteral("warning"), devicePixelRatioF()));
    banner_->setStyleSheet(ready ? QStringLiteral("QFrame#FinalAlert { background: #edf2e9; border: 1px solid #c8d6be; "
                                                  "border-radius: 12px; }")
                                 : QStringLiteral("QFrame#FinalAlert { background: #fbf0e4; border: 1px solid #e4c8ad; "
                                                  "border-radius: 12px; }"));
}

// Adds another strip beneath the cards on each call and replaces nothing, so calling it twice with
// the same text shows it twice.
void FinalCheckContent::add_note(const QString& note) {
    auto* strip = new QFrame(this);
    strip->setObjectName(QStringLiteral("FinalInfo"));
    strip->setStyleSheet(QStringLiteral("QFrame#FinalInfo { background: #f0f2ee; border-radius: 9px; }"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);
    row->addWidget(icon_label(content_icon(QStringLiteral("info"), devicePixelRatioF()), strip), 0, Qt::AlignTop);
    row->addWidget(label(note, QStringLiteral("WorkHint"), strip), 1);
    notes_->addWidget(strip);
}

// Band 0 gives one column of cards, band 1 gives two, and band 2 also splits the declarations into
// two. The declarations wait for the widest band because their card is by then only half the width
// of the content.
void FinalCheckContent::relayout(int band) {
    card_columns_ = band >= 1 ? 2 : 1;
    declaration_columns_ = band >= 2 ? 2 : 1;
    // Takes all the cards out of the grid before placing any, so old and new positions never mix.
    // Removing a widget from a layout neither deletes nor hides it.
    for (QWidget* each : summary_cards_) cards_->removeWidget(each);
    // Fills row by row: with two columns, index 3 lands in row 1, column 1, and with one column in
    // row 3, column 0. Top alignment keeps a short card from stretching to the height of its
    // neighbour.
    for (int index = 0; index < int(summary_cards_.size()); ++index) {
        cards_->addWidget(summary_cards_[std::size_t(index)], index / card_columns_, index % card_columns_, Qt::AlignTop);
    }
    // Both columns are set each time. On going from two columns to one, a stretch left on the
    // second would keep reserving width for an empty column.
    for (int column = 0; column < 2; ++column) cards_->setColumnStretch(column, column < card_columns_ ? 1 : 0);
    // There is no such grid until the Declarations card has been added, and `add_summary` can
    // cause a layout before that.
    if (declarations_) {
        for (QWidget* each : declaration_rows_) declarations_->removeWidget(each);
        for (int index = 0; index < int(declaration_rows_.size()); ++index) {
            declarations_->addWidget(declaration_rows_[std::size_t(index)], index / declaration_columns_,
                                     index % declaration_columns_);
        }
        for (int column = 0; column < 2; ++column) {
            declarations_->setColumnStretch(column, column < declaration_columns_ ? 1 : 0);
        }
    }
}

// Takes the buttons as its children and keeps them in the order given, which `relayout` reads by
// position. The first arrangement comes last, when the buttons and the grid are both in place.
FinalActions::FinalActions(const std::vector<QPushButton*>& buttons, QWidget* parent)
    : ArrangedContent({600}, parent), buttons_(buttons), grid_(new QGridLayout(this)) {
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(10);
    for (QPushButton* button : buttons_) button->setParent(this);
    arrange(FIRST_WIDTH);
}

// When wide, the first three buttons sit on the left and the fourth at the far right, pushed there
// by the empty stretching column 3. When narrow, they form two rows of two with equal widths.
void FinalActions::relayout(int band) {
    for (QPushButton* button : buttons_) grid_->removeWidget(button);
    // Clears the stretch of all five columns the wide form uses, because the two forms stretch
    // different ones and a leftover would distort the other.
    for (int column = 0; column < 5; ++column) grid_->setColumnStretch(column, 0);
    // Both arrangements address four buttons by index, so a shorter list is left unplaced rather
    // than read past its end.
    if (buttons_.size() < 4) return;
    if (band > 0) {
        grid_->addWidget(buttons_[0], 0, 0);
        grid_->addWidget(buttons_[1], 0, 1);
        grid_->addWidget(buttons_[2], 0, 2);
        grid_->setColumnStretch(3, 1);
        grid_->addWidget(buttons_[3], 0, 4);
    } else {
        grid_->addWidget(buttons_[0], 0, 0);
        grid_->addWidget(buttons_[1], 0, 1);
        grid_->addWidget(buttons_[2], 1, 0);
        grid_->addWidget(buttons_[3], 1, 1);
        grid_->setColumnStretch(0, 1);
        grid_->setColumnStretch(1, 1);
    }
}

// ---- the step ----

void show_final_check(shell::MainWindow& window, const Json& account, const PublishFunction& publish) {
    WizardState& state = wizard_state(window);
    // A copy, so the dialog keeps describing one state of the draft even if the wizard's sections
    // change while it is open. The references to members taken below point into this copy.
    const Json sections = state.sections;
    // Stays empty when there is no hook or the hook throws. `final_readiness` then treats both
    // checks as out of date, so the dialog still opens and offers to run them again.
    QString fingerprint;
    if (const auto& hook = window.registry().get<PublishHooks>()._publish_manuscript_fingerprint) {
        try {
            fingerprint = hook(window);
        } catch (const std::exception&) {
            // A manuscript that cannot be fingerprinted has no current checks.
        }
    }
    // A cover counts only when image bytes are held and are not empty. What the cover section says
    // about it is judged separately.
    const Readiness ready = final_readiness(sections, state.cover_bytes && !state.cover_bytes->isEmpty(), fingerprint);

    QDialog dialog(&window);
    dialog.setWindowTitle(QStringLiteral("Final Check"));
    dialog.setModal(true);
    dialog.setFont(QFont(QStringLiteral("Inter"), 10));
    dialog.setMinimumWidth(400);
    dialog.resize(1120, 850);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(16);
    auto* heading = new QLabel(QStringLiteral("Final Check"), &dialog);
    heading->setTextFormat(Qt::PlainText);
    _style_publish_heading(heading);
    layout->addWidget(heading);

    const Json& work = json_member(sections, "workDetails", null_json());
    const Json& profile = json_member(sections, "authorProfile", null_json());
    QString title = work.is_object() ? json_text(work, "title") : QString();
    if (title.isEmpty()) title = QStringLiteral("Untitled");
    QString author = profile.is_object() ? json_text(profile, "name") : QString();
    // The embedded profile is consulted only when the separate one gave no name. If neither has
    // one, the sentence below leaves out the "by" part and ends after the title.
    if (author.isEmpty() && work.is_object()) {
        const Json& embedded = json_member(work, "authorProfile", null_json());
        if (embedded.is_object()) author = json_text(embedded, "name");
    }
    auto* intro = new QLabel(QStringLiteral("Review the publication setup for “") + title + QStringLiteral("”") +
                                 (author.isEmpty() ? QStringLiteral(".") : QStringLiteral(" by ") + author + QLatin1Char('.')) +
                                 QStringLiteral(" Files remain private until backend validation and activation complete."),
                             &dialog);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    workspace::author_theme::style_help(intro);
    // Setting a style sheet replaces the whole text, so the existing rules are read back and kept
    // in front. The added rule comes later and therefore wins where both set the same property.
    intro->setStyleSheet(intro->styleSheet() +
                         QStringLiteral("\nQLabel[authorHelp=\"info\"] { font-size: 15px; color: #756452; }"));
    layout->addWidget(intro);

    // Made without a parent because `FinalCheckContent` puts it inside its banner and owns it from
    // then on.
    auto* integrity = new QLabel(integrity_text(sections, ready));
    auto* content = new FinalCheckContent(integrity);
    content->setObjectName(QStringLiteral("FinalCheckContent"));
    for (const Summary& summary : final_summaries(sections, ready)) content->add_summary(summary.title, summary.lines);
    content->readiness(ready);
    if (!ready.publish_ready()) {
        content->add_note(QStringLiteral("Publishing stays locked until every required item above is current. If the "
                                         "manuscript changed after its checks, return to Content Declaration and run the "
                                         "Content Check and Quality Check again."));
    }
    place_step_content(dialog, layout, content);

    // Where the author goes once this dialog has closed.
    std::optional<QString> then;
    // Offered only when a check is missing or out of date. A current Quality Check with errors or
    // without the author's review does not bring up this button, since a new run is not what it
    // lacks.
    if (!ready.content_current || !ready.quality_current) {
        auto* rerun = new QPushButton(QStringLiteral("Re-run Checks"), &dialog);
        rerun->setMinimumWidth(120);
        rerun->setIcon(QIcon(quality_icon(QStringLiteral("refresh"), dialog.devicePixelRatioF())));
        _make_primary(rerun);
        layout->addWidget(rerun, 0, Qt::AlignLeft);
        // Records the destination and closes the dialog; the step itself is opened at the end of
        // the function. Capturing by reference works because the dialog runs and ends while these
        // locals still exist.
        QObject::connect(rerun, &QPushButton::clicked, &dialog, [&] {
            then = QStringLiteral("content_declaration");
            dialog.reject();
        });
    }

    auto* back = new QPushButton(QStringLiteral("Back"));
    back->setMinimumWidth(100);
    // A single ampersand in a button's text marks a keyboard mnemonic, so it is doubled to show as
    // one.
    auto* save_exit = new QPushButton(QStringLiteral("Save && Exit"));
    save_exit->setMinimumWidth(110);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setMinimumWidth(100);
    auto* publish_button = new QPushButton(QStringLiteral("Publish to Evrelle Read"));
    publish_button->setMinimumWidth(165);
    publish_button->setIcon(upload_icon(Qt::white));
    _make_primary(publish_button);
    // Settled once from the readiness worked out when the dialog opened. Nothing here enables the
    // button later, so changes to the draft take effect when the step is opened again.
    publish_button->setEnabled(ready.publish_ready());
    // The order is significant: `FinalActions` places these by index and sets the fourth apart on
    // the right. It also becomes their parent, which is why they were created without one.
    auto* actions = new FinalActions({back, save_exit, cancel, publish_button}, &dialog);
    actions->setObjectName(QStringLiteral("FinalActions"));
    layout->addWidget(actions);
    _apply_publish_dialog_style(&dialog);

    QObject::connect(back, &QPushButton::clicked, &dialog, [&] {
        then = QStringLiteral("preview");
        dialog.reject();
    });
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    // The dialog closes only when the draft was stored, so a failed save leaves the author on this
    // step. The same action is handed to `_exec_publish_step` below.
    const auto save = [&] {
        if (_persist_publication_draft(window, QStringLiteral("final_check"), &dialog)) dialog.reject();
    };
    QObject::connect(save_exit, &QPushButton::clicked, &dialog, save);
    bool published = false;
    QObject::connect(publish_button, &QPushButton::clicked, &dialog, [&] {
        // A publish function passed in by the caller takes the place of `publish_private`. Both
        // report success as a boolean, and the dialog is the parent for whatever they show.
        const bool done = publish ? publish(window, account, &dialog) : publish_private(window, account, &dialog);
        // Returning here keeps the dialog open and the draft untouched, so the author can try
        // again.
        if (!done) return;
        // The stored draft and the wizard's state are dropped only after success is reported.
        // Clearing them sooner would lose the setup if publishing failed.
        _clear_publication_draft(window);
        _reset_publication_state(window);
        shell::Message message;
        message.title = QStringLiteral("Published successfully");
        message.text = QStringLiteral("Evrelle confirmed your publication is complete and ready for readers. Available "
                                      "editions can now appear in Discover. Open My Books to see your book as it now "
                                      "stands.");
        shell::prompts_for(&dialog).message(&dialog, message);
        // Read after the dialog has ended, where it selects the return to the author hub over
        // resuming another step.
        published = true;
        dialog.accept();
    });

    // Runs the dialog until it closes, so the code below sees the final values of `published` and
    // `then`.
    _exec_publish_step(dialog, window, account, QStringLiteral("final_check"), save);
    if (published) {
        // The host dropped this step's leave hook when the dialog ended, so going home does not
        // save the finished wizard's draft again.
        const auto& hub = window.registry().get<shell::AuthorHubHooks>();
        // Both hooks are optional and are tested before use. The page is switched first and then
        // refreshed, so that the hub can show the new book.
        if (window.author_hub()) {
            if (hub.show_page) hub.show_page(window, 0);
            if (hub.refresh_hub) hub.refresh_hub(window);
        }
        return;
    }
    // Unset after Cancel or Save & Exit, in which case no other step opens. Back sets "preview"
    // and Re-run Checks sets "content_declaration". Waiting until now keeps the next step from
    // opening on top of this dialog.
    if (then) _resume_publication(window, account, *then);
}

}  // namespace evrelle::publish
