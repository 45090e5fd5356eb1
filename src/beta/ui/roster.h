#pragma once
// The Beta Reading page's reader list: every saved reader contact of the journal and the readers
// assigned to the chosen beta read, each with a state that joins the journal's participation with
// the cloud invitations. It writes nothing itself: a new contact goes through the reader
// controller's Add Reader, an invitation through the page.
#include "common/json.h"
#include "reader_integration/reader_store.h"

#include <QFrame>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QListWidget;
class QPushButton;

namespace evrelle::beta {

class BetaReaderRoster : public QFrame {
    Q_OBJECT
public:
    using Invite = std::function<void(const reader::ReaderContact& contact)>;

    // `store` is the reader journal, or null when it could not be opened; `add_contact` asks for
    // a new contact and saves it. Without `invite` nobody can be invited from here.
    BetaReaderRoster(const reader::ReaderStore* store, std::function<void()> add_contact, Invite invite = {},
                     QString document = {}, OrderedJson cloud_readers = OrderedJson::array(), QWidget* parent = nullptr);

    // The invitation objects of the chosen beta read; shown at the next reload.
    void set_cloud_readers(OrderedJson cloud_readers) { cloud_readers_ = std::move(cloud_readers); }
    // Makes `document` the one shown when given, then refills both lists.
    void reload(const std::optional<QString>& document = std::nullopt);
    void update_action();
    void invite_selected();
    void add_reader();

    const QString& document() const { return document_; }
    QListWidget* available() const { return available_; }
    QListWidget* assigned() const { return assigned_; }
    QPushButton* add_button() const { return add_; }
    QPushButton* invite_button() const { return invite_; }

private:
    void fill_available();
    void fill_assigned();

    const reader::ReaderStore* store_;
    std::function<void()> add_contact_;
    Invite invite_callback_;
    QString document_;
    OrderedJson cloud_readers_;
    std::vector<reader::ReaderContact> contacts_;  // the Available rows' records, in their order
    QListWidget* available_;
    QListWidget* assigned_;
    QPushButton* add_;
    QPushButton* invite_;
};

}  // namespace evrelle::beta
