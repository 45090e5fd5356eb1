/*
 * Derives the texts and stage rows shown for one work from its records, without storing anything.
 * Title, chips and figures go to the first record that offers a usable value, so record order
 * matters there, while the leading stage and latest date come from comparing all records.
 * workspace_stages draws the local check, formatting state and figures together into rows.
 * Optional data sits in loosely typed JSON, so a member of the wrong type is treated as absent and
 * the search moves on.
 */
#include "library/book_workspace.h"

#include "common/json_writer.h"
#include "common/text.h"
#include "library/books.h"
#include "library/library_text.h"

namespace evrelle::library {

using author_hub::AuthorProjectStatus;

namespace {

// A text member of an object, or empty for anything else.
QString member_text(const OrderedJson* object, const char* key) {
    // Callers pass the result of extra_value straight in, so a null pointer or a non-object has to
    // end here as empty text.
    if (!object || !object->is_object()) return {};
    const auto found = object->find(key);
    if (found == object->end() || !found->is_string()) return {};
    return QString::fromStdString(found->get<std::string>());
}

// Rejects blank text and whole-title placeholders in any letter case; "Untitled Love" still
// passes. "title not set" is included because book_title returns that wording itself, and a stored
// copy must not count as a real title.
bool usable_title(const QString& candidate) {
    const QString trimmed = candidate.trimmed();
    if (trimmed.isEmpty()) return false;
    const QString folded = casefold(trimmed);
    return folded != QLatin1String("untitled book") && folded != QLatin1String("untitled") &&
           folded != QLatin1String("title not set");
}

// A figure as the workspace shows it: integers as digits, other numbers in their shortest form
// that keeps a decimal point, text as received; none for anything else.
std::optional<QString> figure(const OrderedJson& value) {
    // The integer test is also true for unsigned values, so the inner check picks the matching
    // 64-bit type and large unsigned values keep their digits.
    if (value.is_number_integer()) {
        return value.is_number_unsigned() ? QString::number(value.get<quint64>()) : QString::number(value.get<qint64>());
    }
    if (value.is_number_float()) return QString::fromStdString(format_double(value.get<double>()));
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return std::nullopt;
}

}  // namespace

bool work_local(const AuthorWork& work) {
    // The work may have no book record, so the pointer is tested before its fields. Either a
    // manuscript path or the local_available flag is enough.
    const ProjectPtr book = work.book();
    return book && (!book->manuscript_path.isEmpty() || extra_true(*book, "local_available"));
}

QString book_title(const AuthorWork& work) {
    for (const ProjectPtr& record : work.records) {
        // All three candidates of one record are tried before the next record. If the first has
        // "Untitled" in workDetails and "Dawn" as savedTitle, the result is "Dawn", whatever later
        // records hold.
        const OrderedJson* details = extra_value(*record, "workDetails");
        const OrderedJson* saved = extra_value(*record, "savedTitle");
        const QString candidates[] = {member_text(details, "title"),
                                      saved && saved->is_string() ? QString::fromStdString(saved->get<std::string>()) : QString(),
                                      record->title};
        for (const QString& candidate : candidates)
            if (usable_title(candidate)) return candidate.trimmed();
    }
    return QStringLiteral("Title not set");
}

QStringList metadata_chips(const AuthorWork& work) {
    QStringList chips;
    // Each key is settled by the first record with a non-blank value, looking in workDetails
    // before the record's own extra data.
    for (const char* key : {"genre", "subgenre", "ageRange", "audience"}) {
        for (const ProjectPtr& record : work.records) {
            QString value = member_text(extra_value(*record, "workDetails"), key).trimmed();
            if (value.isEmpty()) value = member_text(&record->extra, key).trimmed();
            if (value.isEmpty()) continue;
            // The break below runs for a duplicate too: genre and subgenre both "Fantasy" give one
            // chip, and no later record is asked for a different subgenre. The comparison is
            // case-sensitive.
            if (!chips.contains(value)) chips << value;
            break;
        }
    }
    return chips;
}

// Figures are never merged across records. A record whose entries are all blank or unusable is
// passed over, and the first with at least one figure supplies the whole list.
std::vector<std::pair<QString, QString>> performance_values(const AuthorWork& work) {
    for (const ProjectPtr& record : work.records) {
        const OrderedJson* performance = extra_value(*record, "performance");
        if (!performance || !performance->is_object()) continue;
        std::vector<std::pair<QString, QString>> values;
        for (const PerformanceKey& entry : PERFORMANCE_KEYS) {
            const auto found = performance->find(entry.key);
            if (found == performance->end()) continue;
            const std::optional<QString> text = figure(*found);
            if (!text) continue;
            const QString trimmed = text->trimmed();
            // Blank text and a lone dash count as no figure, but a zero is kept as "0". Trimming
            // serves this test only; the text is stored as received.
            if (trimmed.isEmpty() || trimmed == QStringLiteral("—") || trimmed == QLatin1String("-")) continue;
            values.emplace_back(QString::fromLatin1(entry.key), *text);
        }
        if (!values.empty()) return values;
    }
    return {};
}

// Stages follow record order and may repeat. A record flagged format_project adds its stage
// whatever that is, so a non-empty list means formatting has at least begun, which
// formatting_state relies on.
QStringList format_stages(const AuthorWork& work) {
    QStringList stages;
    for (const ProjectPtr& record : work.records) {
        const QString record_stage = stage(*record);
        if (extra_true(*record, "format_project") || record_stage == QLatin1String("Formatting") ||
            record_stage == QLatin1String("Formatted") || record_stage == QLatin1String("Ready to Publish")) {
            stages << record_stage;
        }
    }
    return stages;
}

QString formatting_state(const AuthorWork& work) {
    const QStringList stages = format_stages(work);
    // One finished record is enough, even if others are still being formatted.
    if (stages.contains(QStringLiteral("Formatted")) || stages.contains(QStringLiteral("Ready to Publish")))
        return QStringLiteral("Ready");
    // Built pages stay built once the book moves on to Publishing or is published.
    for (const ProjectPtr& record : work.records)
        if (extra_text(*record, "format_status").compare(QLatin1String("formatted"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("Ready");
    return stages.isEmpty() ? QStringLiteral("Not started") : QStringLiteral("In progress");
}

std::vector<WorkspaceStage> workspace_stages(const AuthorWork& work) {
    const bool local = work_local(work);
    const ProjectPtr book = work.book();
    const ProjectPtr beta = work.beta();
    std::vector<WorkspaceStage> rows;

    rows.push_back({QStringLiteral("Manuscript"), local ? QStringLiteral("Available") : QStringLiteral("Not on this device"),
                    QStringLiteral("Keep writing and refining your manuscript."), QStringLiteral("beta-file"),
                    local ? QStringLiteral("active") : QStringLiteral("muted")});

    QString beta_state = QStringLiteral("Not started");
    // The readers text replaces the status wording when present, while the tone below still
    // follows the status alone.
    if (beta) beta_state = beta->readers_text.isEmpty() ? author_hub::status_text(beta->status) : beta->readers_text;
    const QString beta_tone = !beta                                             ? QStringLiteral("muted")
                              : beta->status == AuthorProjectStatus::COMPLETED_BETA ? QStringLiteral("ready")
                                                                                    : QStringLiteral("active");
    rows.push_back({QStringLiteral("Beta Reading"), beta_state, QStringLiteral("Get feedback from early readers."),
                    QStringLiteral("beta-users"), beta_tone});

    // The tone is picked by comparing this text, so the wording returned by formatting_state and
    // the literals below must change together.
    const QString formatting = formatting_state(work);
    rows.push_back({QStringLiteral("Formatting"), formatting, QStringLiteral("Prepare your book for publication."),
                    QStringLiteral("beta-book-open"),
                    formatting == QLatin1String("Ready")         ? QStringLiteral("ready")
                    : formatting == QLatin1String("In progress") ? QStringLiteral("active")
                                                                 : QStringLiteral("muted")});

    QString publishing = QStringLiteral("Not started");
    // Any status other than DRAFT supplies its own wording. Only a draft is checked for setup,
    // where the flag or a remote id is enough.
    if (book && book->status != AuthorProjectStatus::DRAFT) publishing = author_hub::status_text(book->status);
    else if (book && (extra_true(*book, "publishing_setup") || !book->remote_id.isEmpty()))
        publishing = QStringLiteral("Setup in progress");
    const bool published = book && book->status == AuthorProjectStatus::PUBLISHED;
    // The active tone depends on the exact "Setup in progress" text assigned above, so keep both
    // literals equal.
    rows.push_back({QStringLiteral("Publishing"), publishing, QStringLiteral("Set up and publish your book."),
                    QStringLiteral("beta-send"),
                    published                                          ? QStringLiteral("ready")
                    : publishing == QLatin1String("Setup in progress") ? QStringLiteral("active")
                                                                       : QStringLiteral("muted")});

    // Only the presence of figures matters here, so this row agrees with what performance_values
    // returns.
    const bool reporting = !performance_values(work).empty();
    rows.push_back({QStringLiteral("Readers / Performance"),
                    reporting ? QStringLiteral("Reporting available") : QStringLiteral("No data yet"),
                    QStringLiteral("Track reader feedback and performance."), QStringLiteral("beta-chart"),
                    reporting ? QStringLiteral("active") : QStringLiteral("muted")});
    return rows;
}

QString hero_stage(const AuthorWork& work) {
    ProjectPtr highest;
    // The strict comparison keeps the earlier record when ranks are equal. A work without records
    // leaves the pointer null and gives empty text.
    for (const ProjectPtr& record : work.records)
        if (!highest || rank(*record) > rank(*highest)) highest = record;
    if (!highest) return {};
    const QString shown = stage(*highest);
    return shown == QLatin1String("Writing") ? QStringLiteral("Draft") : shown;
}

QString last_updated_line(const AuthorWork& work) {
    QString shown;
    QDateTime latest;
    for (const ProjectPtr& record : work.records) {
        // A date with no readable form is skipped before it is compared, so it cannot displace one
        // that can be shown.
        const QString date = human_date(record->updated_text);
        if (date.isEmpty()) continue;
        const QDateTime instant = parsed_date(record->updated_text);
        // The first readable date is taken unconditionally, because latest holds no valid instant
        // yet. Equal instants keep the earlier record's text.
        if (shown.isEmpty() || instant > latest) {
            shown = date;
            latest = instant;
        }
    }
    return shown.isEmpty() ? QString() : QStringLiteral("Last updated ") + shown;
}

QString beta_facts(const AuthorWork& work) {
    const ProjectPtr beta = work.beta();
    if (!beta) return {};
    QStringList facts;
    if (!beta->readers_text.isEmpty()) facts << beta->readers_text;
    // Adds a fact such as "3 comments" only when extra_count yields a number; otherwise the fact
    // is left out rather than shown as zero.
    const auto counted = [&](const char* key, const char* word) {
        if (const std::optional<qint64> number = extra_count(*beta, key))
            facts << QString::number(*number) + QLatin1Char(' ') + QString::fromLatin1(word);
    };
    counted("comments", "comments");
    counted("unread_comments", "unread");
    // Invitation counts appear only for a record flagged cloud_beta, even if the numbers are
    // stored on others.
    if (extra_true(*beta, "cloud_beta")) {
        counted("invited_count", "invited");
        counted("accepted_count", "accepted");
    }
    const OrderedJson* deliveries = extra_value(*beta, "deliveries");
    // An absent or empty list adds nothing, but a list with no received entry still adds "0 latest
    // deliveries confirmed". Entries that are not objects are ignored.
    if (extra_true(*beta, "local_beta") && deliveries && deliveries->is_array() && !deliveries->empty()) {
        qint64 received = 0;
        for (const OrderedJson& delivery : *deliveries) {
            if (!delivery.is_object()) continue;
            const auto state = delivery.find("state");
            if (state != delivery.end() && state->is_string() && state->get<std::string>() == "received") ++received;
        }
        facts << QString::number(received) + QStringLiteral(" latest deliveries confirmed");
    }
    return facts.join(QStringLiteral(" · "));
}

}  // namespace evrelle::library
