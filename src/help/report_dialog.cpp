/*
 * Collects a problem report, previews it, keeps it as a draft on disk and sends it on request.
 * Edits run refresh(), which rebuilds the preview and restarts the timer that ends in persist().
 * submit_report() checks and saves the report, locks the form and passes the payload to the
 * sender, whose finished signal leads to submission_finished(). Two flags steer the rest: busy_
 * blocks closing and a second submission, and submitted_ turns persist() from saving the draft
 * into deleting it.
 */
#include "help/report_dialog.h"

#include "common/error.h"
#include "help/core/feedback_sender.h"
#include "help/core/submission_log.h"
#include "help/help_style.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace evrelle::help {

namespace {

const char* const REVIEW = "Review your report, then choose Submit Report to send it.";

QString storage_or_default(const QString& path) { return path.isEmpty() ? draft_path() : path; }

QPlainTextEdit* description_field(const QString& label) {
    auto* field = new QPlainTextEdit;
    field->setAccessibleName(label);
    // Tab moves to the next field instead of typing a tab character, so the form can be walked
    // through by keyboard.
    field->setTabChangesFocus(true);
    return field;
}

}  // namespace

// Members are initialised in the order the class declares them, not the order written here.
// storage_path_ has to stay declared ahead of log_ and sender_, which both take their folder from
// it.
BugReportDialog::BugReportDialog(QWidget* parent, const QString& theme, bool night, const QString& storage_path,
                                 FeedbackSender* sender)
    : QDialog(parent),
      theme_(theme),
      night_(night),
      storage_path_(storage_or_default(storage_path)),
      log_(submission_logger(QFileInfo(storage_path_).absolutePath())),
      facts_(collect_diagnostics(theme, night)),
      sender_(sender ? sender : new FeedbackSender(this, std::nullopt, QFileInfo(storage_path_).absolutePath())) {
    setWindowTitle(QStringLiteral("Report a Problem — Evrelle"));
    resize(620, 620);
    use_help_style(*this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    auto* privacy = new QLabel(
        QString::fromUtf8(PRIVACY) +
        QStringLiteral(" A draft is saved on this computer. Only Submit Report sends it to the Evrelle problem-report "
                       "service. Reports are stored privately for review; no attachments are sent."));
    privacy->setTextFormat(Qt::PlainText);
    privacy->setWordWrap(true);
    root->addWidget(privacy);

    auto* form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    trying_ = description_field(QStringLiteral("What were you trying to do?"));
    happened_ = description_field(QStringLiteral("What happened?"));
    area_ = new QComboBox;
    area_->addItems(report_areas());
    area_->setAccessibleName(QStringLiteral("Area"));
    form->addRow(QStringLiteral("What were you trying to do?"), trying_);
    form->addRow(QStringLiteral("What happened?"), happened_);
    form->addRow(QStringLiteral("Area"), area_);
    root->addLayout(form);

    include_ = new QCheckBox(QStringLiteral("Include Evrelle diagnostic information"));
    include_->setChecked(true);
    root->addWidget(include_);

    preview_ = new QPlainTextEdit;
    preview_->setReadOnly(true);
    preview_->setAccessibleName(QStringLiteral("Report preview"));
    root->addWidget(preview_, 1);

    auto* buttons = new QHBoxLayout;
    copy_ = new QPushButton(QStringLiteral("Copy Report"));
    submit_ = new QPushButton(QStringLiteral("Submit Report"));
    close_ = new QPushButton(QStringLiteral("Close"));
    // With both flags off, Enter pressed elsewhere in the dialog cannot trigger one of these
    // buttons by accident.
    for (QPushButton* button : {copy_, submit_, close_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    buttons->addWidget(copy_);
    buttons->addStretch(1);
    buttons->addWidget(submit_);
    buttons->addWidget(close_);
    root->addLayout(buttons);

    status_ = new QLabel;
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setAccessibleName(QStringLiteral("Submission status"));
    root->addWidget(status_);
    show_status(QString::fromLatin1(REVIEW));

    save_timer_.setSingleShot(true);
    save_timer_.setInterval(SAVE_DELAY_MS);
    connect(&save_timer_, &QTimer::timeout, this, [this] { persist(); });
    connect(copy_, &QPushButton::clicked, this, &BugReportDialog::copy_report);
    connect(submit_, &QPushButton::clicked, this, &BugReportDialog::submit_report);
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    connect(sender_, &FeedbackSender::finished, this, &BugReportDialog::submission_finished);

    // A fresh id comes first; restore() replaces it with the draft's own id, so a resumed report
    // keeps its identity.
    report_id_ = new_id();
    const bool restored = restore();
    // Only now do edits count, so that filling the fields from the draft is no edit.
    connect(trying_, &QPlainTextEdit::textChanged, this, &BugReportDialog::refresh);
    connect(happened_, &QPlainTextEdit::textChanged, this, &BugReportDialog::refresh);
    connect(area_, &QComboBox::currentIndexChanged, this, &BugReportDialog::refresh);
    connect(include_, &QCheckBox::toggled, this, &BugReportDialog::refresh);
    // The fields were filled before their signals were connected, so the preview has to be built
    // by hand once.
    update_preview();
    // When the draft was unreadable, restored is false and the message that restore() has already
    // shown stays in place.
    if (restored) {
        show_status(submitted_ ? QStringLiteral("Your previous report was submitted.")
                               : QStringLiteral("Your saved draft is restored. It has not been sent automatically."));
    }
    enable_submit();
}

BugReportDialog::~BugReportDialog() {
    // Text typed in the last quarter second before the window goes (the program quitting) is
    // saved too.
    if (save_timer_.isActive()) {
        save_timer_.stop();
        persist();
    }
}

void BugReportDialog::show_status(const QString& text) {
    // The accessible name is fixed, so the changing text is repeated as the description for screen
    // readers.
    status_->setText(text);
    status_->setAccessibleDescription(text);
}

// Returns true only when the fields were filled from a draft. Having no draft and having an
// unreadable one both return false, but the second also moves storage_path_.
bool BugReportDialog::restore() {
    const DraftReading reading = read_draft(storage_path_);
    if (reading.unreadable()) {
        log_.warning(QStringLiteral("Could not restore feedback draft: ") + reading.failure);
        // From here on persist() writes to the other path, which is what leaves the unreadable
        // file untouched.
        storage_path_ = recovered_draft_path(storage_path_);
        show_status(QStringLiteral("The previous draft could not be read and was left untouched. New writing will be saved "
                                   "separately."));
        return false;
    }
    if (!reading.draft) return false;
    const FeedbackDraft& draft = *reading.draft;
    trying_->setPlainText(draft.trying);
    happened_->setPlainText(draft.happened);
    area_->setCurrentIndex(int(report_areas().indexOf(draft.area)));
    include_->setChecked(draft.include);
    // The facts stored with the draft replace those the constructor has just collected, so the
    // report keeps describing the state in which it was written.
    facts_ = draft.facts;
    report_id_ = draft.id;
    signature_ = draft.signature;
    submitted_ = draft.submitted;
    return true;
}

// The values are matched to the fields of FeedbackDraft by position, so their order here must
// follow that struct.
FeedbackDraft BugReportDialog::current_draft() const {
    return {trying_->toPlainText(), happened_->toPlainText(), area_->currentText(), include_->isChecked(),
            facts_,                 report_id_,               signature_,          submitted_};
}

// The preview and the request both take their diagnostics from here, so what the author sees and
// what is sent agree on the tick box.
std::optional<Diagnostics> BugReportDialog::chosen_diagnostics() const {
    return include_->isChecked() ? std::optional<Diagnostics>(facts_) : std::nullopt;
}

// Brings the disk in line with submitted_ and returns false instead of throwing. Closing and
// submitting both stop on false, so the writing stays in the open window when it could not be
// stored.
bool BugReportDialog::persist() {
    try {
        // A confirmed report is the service's now: its words do not stay behind on this computer.
        if (submitted_)
            remove_draft(storage_path_);
        else
            save_draft(storage_path_, current_draft());
        return true;
    } catch (const std::exception& failure) {
        log_.warning(QStringLiteral("Could not save feedback draft: ") + error_text(failure));
        show_status(QStringLiteral("Could not save the draft on this computer. Keep this window open and use Copy Report "
                                   "to preserve your writing."));
        return false;
    }
}

void BugReportDialog::update_preview() {
    preview_->setPlainText(
        format_report(area_->currentText(), trying_->toPlainText(), happened_->toPlainText(), chosen_diagnostics()));
}

void BugReportDialog::enable_submit() { submit_->setEnabled(!busy_ && !submitted_); }

// An edit after a successful submission starts a new draft: clearing submitted_ enables the button
// again and makes persist() save instead of delete. The id and signature are left alone here;
// prepare_request() receives both at the next submission and returns the pair to use.
void BugReportDialog::refresh() {
    submitted_ = false;
    enable_submit();
    update_preview();
    show_status(QString::fromLatin1(REVIEW));
    // start() restarts a running timer, so quick edits share one save: edits at 0, 100 and 200 ms
    // are written once, at 450 ms.
    save_timer_.start();
}

void BugReportDialog::submit_report() {
    if (busy_ || submitted_) return;
    const QString trying = trying_->toPlainText();
    const QString happened = happened_->toPlainText();
    if (!description_acceptable(trying) || !description_acceptable(happened)) {
        show_status(QStringLiteral("Describe what you tried and what happened using 3–4000 characters in each field. Your "
                                   "writing is kept."));
        return;
    }
    const PreparedRequest prepared =
        prepare_request(report_request(area_->currentText(), trying, happened, chosen_diagnostics()), signature_, report_id_);
    // Both values are stored before persist(), so the draft on disk carries the same pair as the
    // request, and a retry, even after a restart, begins from it.
    report_id_ = prepared.id;
    signature_ = prepared.signature;
    // This limit is on the encoded body in bytes, separate from the character limits checked
    // above.
    if (prepared.body.size() > MAX_PROBLEM_REPORT_BYTES) {
        show_status(QStringLiteral("This report is too large. Shorten the descriptions or use Copy Report and email ") +
                    support_address() + u'.');
        return;
    }
    save_timer_.stop();
    // Nothing is sent when the draft cannot be saved; persist() has already told the author why.
    if (!persist()) return;
    // Busy is set before send(), because the failure path below ends in submission_finished(),
    // which clears it again.
    set_busy(true);
    show_status(QStringLiteral("Submitting report… Your draft is saved on this computer."));
    try {
        // Only exceptions thrown by the call itself are caught here; other outcomes arrive later
        // through the finished signal.
        sender_->send(prepared.payload);
    } catch (const std::exception& failure) {
        log_.warning(QStringLiteral("Unexpected submission failure report=%1: %2").arg(report_id_, error_text(failure)));
        submission_finished(false, QStringLiteral("Submission failed. Your report is kept. Try again or use Copy Report and "
                                                  "email ") +
                                       support_address() + u'.');
    }
}

// The inputs are locked so that the text cannot drift from the request under way. Copy and Close
// stay enabled, and closing is refused by reject() and closeEvent().
void BugReportDialog::set_busy(bool busy) {
    busy_ = busy;
    for (QWidget* field : std::initializer_list<QWidget*>{trying_, happened_, area_, include_}) field->setEnabled(!busy);
    enable_submit();
}

// submitted_ must be set before set_busy(), which uses it to decide whether Submit is enabled
// again. After a failure the draft saved by submit_report() simply remains.
void BugReportDialog::submission_finished(bool ok, const QString& message) {
    submitted_ = ok;
    set_busy(false);
    show_status(message);
    // persist() has by then shown its text about a failed save, which does not fit a failed
    // deletion, so it is replaced.
    if (ok && !persist()) show_status(message + QStringLiteral(" The copy of the report on this computer could not be deleted."));
}

void BugReportDialog::copy_report() {
    QGuiApplication::clipboard()->setText(preview_->toPlainText());
    show_status(QStringLiteral("Report copied to clipboard."));
}

// Escape arrives here directly. The window stays open while a submission runs or when the draft
// cannot be saved.
void BugReportDialog::reject() {
    if (busy_) {
        show_status(QStringLiteral("Please wait for submission to finish. Your draft is already saved."));
        return;
    }
    save_timer_.stop();
    if (persist()) QDialog::reject();
}

void BugReportDialog::closeEvent(QCloseEvent* event) {
    save_timer_.stop();
    // The Close button and the title bar come through here, under the same conditions as reject().
    // Ignoring the event keeps the window open.
    if (busy_ || !persist()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace evrelle::help

#include "moc_report_dialog.cpp"
