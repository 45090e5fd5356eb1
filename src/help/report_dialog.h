#pragma once
// The "Report a Problem" window: the author describes a problem, sees the exact report, and sends
// it only with Submit Report. Every edit is kept in the draft file a quarter second after typing
// stops, and a draft left behind comes back, never sent by itself.

#include "help/core/feedback.h"

#include <QDialog>
#include <QString>
#include <QTimer>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace evrelle::help {

class FeedbackSender;
class SubmissionLog;

class BugReportDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int SAVE_DELAY_MS = 250;

    // `storage_path` defaults to `draft_path()`; without a `sender` the dialog makes its own,
    // logging to the draft's folder.
    BugReportDialog(QWidget* parent = nullptr, const QString& theme = QStringLiteral("System"), bool night = false,
                    const QString& storage_path = {}, FeedbackSender* sender = nullptr);
    ~BugReportDialog() override;

    bool restore();
    bool persist();
    void update_preview();
    void refresh();
    void submit_report();
    void set_busy(bool busy);
    void submission_finished(bool ok, const QString& message);
    void copy_report();
    void reject() override;

    const QString& storage_path() const { return storage_path_; }
    const QString& report_id() const { return report_id_; }
    bool busy() const { return busy_; }
    bool submitted() const { return submitted_; }
    QPlainTextEdit* trying_field() const { return trying_; }
    QPlainTextEdit* happened_field() const { return happened_; }
    QComboBox* area_field() const { return area_; }
    QCheckBox* include_field() const { return include_; }
    QPlainTextEdit* preview() const { return preview_; }
    QPushButton* copy_button() const { return copy_; }
    QPushButton* submit_button() const { return submit_; }
    QPushButton* close_button() const { return close_; }
    QLabel* status_label() const { return status_; }
    QTimer& save_timer() { return save_timer_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void show_status(const QString& text);
    FeedbackDraft current_draft() const;
    std::optional<Diagnostics> chosen_diagnostics() const;
    void enable_submit();

    QString theme_;
    bool night_ = false;
    QString storage_path_;
    SubmissionLog& log_;
    bool busy_ = false;
    bool submitted_ = false;
    QString report_id_;
    QString signature_;
    Diagnostics facts_;
    FeedbackSender* sender_ = nullptr;
    QTimer save_timer_;

    QPlainTextEdit* trying_ = nullptr;
    QPlainTextEdit* happened_ = nullptr;
    QComboBox* area_ = nullptr;
    QCheckBox* include_ = nullptr;
    QPlainTextEdit* preview_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* submit_ = nullptr;
    QPushButton* close_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace evrelle::help
