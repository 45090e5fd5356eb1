#pragma once

#include "author_hub/records.h"

#include <QString>
#include <optional>
#include <vector>

// One book of the author as the workspace shows it: the lifecycle records of that book (cloud
// publication, local manuscript, Format and Publish entries, beta reads) joined by identity alone.
// Titles are never compared. Nothing here changes a record or keeps anything.
namespace evrelle::library {

using author_hub::AuthorProject;
using author_hub::ProjectPtr;
using author_hub::Projects;

struct AuthorWork {
    // The remote id of the record that opened the work, else its project id.
    QString key;
    // In the order they joined; shared with the caller's list, not copied.
    Projects records;

    ProjectPtr book() const;     // the first book record, or null
    ProjectPtr beta() const;     // the first beta record, or null
    ProjectPtr primary() const;  // the book, else the beta
};

// What needs the author and where its action leads ("beta", "manuscript", "publishing", and the
// book model's "publication" and "format").
struct AttentionItem {
    QString explanation;
    QString action;
    QString destination;
};

// The works of `projects` in the order they were opened. Book records open the works they belong
// to whatever the input order; a work holds at most one book record.
std::vector<AuthorWork> aggregate_works(const Projects& projects);

// The reasons the work's first beta and first book need the author, in a fixed order.
std::vector<AttentionItem> attention_items(const AuthorWork& work);

// Readers of a record's `extra`: a missing key, or a value of another type, counts as absent.
const OrderedJson* extra_value(const AuthorProject& record, const char* key);
QString extra_text(const AuthorProject& record, const char* key);
bool extra_true(const AuthorProject& record, const char* key);
// A whole number (not a boolean, not a fraction), as JSON holds it.
std::optional<qint64> extra_whole(const AuthorProject& record, const char* key);
// A count a card shows (comments, invitations), held to 0…MAX_SERVICE_COUNT as the service's are.
std::optional<qint64> extra_count(const AuthorProject& record, const char* key);

}  // namespace evrelle::library
