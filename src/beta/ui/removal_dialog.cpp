/*
 * Runs the removal of one beta read as a conversation between a modal dialog, a worker job and the
 * reader journal. A press of the action button fills the single `job` slot; the poll empties it,
 * lists the readers and either closes the dialog or leaves the button ready for another round. The
 * journal decides which step the button offers, so it is read again after each finished job.
 * Between jobs, once a request exists, the same poll watches the journal for a removal completed
 * elsewhere. When the dialog has closed, the journal also decides whether the hub is reloaded.
 */
#include "beta/ui/removal_dialog.h"

#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/hub_window.h"
#include "author_hub/hub/hub_workflows.h"
#include "common/error.h"
#include "reader_integration/ui/reader_controller.h"
#include "shell/main_window.h"
#include "theme/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

namespace evrelle::beta {

namespace {

const char* const REQUEST_TEXT = "Notify Readers and Request Deletion";
const char* const CHECK_TEXT = "Check Reader Acknowledgements";

// Whether the hub lists a cloud summary of the document: the service then takes part.
bool cloud_listed(shell::MainWindow& window, const QString& document) {
    // Without a hub there is no listing to consult, so the removal is treated as one without a
    // cloud part.
    const author_hub::WindowBridge* held = author_hub::bridge(window);
    if (!held || !held->hub) return false;
    for (const author_hub::ProjectPtr& record : held->hub->projects())
        if (record && record->project_id == document && json_member(record->extra, "cloud_beta", null_json()) == true)
            return true;
    return false;
}

}  // namespace

BetaRemovalDialog::BetaRemovalDialog(shell::MainWindow& window, reader::ReaderController& reader, const QString& document,
                                     const QString& title, QWidget* parent)
    : QDialog(parent), document(document), window_(window), reader_(reader), title_(title) {
    setWindowTitle(QStringLiteral("Delete Beta Read"));
    resize(540, 450);
    auto* layout = new QVBoxLayout(this);
    QLabel* question = workspace::plain_label(
        QStringLiteral("Delete “") + title + QStringLiteral("”?\n\nReaders will receive an alert in Evrelle Read when "
                                                          "they sync. The beta read stays available until every reader "
                                                          "acknowledges. Your manuscript and feedback will be kept."),
        this);
    question->setWordWrap(true);
    layout->addWidget(question);
    readers = new QListWidget(this);
    readers->setMaximumHeight(180);
    layout->addWidget(readers);
    status = workspace::plain_label(
        QStringLiteral("Notify readers first. If there are no readers, the beta read can be removed immediately."), this);
    status->setWordWrap(true);
    status->setMinimumHeight(80);
    status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(status);
    auto* buttons = new QHBoxLayout;
    action = new QPushButton(this);
    close_button = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(action);
    buttons->addStretch();
    buttons->addWidget(close_button);
    layout->addLayout(buttons);
    // Needs `action` to exist already. It also sets `requested_`, so a dialog opened on an earlier
    // request starts watching the journal from its first polls.
    name_action();
    connect(action, &QPushButton::clicked, this, [this] { start(); });
    connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
    poll = new QTimer(this);
    poll->setInterval(POLL_MS);
    connect(poll, &QTimer::timeout, this, [this] { collect(); });
    // Runs for the dialog's whole life rather than per job, because the idle look at the journal
    // depends on it as well.
    poll->start();
}

// Takes the step from the journal instead of remembering the last click, so a request recorded in
// an earlier session is recognised. Besides the label it refreshes `requested_`, which switches on
// the idle look in collect().
void BetaRemovalDialog::name_action() {
    bool requested = false;
    try {
        requested = reader_.store().beta_removal(document).has_value();
    } catch (const std::exception&) {
        // An unreadable journal shows the first step; the job then reports what failed.
    }
    requested_ = requested;
    action->setText(QString::fromUtf8(requested ? CHECK_TEXT : REQUEST_TEXT));
}

void BetaRemovalDialog::start() {
    // One job at a time: the slot stays filled until collect() takes the result, even when the
    // worker has already finished.
    if (job) return;
    action->setEnabled(false);
    status->setText(QStringLiteral("Checking readers and saving removal alerts…"));
    const reader::ReaderStore& store = reader_.store();
    // The job holds copies of the document id and title and nothing of the dialog, so it can go on
    // after the dialog is destroyed. The store is captured by reference and must outlive the job.
    // cloud_listed() runs here, before the hand-over, which keeps the hub's records off the worker
    // thread.
    job = reader_.worker().submit([&store, document = document, title = title_, cloud = cloud_listed(window_, document)] {
        return run_beta_removal(store, document, title, cloud);
    });
}

bool BetaRemovalDialog::removed_meanwhile() const {
    try {
        return reader_.store().deleted_beta_projects().count(document) > 0;
    } catch (const std::exception&) {
        return false;  // unreadable now: the next look decides
    }
}

void BetaRemovalDialog::collect() {
    // The journal is read about once a second, not at every poll.
    if (!job && requested_ && ++idle_polls_ * POLL_MS >= 1000) {
        idle_polls_ = 0;
        if (removed_meanwhile()) {
            accept();
            return;
        }
    }
    if (!job || !job->isFinished()) return;
    const QFuture<RemovalOutcome> finished = *job;
    // The slot is emptied before result() is called, since that rethrows what the job threw. A
    // failed job would otherwise keep start() blocked.
    job.reset();
    try {
        const RemovalOutcome outcome = finished.result();
        readers->clear();
        // `waited` is tested before `acknowledged`: an entry nobody waits for is shown as such
        // whatever its acknowledgement says.
        for (const RemovalEntry& entry : outcome.outstanding)
            readers->addItem(entry.name + QStringLiteral(" · ") +
                             (!entry.waited       ? QStringLiteral("Not waited for: never took the manuscript")
                              : entry.acknowledged ? QStringLiteral("Acknowledged")
                                                   : QStringLiteral("Waiting for acknowledgement")));
        // Leaves with the button still disabled and the label unrefreshed, as the dialog is
        // closing.
        if (outcome.removed) {
            accept();
            return;
        }
        QStringList waiting;
        for (const RemovalEntry& entry : outcome.outstanding)
            if (!entry.acknowledged) waiting << entry.name;
        status->setText(QStringLiteral(
            "Removal requested. Readers keep access while acknowledgements are outstanding. Rudiz will finish removal "
            "automatically while it is open. You can also check again after readers sync.") +
                        (waiting.isEmpty() ? QString() : QStringLiteral("\nStill waiting for: ") + waiting.join(QStringLiteral(", ")) + u'.'));
    } catch (const std::exception& error) {
        // Most sentences end with their own full stop; the status adds one of its own.
        QString reason = error_text(error);
        if (reason.endsWith(QLatin1Char('.'))) reason.chop(1);
        status->setText(QStringLiteral("Removal could not complete: ") + reason +
                        QStringLiteral(". The beta read has been kept. Try again."));
    }
    // Done after a failure too: the job may have recorded the request before it failed, and the
    // button must then offer the check instead of a new request.
    name_action();
    action->setEnabled(true);
}

void show_beta_removal(shell::MainWindow& window, const QString& document, const QString& title) {
    auto* reader = dynamic_cast<reader::ReaderController*>(window.reader_integration());
    if (!reader) return;
    BetaRemovalDialog dialog(window, *reader, document, title, &window);
    author_hub::exec_workflow(dialog);
    // Read only after the dialog has closed, so it covers a request made in this run as well as an
    // older one. A dialog closed without any request leaves the hub on its current page.
    bool requested = false;
    try {
        requested = reader->store().beta_removal(document).has_value();
    } catch (const std::exception&) {
        // Unreadable now: the hub's next load shows the journal as it is.
    }
    if (!requested) return;
    // The bridge is looked up after the dialog's event loop has ended, not carried across it. The
    // refresh comes first, so the page is shown after the records were reloaded.
    if (author_hub::WindowBridge* held = author_hub::bridge(window); held && held->hub) {
        held->hub->refresh();
        held->hub->show_page(author_hub::AuthorHub::PAGE_BETAS);
    }
}

}  // namespace evrelle::beta

#include "moc_removal_dialog.cpp"
