#pragma once
// A reader journal, its service and a synthetic cloud, with the rows the transport's tests need.

#include "support/reader/journal_fixture.h"
#include "common/clock.h"
#include "reader_cloud/fake_cloud.h"
#include "reader_integration/cloud/cloud_rows.h"
#include "reader_integration/cloud/cloud_transport.h"
#include "reader_integration/reader_service.h"

#include <memory>

namespace evrelle::reader::testing {

// A saved snapshot with the given content and its pending delivery, as the reader service commits one.
inline QString save_snapshot(const ReaderStore& store, const QString& reader, const QString& document,
                             const QString& content) {
    Snapshot snapshot;
    snapshot.snapshot_id = uid();
    snapshot.document_id = document;
    snapshot.author_id = store.author_id();
    snapshot.author_name = QStringLiteral("Ann Author");
    snapshot.reader_id = reader;
    snapshot.document_title = QStringLiteral("Book");
    snapshot.push_type = QStringLiteral("whole");
    snapshot.created_at = QString::fromLatin1(STAMP);
    snapshot.content = content;
    snapshot.source_version = QStringLiteral("v1");
    commit_snapshot(store, snapshot, QStringLiteral("pending"));
    return snapshot.snapshot_id;
}

class CloudTest : public JournalTest {
protected:
    void SetUp() override {
        JournalTest::SetUp();
        service = std::make_unique<ReaderService>(*store);
    }

    CloudBetaTransport transport(const QString& account = QString::fromLatin1(AUTHOR)) {
        return CloudBetaTransport(*service, cloud, account);
    }

    QString put_snapshot(const QString& reader, const QString& document, const QString& content) {
        return save_snapshot(*store, reader, document, content);
    }

    // An active beta project of the document.
    void beta_project(const QString& document) {
        store->save_beta_setup(document, QStringLiteral("Book"), OrderedJson{{"title", "Book"}, {"complete", false}},
                               QByteArray("\x89PNG cover bytes"));
        store->set_beta_state(document, QStringLiteral("active"));
    }

    // One column of the cloud journal's rows for a query on the author's account.
    std::vector<QString> cloud_rows(const char* statement, std::initializer_list<QString> values = {}) {
        return transport().write([&](SQLite::Database& database) {
            return cloud::texts(database, statement, QString::fromLatin1(AUTHOR), values);
        });
    }

    QString delivery(const QString& snapshot) {
        return store->read([&](SQLite::Database& database) {
            SQLite::Statement query(database, "SELECT state FROM deliveries WHERE snapshot = ?");
            sqlite::bind_text(query, 1, snapshot);
            return query.executeStep() ? sqlite::text(query.getColumn(0)) : QString();
        });
    }

    // Answers a snapshot upload by echoing the uploaded object's identity.
    static Json echo_upload(const QString&, const std::optional<Json>& body) {
        const Json& snapshot = body->at("snapshot");
        const PayloadHash digest = payload_hash(snapshot);
        return Json{{"id", snapshot.at("snapshot_id")}, {"sha256", digest.sha256.toStdString()}, {"size", digest.size}};
    }

    std::unique_ptr<ReaderService> service;
    FakeCloud cloud;
};

}  // namespace evrelle::reader::testing
