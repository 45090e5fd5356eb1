#pragma once
// "Open Beta Applications": opens an active beta read to applications on the account service,
// lists the pending applications for it, and accepts or declines each. Accepting makes the
// applicant a saved reader contact, an unpaused participant and an invited reader on the service, so
// the manuscript can then be sent from the book's dashboard. Requests run one at a time on the reader controller's worker,
// each with its own account client, and come back through a 150 ms poll.

#include "author_hub/records.h"
#include "common/json.h"

#include <QDialog>
#include <QFuture>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace evrelle::reader {
class ReaderController;
}

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::beta {

class OpenBetaDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int POLL_MS = 150;

    // `beta` is the hub's beta record of the chosen book.
    OpenBetaDialog(reader::ReaderController& reader, author_hub::ProjectPtr beta, QWidget* parent = nullptr);

    // The four requests; each is dropped while another is pending.
    void load();
    void post_opportunity(bool open);
    void decline(const QString& invitation_id);
    void accept(const Json& application);
    // One poll: shows the finished request's outcome; nothing while none is pending or it runs.
    void collect();
    // Whether an acceptance came back: the hub's records then change.
    bool accepted() const { return accepted_; }

    // The applications of this beta read that a row shows, in the service's order.
    std::vector<Json> shown;
    QPushButton* open_button = nullptr;
    QPushButton* close_button = nullptr;
    QPushButton* refresh_button = nullptr;
    // Closes the dialog (beside "Close Applications", which closes the beta read to applicants).
    QPushButton* dismiss_button = nullptr;
    QLabel* status = nullptr;
    QTimer* poll = nullptr;
    // The one request slot: the applications the request ended with.
    std::optional<QFuture<Json>> pending;

private:
    // Hands `job` to the worker unless a request is pending; `job` gives the service's
    // applications list.
    void submit(std::function<Json()> job);
    // Adds what the beta read tells readers (its setup's texts and cover) to `request`; false, with the
    // refusal in the status line, when it cannot be read.
    bool add_metadata(OrderedJson& request);
    void show_rows(const Json& applications);

    reader::ReaderController& reader_;
    author_hub::ProjectPtr beta_;
    QVBoxLayout* rows_ = nullptr;
    bool accepted_ = false;
};

// The "Manage Open Beta" button of the Beta Reading page. `document` is the project id of the book
// chosen in the page's selector, none when no book is chosen. Opens the dialog modally for the hub's
// beta record of that book and returns when the author closes it; returns without a dialog, with the
// sentence for the page's message line, when no such beta read is listed ("Choose an active
// beta-read book first.") or the account is not ready (what is missing; the account dialog opens
// too). Returns an empty text otherwise.
QString manage_open_beta(shell::MainWindow& window, reader::ReaderController& reader,
                         const std::optional<QString>& document);

}  // namespace evrelle::beta
