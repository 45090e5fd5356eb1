#pragma once

#include "common/json.h"

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// Plain-language rows of the verification, one per declaration category, and their summary for
// the guided results screen. No policy of its own: it counts, chooses sentences and picks the
// next action. The screens show the sentences as they come. Pure; any thread.
namespace evrelle::content_checks {

struct DeclarationResultRow {
    const QString key;
    const QString title;
    const QString declaration;
    const QString outcome;
    const QString verdict;
    const QString explanation;
    const QStringList reasons;
    const int count = 0;
    const int review_count = 0;
    const QString action;

    OrderedJson to_json() const;
};

struct ResultSummary {
    int checked = 0;
    int consistent = 0;
    int remaining = 0;
    QString message;
    QString action;

    OrderedJson to_json() const;
};

// Outcome to verdict; the verdict of "CONSISTENT" also serves any other outcome.
extern const std::vector<std::pair<QString, QString>> VERDICTS;
// Reason code to its plural phrase, in the order of the bullets.
extern const std::vector<std::pair<QString, QString>> REASONS;

// Category key and caption, in the order the rows take.
using CategoryNames = std::vector<std::pair<QString, QString>>;

QString audience_name(const Json& work);
std::vector<DeclarationResultRow> result_rows(const CategoryNames& names, const Json& ratings, const Json& diagnostics,
                                              const Json& findings, const Json& statuses, const Json& work);
ResultSummary result_summary(const std::vector<DeclarationResultRow>& rows);

}  // namespace evrelle::content_checks
