/*
 * Sums up the checked findings as one row per category, then condenses the rows into the closing
 * message. result_rows groups findings by category, takes the status of each from the host's map
 * and uses it to separate dismissed findings from those still waiting for review. Those two groups
 * and the comparison in the diagnostics pick one of five explanations. The comparison passes
 * through unchanged: reviewing passages alters the wording and the counts, not the outcome.
 * result_summary works from finished rows alone, so it has to be called again with new rows after
 * a status changes.
 */
#include "content_checks/results_model.h"

#include "common/text.h"
#include "content_checks/priorities.h"

#include <QHash>
#include <map>

namespace evrelle::content_checks {

// verdict_of falls back to the first entry, so the consistent verdict has to stay in front.
const std::vector<std::pair<QString, QString>> VERDICTS = {
    {QStringLiteral("CONSISTENT"), QStringLiteral("Evrelle agrees")},
    {QStringLiteral("REVIEW RECOMMENDED"), QStringLiteral("Evrelle recommends a review")},
    {QStringLiteral("POSSIBLE MISMATCH"), QStringLiteral("Evrelle found a possible mismatch")},
};

// The order is a ranking: result_rows shows the first two codes that occur, however often later
// ones do. A phrase has to read on from "3 passages", and one that begins with a new plain verb
// also needs that verb in reason_line.
const std::vector<std::pair<QString, QString>> REASONS = {
    {QStringLiteral("stronger_than_declaration"), QStringLiteral("may be stronger than your declaration")},
    {QStringLiteral("unusual_density"), QStringLiteral("occur more often than expected for this book")},
    {QStringLiteral("audience_sensitivity"), QStringLiteral("deserve attention for your intended audience")},
    {QStringLiteral("high_sensitivity"), QStringLiteral("contain sensitive detail worth checking")},
    {QStringLiteral("graphic_bodily_detail"), QStringLiteral("may describe graphic bodily injury")},
    {QStringLiteral("graphic_bleeding"), QStringLiteral("may describe graphic bleeding")},
    {QStringLiteral("direct_bodily_impact"), QStringLiteral("describe a weapon striking the body")},
    {QStringLiteral("bloody_injury"), QStringLiteral("may describe a significant bloody injury")},
    {QStringLiteral("prolonged_suffering"), QStringLiteral("may describe prolonged suffering")},
    {QStringLiteral("sexual_violence_depicted"), QStringLiteral("may depict sexual violence")},
    {QStringLiteral("severe_self_harm"), QStringLiteral("may depict severe self-harm")},
};

namespace {

// Gives null for a missing key, so a lookup inside a missing verification object simply finds
// nothing.
const Json& value_of(const Json& object, std::string_view key) { return json_member(object, key, null_json()); }

// The first letter of every blank-separated word upper case, the rest lower case; an apostrophe
// never starts a new word.
QString capitalised(const QString& text) {
    // Lowering the whole text first makes "YOUNG ADULT" into "Young Adult". Blanks alone start a
    // word, so "don't" becomes "Don't" and not "Don'T".
    QString result = text.toLower();
    bool word_start = true;
    for (QChar& c : result) {
        if (c.isSpace()) {
            word_start = true;
        } else if (word_start) {
            c = c.toUpper();
            word_start = false;
        }
    }
    return result;
}

// "{n} passage(s) {phrase}", the phrase's first verb singular for one when it has a plain form.
QString reason_line(int n, const QString& phrase) {
    QString words = phrase;
    if (n == 1) {
        // "occur more often" becomes "1 passage occurs more often" for one and stays as it is for
        // three. Phrases that begin with "may" fit both numbers and are left alone.
        const qsizetype space = words.indexOf(u' ');
        const QString first = words.left(space);
        if (first == u"occur" || first == u"deserve" || first == u"contain" || first == u"describe")
            words = first + u's' + words.mid(space);
    }
    return counted(n, "passage", "passages") + u' ' + words;
}

// A finding without a whole-number intensity falls to level 0 and is counted among the general
// references.
int intensity_of(const Json& finding) {
    const Json& value = value_of(value_of(finding, "verification"), "intensity");
    return value.is_number_integer() ? int(value.get<long long>()) : 0;
}

bool carries_reason(const Json& finding, const QString& code) {
    const Json& reasons = value_of(value_of(finding, "verification"), "reasons");
    if (!reasons.is_array()) return false;
    // Converted once, so the loop compares the stored UTF-8 strings directly instead of making a
    // QString of each reason.
    const std::string wanted = code.toStdString();
    for (const Json& reason : reasons)
        if (reason.is_string() && reason.get_ref<const std::string&>() == wanted) return true;
    return false;
}

QString verdict_of(const QString& outcome) {
    for (const auto& [name, verdict] : VERDICTS)
        if (name == outcome) return verdict;
    // An outcome outside the table, for instance from a saved diagnostic, reads as agreement,
    // although the row keeps the unknown outcome text.
    return VERDICTS.front().second;
}

}  // namespace

OrderedJson DeclarationResultRow::to_json() const {
    // OrderedJson keeps keys in the order they are added, so the order of these statements is the
    // order in the written result.
    OrderedJson list = OrderedJson::array();
    for (const QString& reason : reasons) list.push_back(reason.toStdString());
    OrderedJson row = OrderedJson::object();
    row["key"] = key.toStdString();
    row["title"] = title.toStdString();
    row["declaration"] = declaration.toStdString();
    row["outcome"] = outcome.toStdString();
    row["verdict"] = verdict.toStdString();
    row["explanation"] = explanation.toStdString();
    row["reasons"] = list;
    row["count"] = count;
    row["review_count"] = review_count;
    row["action"] = action.toStdString();
    return row;
}

OrderedJson ResultSummary::to_json() const {
    OrderedJson summary = OrderedJson::object();
    summary["checked"] = checked;
    summary["consistent"] = consistent;
    summary["remaining"] = remaining;
    summary["message"] = message.toStdString();
    summary["action"] = action.toStdString();
    return summary;
}

QString audience_name(const Json& work) {
    // "young_adult" becomes "Young Adult". The underscore has to go before capitalising, since
    // only blanks start a word. An empty age range comes out as "Not Selected".
    QString age = json_text(value_of(work, "ageRange"));
    if (age.isEmpty()) age = QStringLiteral("Not selected");
    return capitalised(age.replace(u'_', u' '));
}

std::vector<DeclarationResultRow> result_rows(const CategoryNames& names, const Json& ratings, const Json& diagnostics,
                                              const Json& findings, const Json& statuses, const Json& work) {
    // Holds pointers into findings, so the list must not change while the rows are built; the
    // finished rows keep none of them.
    QHash<QString, std::vector<const Json*>> by_category;
    if (findings.is_array())
        for (const Json& finding : findings)
            if (finding.is_object()) by_category[json_text(value_of(finding, "category"))].push_back(&finding);

    std::vector<DeclarationResultRow> rows;
    // The rows follow the order of names, and a category without findings still gets one. A
    // finding whose category is not among the names appears in no row.
    for (const auto& [key, caption] : names) {
        const std::string category = key.toStdString();
        const std::vector<const Json*> members = by_category.value(key);
        std::vector<const Json*> meaningful, unresolved;
        int count = 0;
        for (const Json* finding : members) {
            // Adds up detections, dismissed findings included, so count can be larger than the
            // number of findings: two findings with occurrenceCount 3 and 1 give 4.
            count += detection_count(*finding);
            const QString effective = status(*finding, statuses);
            // The status is worked out once and handed on. Only unreviewed findings can need
            // review, so unresolved is always a part of meaningful.
            if (effective != u"dismissed") meaningful.push_back(finding);
            if (needs_review_with_status(*finding, effective)) unresolved.push_back(finding);
        }
        const Json& diagnostic = value_of(diagnostics, category);
        QString outcome = json_text(value_of(diagnostic, "comparison"));
        // A category without a comparison counts as consistent, and one without a rating is shown
        // as declared "None".
        if (outcome.isEmpty()) outcome = QStringLiteral("CONSISTENT");
        QString rating = json_text(value_of(ratings, category));
        if (rating.isEmpty()) rating = QStringLiteral("none");
        const QString declared = capitalised(rating);
        // Number of findings that were not dismissed, by intensity. Reading an absent level
        // through the brackets below inserts it as 0, which is why no lookup is needed.
        std::map<int, int> levels;
        for (const Json* member : meaningful) ++levels[intensity_of(*member)];

        QString explanation;
        QStringList reasons;
        const int n = int(unresolved.size());
        // Tells "everything dismissed" from "nothing found": meaningful is empty in both cases,
        // but members only in the second.
        if (meaningful.empty() && !members.empty()) {
            explanation = QStringLiteral(
                "You marked the matches in this category as not relevant. No further passage review is needed.");
            reasons << counted(int(members.size()), "passage", "passages") + QStringLiteral(" marked not relevant");
        } else if (members.empty()) {
            explanation = QStringLiteral("We found no %1 indicators in this manuscript. No action is needed for this "
                                         "category.")
                              .arg(caption.toLower());
            reasons << QStringLiteral("No passages require review");
        } else if (n > 0) {
            // Both values go into one arg call, so a percent sign in the declaration is not taken
            // for a placeholder. One passage gives "1 passage may be stronger than your current
            // Mild declaration."
            if (outcome == u"POSSIBLE MISMATCH")
                explanation = QStringLiteral("%1 stronger than your current %2 declaration. Take a closer look, then "
                                             "decide whether to keep or adjust your declaration.")
                                  .arg(counted(n, "passage may be", "passages may be"), declared);
            else
                explanation = QStringLiteral("%1 a closer look alongside your %2 declaration and intended audience.")
                                  .arg(counted(n, "passage deserves", "passages deserve"), declared);
            // Each member counts once per code it carries.
            std::vector<int> with(REASONS.size(), 0);
            for (const Json* member : unresolved) {
                // Flags instead of a running count, so a code listed twice in one finding adds 1.
                // Codes that REASONS does not know are passed over.
                std::vector<bool> carried(REASONS.size(), false);
                const Json& codes = value_of(value_of(*member, "verification"), "reasons");
                if (!codes.is_array()) continue;
                for (const Json& code : codes) {
                    if (!code.is_string()) continue;
                    const QString text = json_text(code);
                    for (std::size_t i = 0; i < REASONS.size(); ++i)
                        if (REASONS[i].first == text) carried[i] = true;
                }
                for (std::size_t i = 0; i < REASONS.size(); ++i) with[i] += carried[i] ? 1 : 0;
            }
            // With unusual_density on 5 findings, audience_sensitivity on 1 and bloody_injury on
            // 9, the first two are shown, because the table order decides and not the numbers.
            // Together with the declaration line there are at most three reasons.
            for (std::size_t i = 0; i < REASONS.size(); ++i)
                if (with[i] > 0 && reasons.size() < 2) reasons << reason_line(with[i], REASONS[i].second);
            reasons << QStringLiteral("Your current declaration is %1").arg(declared);
        } else if (outcome != u"CONSISTENT") {
            // Reached when no passage waits for review but the comparison still differs, since
            // reviewing does not change the diagnostics.
            explanation = QStringLiteral("You have reviewed the flagged passages. The check still suggests revisiting "
                                         "your declaration; you remain free to keep your choice.");
            reasons << QStringLiteral("Flagged passages have been reviewed")
                    << QStringLiteral("Your current declaration is %1").arg(declared);
        } else {
            explanation = QStringLiteral("The content we found appears consistent with your %1 declaration and "
                                         "selected audience.")
                              .arg(declared);
            int references = 0;
            // This code is not in REASONS, because it speaks for the declaration: it extends the
            // explanation of a consistent category instead of giving a reason for review.
            for (const Json* member : meaningful)
                references += carries_reason(*member, QStringLiteral("genre_contextual_reference")) ? 1 : 0;
            if (references > 0) {
                QStringList context;
                // The age range is tested before audience_name is called, which would otherwise
                // put "Not Selected" into the sentence. Two references with "young_adult", no
                // subgenre and genre "Fantasy" read "2 passages fit the ordinary reference context
                // for Young Adult Fantasy."
                if (!json_text(value_of(work, "ageRange")).isEmpty()) context << audience_name(work);
                QString genre = json_text(value_of(work, "subgenre"));
                if (genre.isEmpty()) genre = json_text(value_of(work, "genre"));
                if (!genre.isEmpty()) context << genre;
                explanation += QStringLiteral(" %1 the ordinary reference context for %2.")
                                   .arg(counted(references, "passage fits", "passages fit"),
                                        context.isEmpty() ? QStringLiteral("this genre") : context.join(u' '));
            }
            const Json& cautious = value_of(diagnostic, "cautiousDeclaration");
            if (cautious.is_boolean() && cautious.get<bool>())
                explanation += QStringLiteral(" Your declaration is more cautious than the scan suggests, and you may "
                                              "keep it.");
            if (levels[0] > 0)
                reasons << counted(levels[0], "passage is a general reference", "passages are general references");
            if (levels[1] > 0) reasons << counted(levels[1], "passage appears mild", "passages appear mild");
            reasons << (levels[3] == 0 ? QStringLiteral("No strong or graphic passages")
                                       : QStringLiteral("Detected intensity is within your declaration"));
        }

        // Open reviews come first. A category whose findings were all dismissed still offers "View
        // matches", because count includes them.
        const QString action = n > 0       ? QStringLiteral("Review ") + counted(n, "passage", "passages")
                               : count > 0 ? QStringLiteral("View matches")
                                           : QStringLiteral("View details");
        // The values are given by position, so they have to follow the field order of
        // DeclarationResultRow; count and n are both int and could be swapped unnoticed.
        rows.push_back(DeclarationResultRow{key, caption, declared, outcome, verdict_of(outcome), explanation, reasons,
                                            count, n, action});
    }
    return rows;
}

ResultSummary result_summary(const std::vector<DeclarationResultRow>& rows) {
    ResultSummary summary;
    summary.checked = int(rows.size());
    for (const DeclarationResultRow& row : rows) {
        // Counts categories and not passages. A row can add to both numbers, since a consistent
        // category may still have passages to review.
        if (row.review_count > 0) ++summary.remaining;
        if (row.outcome == u"CONSISTENT") ++summary.consistent;
    }
    if (summary.remaining > 0) {
        // Needs more than half: 6 consistent of 10 gives 12 > 10 and "Most", while 5 of 10 gives
        // the other text. Doubling avoids rounding in an integer division.
        summary.message = (summary.consistent * 2 > summary.checked
                               ? QStringLiteral("Most declarations appear consistent.")
                               : QStringLiteral("A few declarations deserve a closer look."))
                          + QStringLiteral(" Start with the highlighted categories; the other matches are optional "
                                           "to view.");
        summary.action = QStringLiteral("Review %1 %2")
                             .arg(summary.remaining)
                             .arg(summary.remaining == 1 ? QStringLiteral("Category") : QStringLiteral("Categories"));
    } else {
        summary.message =
            summary.consistent == summary.checked
                ? QStringLiteral("Your declarations appear consistent with the manuscript. No passage review is needed.")
                : QStringLiteral("You have reviewed the flagged passages. Check your declarations, confirm your "
                                 "choices, and continue when you are ready.");
        summary.action = QStringLiteral("Continue Publishing");
    }
    return summary;
}

}  // namespace evrelle::content_checks
