#pragma once
// "Delete Beta Read": asks for the removal of one beta read, shows who still has to acknowledge
// it and removes the beta read once nobody has to. The job runs on the reader controller's worker
// and comes back through a 150 ms poll; a result that arrives after the dialog closed is dropped
// (the journal holds the outcome).

#include "beta/records/removal.h"

#include <QDialog>
#include <QFuture>
#include <QString>
#include <optional>

class QLabel;
class QListWidget;
class QPushButton;
class QTimer;

namespace evrelle::reader {
class ReaderController;
}

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::beta {

class BetaRemovalDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int POLL_MS = 150;

    BetaRemovalDialog(shell::MainWindow& window, reader::ReaderController& reader, const QString& document,
                      const QString& title, QWidget* parent = nullptr);

    // The action button: records the request (once) and checks the acknowledgements.
    void start();
    // One poll: shows the finished job's outcome; nothing while none is pending or it still runs.
    // Between jobs it closes the dialog once the journal shows the beta read removed, as the
    // program does on its own after the last acknowledgement.
    void collect();

    const QString document;
    QListWidget* readers = nullptr;
    QLabel* status = nullptr;
    QPushButton* action = nullptr;
    QPushButton* close_button = nullptr;
    QTimer* poll = nullptr;
    std::optional<QFuture<RemovalOutcome>> job;

private:
    void name_action();
    bool removed_meanwhile() const;

    shell::MainWindow& window_;
    reader::ReaderController& reader_;
    QString title_;
    bool requested_ = false;
    int idle_polls_ = 0;
};

// Runs the dialog as a hub workflow and returns when it closes; then, when the journal holds a
// removal request for the document, reloads the hub and shows its Beta Reading page. Callers
// check first that the account is ready for Author features. Nothing without a reader journal.
void show_beta_removal(shell::MainWindow& window, const QString& document, const QString& title);

}  // namespace evrelle::beta
