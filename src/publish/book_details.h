#pragma once
// The book-details pages Publish adds around the manuscript (title page, copyright, dedication,
// acknowledgements, other books, about the author): their texts, their sections for the composed
// book and the reading stream, and the copyright record they read and write inside the
// manuscript's Format record. No widgets; interface thread. The functions take the manuscript's
// live record and the wizard's sections (by draft key); the window forms at the end read both
// from the active session.
#include "common/json.h"
#include "model/record/project.h"
#include "publishing/book.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::publish::book_details {

// The label readers see for each of publishing::KINDS, in the same order.
extern const QStringList LABELS;
QString label(const QString& kind);
// "book-details:" and the kind in lower case, blanks as "-".
QString section_id(const QString& kind);
// "front" for the first three kinds, "back" for the rest.
QString region(const QString& kind);

struct Page {
    QString kind;
    QString label;
    QString text;
    bool operator==(const Page&) const = default;
};

// A book of the author's library as the hub lists it.
struct LibraryBook {
    QString project_id;
    QString title;
    QString status;
};

// The live Copyright record inside the Format record of `project` (created with
// `publishMatterOnly` when missing), searched in the edition `readEdition.formatEditionId` names
// when it exists; made as "publish-copyright" with the local year when there is none. Throws
// Error when the stored Format record is not an object.
Json& copyright_entry(model::ProjectRecord& project, const Json& wizard);

// The book-details state as the step opens: the saved one with every kind enabled unless turned
// off, dedication and acknowledgements taken from the Format pages when never set, the other
// books from a loaded library, and the copyright baseline. Replaces `wizard.authorProfile` by the
// account's stored profile (else the wizard's own).
Json defaults(model::ProjectRecord& project, Json& wizard, const Json& stored_profile,
              const std::optional<std::vector<LibraryBook>>& library);

// The included pages with text, in kind order.
std::vector<Page> pages(model::ProjectRecord& project, const Json& wizard);
// The pages as edition-generated sections.
std::vector<publishing::Section> sections(model::ProjectRecord& project, const Json& wizard);
std::vector<publishing::Section> sections_of(const std::vector<Page>& pages);
// The composed book with its matter pages replaced by the book-details pages.
publishing::Book apply(const publishing::Book& book, model::ProjectRecord& project, const Json& wizard);
// The pages' blocks around a manuscript stream, every block renumbered.
Json read_blocks(model::ProjectRecord& project, const Json& wizard, Json manuscript);

// SHA-256 hex of the record as JSON with sorted keys, ", " and ": ", non-ASCII kept. Stored in
// drafts: this layout never changes.
QString record_hash(const Json& record);

// Puts a draft's saved Copyright record back into the Format record, unless the record was
// changed elsewhere since the baseline the draft holds.
void restore_copyright(model::ProjectRecord& project, const Json& wizard, const Json& saved);

// The window forms: the active session's live record and the wizard's sections. Without an active
// session there are no pages.
std::vector<Page> pages(shell::MainWindow& window);
std::vector<publishing::Section> sections(shell::MainWindow& window);
// The Copyright record of the active manuscript; throws Error without one.
Json& copyright_entry(shell::MainWindow& window);
// The active session's live record; throws Error without one.
model::ProjectRecord& live_project(shell::MainWindow& window);
// The author hub's books once its library has loaded; nothing before or without a hub.
std::optional<std::vector<LibraryBook>> library_books(shell::MainWindow& window);

}  // namespace evrelle::publish::book_details
