#pragma once

#include "common/json.h"
#include "reader_integration/reader_store.h"
#include "reader_integration/records.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// Validation and construction of every protocol object the reader journal stores: one immutable
// snapshot per recipient, receipts, reader comments and replies from outside, author actions on
// comments. No networking and no state besides the journal: the reader worker and the interface
// thread call one service freely, and the journal's transactions keep them consistent.
namespace evrelle::reader {

// The author's eligible reader contacts.
class ReaderRepository {
public:
    virtual ~ReaderRepository() = default;
    virtual std::vector<ReaderContact> readers() const = 0;
    virtual QString add_reader(const QString& email, const QString& name) const = 0;
};

// The lines of a text, each with its line end (CR LF counts as one end).
std::vector<QString> split_lines(const QString& text);
// The changed stretches of lines from `before` to `after`, offsets in `after`.
std::vector<Change> recent_changes(const QString& before, const QString& after);

class ReaderService {
public:
    // Without `readers` the journal's own contact list serves. Both must outlive the service.
    explicit ReaderService(const ReaderStore& store, const ReaderRepository* readers = nullptr);

    const ReaderStore& store() const { return store_; }

    // One snapshot per distinct recipient, all committed in one transaction or none.
    std::vector<Snapshot> prepare(const PushPayload& payload, const QStringList& recipients) const;
    void acknowledge(const QString& reader_id, const QString& snapshot_id) const;
    QString receive_comment(const QString& reader_id, const OrderedJson& data) const;
    QString receive_reply(const QString& reader_id, const OrderedJson& data) const;
    // The comment's twelve annotation fields as stored, plus this journal's `author_id`.
    OrderedJson original_comment(const QString& reader_id, const QString& comment_id) const;
    // `payload` is the reply text of a "reply" (null or empty for the other actions).
    CommentAction prepare_comment_action(const QString& comment_id, const QString& action,
                                         const OrderedJson& payload = nullptr,
                                         const std::optional<QString>& reply_id = std::nullopt,
                                         const std::optional<QString>& action_id = std::nullopt) const;
    void retry_comment_action(const QString& action_id) const;
    std::vector<ActionDelivery> comment_action_deliveries() const;
    void expire_comment_actions(double age_seconds = 120) const;
    // The notes panel's rows of the document's comments, in arrival order.
    std::vector<OrderedJson> note_rows(const QString& document_id) const;

private:
    std::vector<ReaderContact> contacts() const;

    const ReaderStore& store_;
    const ReaderRepository* readers_;
};

}  // namespace evrelle::reader
