#pragma once

#include "common/json.h"

#include <QString>
#include <vector>

// The explicit entries of the hub's workflows: a manuscript is listed as a Format project or a
// beta manuscript only once the author entered that workflow for it. One small JSON file per
// project, filtered by the signed-in account on every read.
namespace evrelle::author_hub::catalog {

inline constexpr const char* FORMAT_PROJECTS = "format-projects";
inline constexpr const char* BETA_MANUSCRIPTS = "beta-manuscripts";
inline constexpr const char* OWNER_FILE = "author-catalog-owner.json";

QString directory(const QString& location, const QString& collection = QLatin1String(FORMAT_PROJECTS));

// Writes or replaces the project's record, owned by the signed-in account (the word `register`
// is taken by the language). Throws Error on file-system failures.
void register_project(const QString& location, const QString& project_id, const QString& title,
                      const QString& manuscript_path, const QString& collection = QLatin1String(FORMAT_PROJECTS),
                      bool first_step_complete = false);

// The records the signed-in account may see, in folder listing order.
std::vector<Json> entries(const QString& location, const QString& collection = QLatin1String(FORMAT_PROJECTS));

// The signed-in account's id from the stored login and its cached profile; empty when nobody is
// signed in or the login cannot be read. Never sends a request.
QString current_owner();

// The account to which records without an owner belong, recording `owner` when none is yet.
// A damaged owner file gives an empty answer and is left alone.
QString legacy_owner(const QString& location, const QString& owner = {});

// Whether the signed-in account owns the project in the collection.
bool owns(const QString& location, const QString& project_id, const QString& collection = QLatin1String(FORMAT_PROJECTS));

// The same three with the owner given, for callers that already know it (and for tests).
void register_project_as(const QString& owner, const QString& location, const QString& project_id, const QString& title,
                         const QString& manuscript_path, const QString& collection, bool first_step_complete);
std::vector<Json> entries_for(const QString& owner, const QString& location, const QString& collection);
bool owns_for(const QString& owner, const QString& location, const QString& project_id, const QString& collection);

// Deletes the Format and beta records whose owner (their own, else the owner file's) is `owner`;
// records of other accounts, unreadable ones and the owner file stay. Throws Error when a record
// of the account cannot be deleted.
void purge_owned(const QString& owner, const QString& location);

}  // namespace evrelle::author_hub::catalog
