/*
 * Builds a fixed-shape list of records in memory, taking its ids from uid(). One list of 50
 * manuscript ids ties the loops together: entries 0 to 19 back the published books, 20 to 49 the
 * drafts, and the beta reads borrow from both ranges. Records about the same book are separate
 * objects linked by that id, held as their project id, in extra's projectId or within remote_id. A
 * call returns 20 + 10 + 30 + 10 = 70 records.
 */
#pragma once
// An author library as a load gives it: 50 books (20 published, 10 of them with a saved manuscript
// record of their own, 10 in Format or Publish, 20 drafts) and 10 beta reads of drafts and
// published books, with comment and delivery counts.
#include "author_hub/records.h"
#include "common/ids.h"
#include "common/json.h"
#include "common/reading_edition.h"

#include <QStringList>

namespace evrelle::bench {

inline author_hub::Projects library_records() {
    using author_hub::AuthorProjectKind;
    using author_hub::AuthorProjectStatus;
    author_hub::Projects records;
    QStringList manuscripts;
    for (int n = 0; n < 50; ++n) manuscripts.append(uid());
    for (int n = 0; n < 20; ++n) {
        // The published record has an id of its own; only remote_id and projectId lead back to
        // manuscripts[n]. The saved record below uses manuscripts[n] directly, so the first ten
        // books appear twice under different ids.
        auto published = author_hub::make_project(uid(), QStringLiteral("Published %1").arg(n));
        published->status = AuthorProjectStatus::PUBLISHED;
        published->remote_id = reading_edition::publication_id(manuscripts[n]);
        published->extra = OrderedJson{{"projectId", manuscripts[n].toStdString()},
                                       {"readers", 1200 + n},
                                       {"ratings", 40 + n},
                                       {"rating", 4.25},
                                       {"performance", {{"readers", 1200 + n}}},
                                       {"update_available", n % 7 == 0}};
        records.push_back(published);
        if (n < 10) {
            auto saved = author_hub::make_project(manuscripts[n], QStringLiteral("Published %1").arg(n));
            saved->manuscript_path = QStringLiteral("/books/published-%1.pmq").arg(n);
            saved->extra = OrderedJson{{"word_count", 90000 + n}, {"local_available", true}};
            records.push_back(saved);
        }
    }
    for (int n = 20; n < 50; ++n) {
        auto draft = author_hub::make_project(manuscripts[n], QStringLiteral("Draft %1").arg(n));
        draft->manuscript_path = QStringLiteral("/books/draft-%1.pmq").arg(n);
        draft->extra = OrderedJson{{"word_count", 60000 + n}};
        // The branches exclude each other: drafts 20 to 24 get format_project, 25 to 27
        // format_status, 28 and 29 publishing_setup, and 30 to 49 none of them.
        if (n < 25) draft->extra["format_project"] = true;
        else if (n < 28) draft->extra["format_status"] = "Formatted";
        else if (n < 30) draft->extra["publishing_setup"] = true;
        records.push_back(draft);
    }
    for (int n = 0; n < 10; ++n) {
        // Beta reads 0 to 4 take published books 0 to 4, which also have saved records; 5 to 9
        // take drafts 25 to 29.
        const QString& manuscript = manuscripts[n < 5 ? n : 20 + n];
        auto beta_read = author_hub::make_project(manuscript, QStringLiteral("Beta %1").arg(n));
        beta_read->kind = AuthorProjectKind::BETA;
        // Numbers 0, 3, 6 and 9 are completed, the other six active.
        beta_read->status = n % 3 == 0 ? AuthorProjectStatus::COMPLETED_BETA : AuthorProjectStatus::ACTIVE_BETA;
        beta_read->readers_text = QStringLiteral("10 readers");
        beta_read->extra = OrderedJson{{"projectId", manuscript.toStdString()},
                                       {"unread_comments", n * 3},
                                       {"comments", 200},
                                       {"deliveries", 50},
                                       {"readers", 10}};
        records.push_back(beta_read);
    }
    return records;
}

}  // namespace evrelle::bench
