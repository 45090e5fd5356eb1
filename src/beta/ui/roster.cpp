/*
 * Shows the saved contacts and the readers of one beta read as two lists and hands the invitation
 * of a chosen contact to a callback. A reload reads the journal, rebuilds the contacts with their
 * rows, then joins the book's participants with the cloud invitations, and last decides whether
 * the invite button is enabled. A contact's row stores its index in `contacts_`, so rows and
 * vector must be refilled together. Invitations without a matching participant follow as rows of
 * their own, so a reader known only to the service is still listed.
 */
#include "beta/ui/roster.h"

#include "beta/records/dashboard_data.h"
#include "beta/records/ordered_members.h"
#include "beta/ui/beta_page_art.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

namespace evrelle::beta {

namespace {

// Holds a row's index in `contacts_`. The sentence shown in an empty list has no such value, and
// that is how the other methods tell it from a contact.
inline constexpr int CONTACT_ROLE = Qt::UserRole;
inline constexpr int LIST_MAX_HEIGHT = 160;

const char* const NO_JOURNAL = "Local reader contacts are unavailable. Your manuscript can still be opened.";

QListWidget* list(const QString& name) {
    auto* result = new QListWidget;
    // The headings are separate labels not tied to the lists, so a screen reader needs this name
    // to tell the two apart.
    result->setAccessibleName(name);
    result->setMaximumHeight(LIST_MAX_HEIGHT);
    return result;
}

// Empty parts are dropped and repeats, ignoring case, shown once: "Ana", an empty address and
// "Invited" give "Ana · Invited".
QString joined(const QStringList& parts) {
    QStringList shown;
    for (const QString& part : parts) {
        // A reader known only by her address is named by it once.
        if (!part.isEmpty() && !shown.contains(part, Qt::CaseInsensitive)) shown << part;
    }
    return shown.join(QStringLiteral(" · "));
}

bool same_address(const QString& a, const std::optional<QString>& b) {
    // Two missing addresses must not count as equal, or readers without one would be taken for
    // each other.
    return !a.isEmpty() && b && !b->isEmpty() && a.compare(*b, Qt::CaseInsensitive) == 0;
}

// A participant's invitation: the first with its reader id or, ignoring case, its address.
const OrderedJson* invitation_of(const OrderedJson& invitations, const reader::BetaReader& participant) {
    // The returned pointer leads into `invitations` and is valid only while that array stays
    // unchanged. Null means the participant has no invitation.
    for (const OrderedJson& invitation : invitations) {
        if (member_text(invitation, "readerId") == participant.id ||
            same_address(member_text(invitation, "email"), participant.email)) {
            return &invitation;
        }
    }
    return nullptr;
}

// An accepted invitation whose reader sent their final review: the hub's listing says when, a
// dashboard's load that it was.
bool finished(const OrderedJson& invitation) {
    const OrderedJson& completed = member(invitation, "completed");
    // The type is checked before the value is taken, because get<bool>() throws on anything but a
    // boolean and the field is absent in some records.
    return !member_text(invitation, "completedAt").isEmpty() || (completed.is_boolean() && completed.get<bool>());
}

QString accepted_state(const OrderedJson& invitation) {
    return finished(invitation) ? QStringLiteral("Finished") : QStringLiteral("Accepted");
}

QString participant_state(const OrderedJson* invitation, const reader::BetaReader& participant) {
    QString state;
    const QString cloud = invitation ? member_text(*invitation, "state") : QString();
    // What the service says outranks the journal: a paused participant whose invitation is pending
    // shows "Invited". "Paused" and "Assigned" appear only without an invitation or with a state
    // not named here.
    if (cloud == u"declined") state = QStringLiteral("Declined");
    else if (cloud == u"claimed") state = accepted_state(*invitation);
    else if (cloud == u"pending") state = QStringLiteral("Invited");
    else if (participant.paused) state = QStringLiteral("Paused");
    else state = QStringLiteral("Assigned");
    if (invitation) {
        // A summary is appended to whichever state was chosen above, not just to "Declined".
        const QString summary = decline_summary(*invitation);
        if (!summary.isEmpty()) state += QStringLiteral(" - ") + summary;
    }
    return state;
}

}  // namespace

BetaReaderRoster::BetaReaderRoster(const reader::ReaderStore* store, std::function<void()> add_contact, Invite invite,
                                   QString document, OrderedJson cloud_readers, QWidget* parent)
    : QFrame(parent),
      store_(store),
      add_contact_(std::move(add_contact)),
      invite_callback_(std::move(invite)),
      document_(std::move(document)),
      cloud_readers_(cloud_readers.is_array() ? std::move(cloud_readers) : OrderedJson::array()),
      available_(list(QStringLiteral("Available Readers"))),
      assigned_(list(QStringLiteral("Assigned Readers"))),
      add_(new QPushButton(QStringLiteral("Add New Reader Contact"))),
      invite_(new QPushButton(QStringLiteral("Invite Selected Reader"))) {
    setObjectName(QStringLiteral("BetaReaderRoster"));
    setStyleSheet(QStringLiteral("#BetaReaderRoster { background: #fffdfa; border: 1px solid #e2d8cb; border-radius: 12px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->addWidget(beta_art::label(QStringLiteral("Reader List"), 19));
    layout->addWidget(beta_art::label(QStringLiteral("Save contacts here, then invite them to the selected beta read.")));
    layout->addWidget(beta_art::label(QStringLiteral("Available Readers — all saved contacts")));
    layout->addWidget(available_);
    layout->addWidget(beta_art::label(QStringLiteral("Assigned Readers — selected beta read")));
    layout->addWidget(assigned_);
    add_->setToolTip(QStringLiteral(
        "Create a new contact. To invite an existing contact, select them above and choose Invite Selected Reader."));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add_);
    buttons->addWidget(invite_);
    layout->addLayout(buttons);
    // Moving the selection is enough to re-evaluate the invite button; fill_available() silences
    // this signal while it rebuilds the rows.
    connect(available_, &QListWidget::currentRowChanged, this, [this] { update_action(); });
    connect(add_, &QPushButton::clicked, this, [this] { add_reader(); });
    connect(invite_, &QPushButton::clicked, this, [this] { invite_selected(); });
    reload();
}

void BetaReaderRoster::reload(const std::optional<QString>& document) {
    // No value keeps the current book, while an empty text is a value and clears it, which brings
    // up the hint to select a book.
    if (document) document_ = *document;
    add_->setEnabled(store_ != nullptr);
    fill_available();
    fill_assigned();
    update_action();
}

void BetaReaderRoster::fill_available() {
    // The chosen contact stays chosen when the lists are refilled for another book.
    const QListWidgetItem* current = available_->currentItem();
    // The id is copied before the list is cleared, as clear() deletes `current` and the vector is
    // replaced right after. The index would not do, since a new contact can shift it. This lookup
    // still relies on the old `contacts_`, so it has to come first.
    const QString chosen = current && current->data(CONTACT_ROLE).isValid()
                               ? contacts_.at(current->data(CONTACT_ROLE).toULongLong()).id
                               : QString();
    // Clearing and reselecting would otherwise run update_action() on a half-filled list. reload()
    // calls it once at the end instead.
    const QSignalBlocker quiet(available_);
    available_->clear();
    contacts_ = store_ ? store_->readers() : std::vector<reader::ReaderContact>{};
    for (std::size_t i = 0; i < contacts_.size(); ++i) {
        auto* row = new QListWidgetItem(joined({contacts_[i].name, contacts_[i].email.value_or(QString())}));
        row->setData(CONTACT_ROLE, QVariant::fromValue(static_cast<qulonglong>(i)));
        available_->addItem(row);
        if (!chosen.isEmpty() && contacts_[i].id == chosen) available_->setCurrentItem(row);
    }
    if (available_->count() == 0) {
        // Added without CONTACT_ROLE, so selecting this sentence leaves the invite button
        // disabled.
        available_->addItem(store_ ? QStringLiteral("No saved reader contacts yet.") : QString::fromUtf8(NO_JOURNAL));
    }
}

void BetaReaderRoster::fill_assigned() {
    assigned_->clear();
    std::vector<reader::BetaReader> participants;
    // Without a journal or a book there are no participants, and the rows then come from the cloud
    // invitations alone.
    if (store_ && !document_.isEmpty()) participants = store_->beta_readers(document_);
    for (const reader::BetaReader& participant : participants) {
        const OrderedJson* invitation = invitation_of(cloud_readers_, participant);
        assigned_->addItem(joined({participant.name, participant.email.value_or(QString()),
                                   participant_state(invitation, participant)}));
    }
    // Second pass: adds the invitations whose reader is not among the participants already listed,
    // so nobody appears twice.
    for (const OrderedJson& invitation : cloud_readers_) {
        const QString reader_id = member_text(invitation, "readerId");
        QString address = member_text(invitation, "email");
        if (address.isEmpty()) address = member_text(invitation, "pendingEmail");
        const bool known = std::any_of(participants.begin(), participants.end(), [&](const reader::BetaReader& p) {
            // The id is compared only when the invitation has one; otherwise the address decides.
            return (!reader_id.isEmpty() && reader_id == p.id) || same_address(address, p.email);
        });
        if (known) continue;
        QString name;
        // The first of the three keys with a text wins; a reader with none of them gets the
        // general name.
        for (const char* key : {"name", "displayName", "readerDisplayName"}) {
            name = member_text(invitation, key);
            if (!name.isEmpty()) break;
        }
        if (name.isEmpty()) name = QStringLiteral("Beta reader");
        // A ready-made status is shown as it stands. Only without one is the state translated:
        // "claimed" with a completion time gives "Finished", "declined" gives "Declined", and the
        // rest, a missing state included, gives "Invited".
        QString state = member_text(invitation, "status");
        if (state.isEmpty()) {
            const QString cloud = member_text(invitation, "state");
            state = cloud == u"claimed"    ? accepted_state(invitation)
                    : cloud == u"declined" ? QStringLiteral("Declined")
                                           : QStringLiteral("Invited");
        }
        assigned_->addItem(joined({name, address, state}));
    }
    // Tested after both passes, so the hint appears only when neither the journal nor the service
    // knows a reader.
    if (assigned_->count() == 0) {
        assigned_->addItem(document_.isEmpty() ? QStringLiteral("Select a beta-read book to view assignments.")
                                               : QStringLiteral("No readers assigned yet."));
    }
}

void BetaReaderRoster::update_action() {
    const QListWidgetItem* row = available_->currentItem();
    // Four things must hold: a chosen book, a callback to invite through, a current row, and a
    // contact behind that row.
    invite_->setEnabled(!document_.isEmpty() && invite_callback_ && row && row->data(CONTACT_ROLE).isValid());
}

void BetaReaderRoster::invite_selected() {
    // The enabled button vouches for the current row and its index, which are used below
    // unchecked. The guard is needed because this method can also be called without a click.
    if (!invite_->isEnabled()) return;
    // Copied: the callback may reload the roster, which refills the contacts.
    const reader::ReaderContact contact = contacts_.at(available_->currentItem()->data(CONTACT_ROLE).toULongLong());
    invite_callback_(contact);
}

void BetaReaderRoster::add_reader() {
    if (add_contact_) add_contact_();
    // Runs whether or not a contact was saved. The book and the chosen contact stay as they were.
    reload();
}

}  // namespace evrelle::beta
