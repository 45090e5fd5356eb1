/*
 * Builds the records that the library's tests join, label and inspect, without a service or a
 * catalog. The publication and beta builders both start from the plain book and put the
 * manuscript's id into `extra` as `projectId`, the link by which a beta read finds its book.
 */
#pragma once
// Lifecycle records as the library meets them, made in one line each.

#include "author_hub/records.h"
#include "common/reading_edition.h"

namespace evrelle::library::testing {

using author_hub::AuthorProjectKind;
using author_hub::AuthorProjectStatus;
using author_hub::ProjectPtr;

inline ProjectPtr book(const QString& id, const QString& title = QStringLiteral("Book"),
                       AuthorProjectStatus status = AuthorProjectStatus::DRAFT, const OrderedJson& extra = OrderedJson::object()) {
    ProjectPtr record = author_hub::make_project(id, title);
    record->status = status;
    record->extra = extra;
    return record;
}

// A cloud publication of manuscript `manuscript` (empty: the row carries no `projectId`).
inline ProjectPtr publication(const QString& manuscript, AuthorProjectStatus status = AuthorProjectStatus::PUBLISHED,
                              OrderedJson extra = OrderedJson::object()) {
    // The remote id is derived from the manuscript's id, so equal manuscripts give equal ids. An
    // empty one uses "unknown", which a beta can name to match it.
    const QString remote = reading_edition::publication_id(manuscript.isEmpty() ? QStringLiteral("unknown") : manuscript);
    if (!manuscript.isEmpty()) extra["projectId"] = manuscript.toStdString();
    ProjectPtr record = book(manuscript.isEmpty() ? remote : manuscript, QStringLiteral("Cloud"), status, extra);
    record->remote_id = remote;
    return record;
}

inline ProjectPtr beta(const QString& document, const QString& manuscript = {},
                       AuthorProjectStatus status = AuthorProjectStatus::ACTIVE_BETA, OrderedJson extra = OrderedJson::object()) {
    if (!manuscript.isEmpty()) extra["projectId"] = manuscript.toStdString();
    // The document id becomes the project id, and no remote id is set.
    ProjectPtr record = book(document, QStringLiteral("Beta"), status, extra);
    record->kind = AuthorProjectKind::BETA;
    return record;
}

}  // namespace evrelle::library::testing
