/*
 * Fills a reader store with one beta read and builds the service answer that goes with it, so that
 * benchmarks can time code that joins the two. The setup is saved first, then the sendings are
 * prepared, and the comments come last because each one is made from a snapshot that an earlier
 * prepare returned. The novel's text and the cover are made once per process and shared by later
 * calls. The answer is built without looking at the store, so the caller has to pass it the same
 * document id and the emails of the same readers.
 */
#pragma once
// One beta read in a reader journal as an author's sendings leave it: the generated 120,000-word
// novel with 40 chapter markers sent five times to the same readers, and 200 reader comments
// spread evenly over the snapshots.

#include "beta/cover_images.h"
#include "common/ids.h"
#include "common/json.h"
#include "fixtures/manuscript.h"
#include "model/record/content_view.h"
#include "reader_integration/reader_service.h"
#include "reader_integration/reader_store.h"
#include "support/reader/reader_comment.h"

#include <QStringList>
#include <array>
#include <vector>

namespace evrelle::bench {

inline constexpr int BETA_SENDINGS = 5;
inline constexpr int BETA_COMMENTS = 200;
inline constexpr int BETA_CHAPTERS = 40;

// The first call generates the whole manuscript and later calls return the same string, so ten
// beta reads in one journal pay for it once.
inline const QString& beta_novel_text() {
    static const QString text = model::history::text(testing::generate_manuscript());
    return text;
}

inline const QByteArray& beta_cover_bytes() {
    static const QByteArray bytes = beta::image_bytes(beta::placeholder(QStringLiteral("Book"), QStringLiteral("An Author")));
    return bytes;
}

// The beta read `document` launched under `title` and sent to `readers` (journal reader ids).
inline void add_beta_read(const reader::ReaderStore& store, const QString& document, const QString& title,
                          const QStringList& readers) {
    const reader::ReaderService service(store);
    const QString& text = beta_novel_text();
    OrderedJson markers = OrderedJson::array();
    // Markers stand at equal fractions of the text, not at its real headings: chapter 0 at offset
    // 0, chapter 20 at half the length. Multiplying before dividing keeps the rounding below one
    // character.
    for (int chapter = 0; chapter < BETA_CHAPTERS; ++chapter)
        markers.push_back({{"id", QStringLiteral("c%1").arg(chapter).toStdString()},
                           {"title", QStringLiteral("Chapter %1").arg(chapter + 1).toStdString()},
                           {"offset", qint64(text.size()) * chapter / BETA_CHAPTERS}});
    reader::BetaSetupOptions options;
    options.launch = true;
    store.save_beta_setup(document, title,
                          OrderedJson{{"title", title.toStdString()}, {"welcome_message", "Thank you for reading."}},
                          beta_cover_bytes(), options);
    std::array<std::vector<reader::Snapshot>, BETA_SENDINGS> sent;
    for (int sending = 0; sending < BETA_SENDINGS; ++sending) {
        reader::PushPayload payload;
        payload.document_id = document;
        payload.title = title;
        payload.content = text;
        payload.push_type = QStringLiteral("whole");
        // The sendings carry the same text, title and markers, so this new id is all that tells
        // their payloads apart.
        payload.source_version = uid();
        payload.project_id = document;
        payload.chapter_markers = markers;
        // The comment loop picks from this by reader position, so it relies on one snapshot for
        // each reader.
        sent[size_t(sending)] = service.prepare(payload, readers);
    }
    // Used as a divisor below, so `readers` must not be empty.
    const qsizetype count = readers.size();
    for (int n = 0; n < BETA_COMMENTS; ++n) {
        // Readers change fastest, then sendings. With ten readers, comment 57 goes to reader 7 of
        // sending 0 (57 / 10 = 5, 5 % 5 = 0), and each of the fifty snapshots ends with four
        // comments.
        const reader::Snapshot& snapshot = sent[size_t((n / count) % BETA_SENDINGS)][size_t(n % count)];
        // Starts move on 3,571 characters per comment (100, 3671, 7242) and wrap 200 short of the
        // end, so a full 40 characters can be taken wherever one lands.
        const QString passage = text.mid((qint64(n) * 3571 + 100) % (text.size() - 200), 40);
        const Json comment = reader::testing::reader_comment(snapshot, passage, "A reader's thought on this line.");
        service.receive_comment(snapshot.reader_id, to_ordered(comment));
    }
}

// What the service would answer for the beta read `document` sent to `emails`: every reader
// claimed and reading, a few with more comments than the journal holds, and three final reviews.
inline OrderedJson cloud_answer(const QString& document, const QStringList& emails) {
    OrderedJson progress = OrderedJson::array();
    OrderedJson reviews = OrderedJson::array();
    for (int n = 0; n < emails.size(); ++n) {
        // 43 characters, one letter repeated and a closing x. The letter follows the reader's
        // position, so ids stay distinct for up to 26 emails.
        const std::string invitation = std::string(42, char('a' + n % 26)) + "x";
        // With ten readers the journal holds 20 comments for each, and the 20, 21 or 22 here
        // matches or exceeds that. Progress runs from 0 to 0.9 for those ten.
        progress.push_back({{"invitationId", invitation},
                            {"readerKey", invitation},
                            {"state", "claimed"},
                            {"progress", 0.1 * n},
                            {"email", emails[n].toStdString()},
                            {"displayName", QStringLiteral("Reader %1").arg(n).toStdString()},
                            {"comments", 20 + n % 3},
                            {"lastActivity", "2026-03-05T09:30:00Z"}});
        // A review carries the same invitation id as its reader's progress entry. Fewer than three
        // emails give fewer reviews.
        if (n < 3)
            reviews.push_back({{"documentId", document.toStdString()},
                               {"invitationId", invitation},
                               {"feedback", {{"rating", 4}, {"summary", "Kept me reading."}}},
                               {"feedbackSubmittedAt", "2026-03-05T10:00:00.5+00:00"},
                               {"readerName", QStringLiteral("Reader %1").arg(n).toStdString()}});
    }
    return OrderedJson{{"betaProgress", progress}, {"finalReviews", reviews}, {"removedEmails", OrderedJson::array()}};
}

}  // namespace evrelle::bench
