/*
 * Opens a ReaderStore in a temporary folder and writes snapshots, deliveries, comments and author
 * actions for tests to work on. The records hang together by id: a reader id goes into a snapshot,
 * the snapshot's id into its delivery and into a comment, and an action copies its ids from the
 * comment, so they are made in that order. Rows go in through the store's write call with plain
 * SQL, which ties the helpers to the table and column names. The free functions take a store,
 * while the test class owns one that SetUp opens.
 */
#pragma once
// A reader journal in a temporary folder, with rows the reader service would write.

#include "common/error.h"
#include "common/ids.h"
#include "common/json.h"
#include "common/storage/sqlite.h"
#include "reader_integration/reader_store.h"
#include "reader_integration/records.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <optional>

namespace evrelle::reader::testing {

// The message of the Error a call throws; empty when it succeeds.
inline QString failure(const std::function<void()>& call) {
    // Another type of exception passes through to the test. An Error with an empty message would
    // look the same as success.
    try {
        call();
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

// Snapshots, comments and, by default, actions share this one time, so a test that needs them in a
// set order cannot get it from created_at.
inline const char* const STAMP = "2026-03-05T11:00:00+00:00";

// Commits `snapshot` and its delivery in `state`, as the reader service does.
inline void commit_snapshot(const ReaderStore& store, const Snapshot& snapshot, const QString& state) {
    // Both inserts run inside one write call, the snapshot first, and the snapshot id ties the
    // delivery to it. The delivery's updated column is a constant 0, not the snapshot's time.
    store.write([&](SQLite::Database& database) {
        SQLite::Statement insert(database, "INSERT INTO snapshots (id, author, reader, document, payload, source) "
                                           "VALUES (?, ?, ?, ?, ?, ?)");
        sqlite::bind_text(insert, 1, snapshot.snapshot_id);
        sqlite::bind_text(insert, 2, snapshot.author_id);
        sqlite::bind_text(insert, 3, snapshot.reader_id);
        sqlite::bind_text(insert, 4, snapshot.document_id);
        // The payload column holds the snapshot's dictionary as JSON, beside the ids stored in
        // columns of their own. Both come from the same object, so they agree. Placeholders count
        // from 1 in the order of the column list.
        insert.bind(5, journal_json(snapshot.to_dict()));
        sqlite::bind_text(insert, 6, snapshot.content);
        insert.exec();
        SQLite::Statement delivery(database, "INSERT INTO deliveries (snapshot, state, updated) VALUES (?, ?, 0)");
        sqlite::bind_text(delivery, 1, snapshot.snapshot_id);
        sqlite::bind_text(delivery, 2, state);
        delivery.exec();
    });
}

// A saved contact called `name` (at name@example.org) who holds a delivered copy of `document`;
// its reader id.
inline QString add_holder(const ReaderStore& store, const QString& document, const char* name) {
    const QString reader = store.add_reader(QString::fromLatin1(name).toLower() + QStringLiteral("@example.org"),
                                            QString::fromLatin1(name));
    Snapshot snapshot;
    // Snapshot id and source version are new on each call, so several holders of one document each
    // have a snapshot of their own.
    snapshot.snapshot_id = uid();
    snapshot.document_id = document;
    snapshot.author_id = store.author_id();
    snapshot.reader_id = reader;
    snapshot.document_title = QStringLiteral("Salt Road");
    snapshot.push_type = QStringLiteral("whole");
    snapshot.created_at = QString::fromLatin1(STAMP);
    snapshot.content = QStringLiteral("Once.");
    snapshot.source_version = uid();
    commit_snapshot(store, snapshot, QStringLiteral("received"));
    return reader;
}

// Each test gets a fresh folder and store, since GoogleTest builds a new fixture object for every
// test. Helpers that make ids return them or the record holding them, for use in the next call.
class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the body does
        // not meet a null store.
        ASSERT_TRUE(folder.isValid());
        store = std::make_unique<ReaderStore>(folder.filePath(QStringLiteral("reader")));
    }

    // A snapshot of `document` for `reader`, committed with its delivery in `state`.
    QString add_snapshot(const QString& reader, const QString& document, const QString& state = QStringLiteral("pending"),
                         const QString& title = QStringLiteral("Book"), std::optional<QString> author = std::nullopt) {
        Snapshot snapshot;
        snapshot.snapshot_id = uid();
        snapshot.document_id = document;
        // Without an author the snapshot belongs to the store's own author. Passing another id
        // makes one that belongs to someone else.
        snapshot.author_id = author.value_or(store->author_id());
        snapshot.reader_id = reader;
        snapshot.document_title = title;
        snapshot.push_type = QStringLiteral("whole");
        snapshot.created_at = QString::fromLatin1(STAMP);
        // add_comment quotes this text, so the two must change together.
        snapshot.content = QStringLiteral("Once upon a time.");
        snapshot.source_version = uid();
        commit_snapshot(*store, snapshot, state);
        return snapshot.snapshot_id;
    }

    // A stored reader comment on a snapshot, with the reader's replies stamped as given.
    OrderedJson add_comment(const QString& reader, const QString& document, const QString& snapshot,
                            const std::vector<QString>& replies = {}) {
        OrderedJson comment = OrderedJson::object();
        comment["comment_id"] = uid().toStdString();
        comment["snapshot_id"] = snapshot.toStdString();
        comment["document_id"] = document.toStdString();
        comment["reader_id"] = reader.toStdString();
        // The passage fits the content that add_snapshot writes: "Once" is characters 0 to 4, the
        // end not included, with nothing before it and " upon a time." after it. A snapshot from
        // add_holder contains just "Once.", where text_after would not match.
        comment["selected_text"] = "Once";
        comment["start_offset"] = 0;
        comment["end_offset"] = 4;
        comment["text_before"] = "";
        comment["text_after"] = " upon a time.";
        comment["comment"] = "Lovely start";
        comment["created_at"] = STAMP;
        comment["status"] = "submitted";
        comment["reader_name"] = "Reader";
        // Without replies the key is left out altogether, rather than stored as an empty array.
        if (!replies.empty()) {
            OrderedJson list = OrderedJson::array();
            for (const QString& created : replies)
                list.push_back({{"id", uid().toStdString()}, {"role", "reader"}, {"text", "More"},
                                {"created", created.toStdString()}});
            comment["replies"] = list;
        }
        // The id column repeats the payload's comment_id, and the returned object is the same one
        // that was stored, so a test can compare against it or pass it to action_on.
        store->write([&](SQLite::Database& database) {
            SQLite::Statement insert(database, "INSERT INTO comments (id, document, payload) VALUES (?, ?, ?)");
            insert.bind(1, comment["comment_id"].get<std::string>());
            sqlite::bind_text(insert, 2, document);
            insert.bind(3, journal_json(comment));
            insert.exec();
        });
        return comment;
    }

    // An author action on a stored comment, as a JSON object that `parse` accepts.
    Json action_on(const OrderedJson& comment, const char* kind, const QString& created = QString::fromLatin1(STAMP)) {
        // Comparing as a string_view compares the characters; == on two char pointers would
        // compare addresses. Any kind but "reply" gets a null reply_id and an empty reply_text,
        // with both keys still present. Nothing is stored here: the caller gets the object alone.
        const bool reply = std::string_view(kind) == "reply";
        return Json{{"action_id", uid().toStdString()},
                    {"comment_id", comment["comment_id"]},
                    {"snapshot_id", comment["snapshot_id"]},
                    {"document_id", comment["document_id"]},
                    {"reader_id", comment["reader_id"]},
                    {"author_id", store->author_id().toStdString()},
                    {"action", kind},
                    {"created_at", created.toStdString()},
                    {"reply_id", reply ? Json(uid().toStdString()) : Json()},
                    {"reply_text", reply ? "Thank you" : ""}};
    }

    // Searches the store's action deliveries for this id. An empty result means that no delivery
    // has it, unless a row's state is itself empty.
    QString delivery_state(const QString& action) {
        for (const auto& row : store->comment_action_deliveries())
            if (row.id == action) return row.state;
        return {};
    }

    // Runs one statement on the journal outside any operation.
    void exec(const char* statement) {
        store->write([&](SQLite::Database& database) { database.exec(statement); });
    }

    // Declared before store, so it is destroyed after it: the journal is closed before the folder
    // is removed.
    QTemporaryDir folder;
    std::unique_ptr<ReaderStore> store;
};

}  // namespace evrelle::reader::testing
