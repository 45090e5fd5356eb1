#pragma once

#include "library/works.h"

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// What the book workspace page shows of one work, derived from its records when the page is built:
// the title, the genre and audience chips, the reporting figures and where the book stands in its
// five stages. Pure functions of the work; nothing is kept or changed.
namespace evrelle::library {

// The reporting keys in display order, with their labels.
struct PerformanceKey {
    const char* key;
    const char* label;
};
inline constexpr PerformanceKey PERFORMANCE_KEYS[] = {
    {"readers", "Readers"},           {"copies", "Copies"},
    {"revenue", "Gross sales"},       {"taxes", "Taxes"},
    {"processor_fees", "Processor fees"}, {"refunds", "Refunds"},
    {"net", "Net sales"},             {"evrelle_share", "Evrelle share"},
    {"author_earnings", "Author earnings"}, {"completion", "Completion"},
    {"ratings", "Ratings"},           {"rating", "Rating"},
};

// One stage of the book: its title, state, caption, icon name and tone ("active", "ready" or
// "muted").
struct WorkspaceStage {
    QString title;
    QString state;
    QString caption;
    QString icon;
    QString tone;
};

// The book record has a manuscript on this device.
bool work_local(const AuthorWork& work);
// The first usable title of the records, else "Title not set".
QString book_title(const AuthorWork& work);
// Genre, subgenre, age range and audience, each once.
QStringList metadata_chips(const AuthorWork& work);
// Key and shown value of the first record that reports anything, in key order.
std::vector<std::pair<QString, QString>> performance_values(const AuthorWork& work);
std::vector<WorkspaceStage> workspace_stages(const AuthorWork& work);
// The stage of each record that formats or has formatted the book.
QStringList format_stages(const AuthorWork& work);
// "Ready", "In progress" or "Not started".
QString formatting_state(const AuthorWork& work);
// The most advanced stage among the records ("Writing" shown as "Draft").
QString hero_stage(const AuthorWork& work);
// "Last updated " and the latest date of the records; empty when none has one.
QString last_updated_line(const AuthorWork& work);
// The beta record's readers, comments and invitations, joined by " · "; empty without any.
QString beta_facts(const AuthorWork& work);

}  // namespace evrelle::library
