/*
 * Builds a window with a filled reader journal in one constructor call, so that a benchmark only
 * has to time its own work. The window and the reader store share one temporary data folder, and
 * the book registrations are given the same folder. Comments go through the controller's service:
 * a book's text is prepared for the ten readers, and every comment is then received against one of
 * the resulting snapshots. The order is fixed: window, controller, readers, then the books with
 * their comments.
 */
#pragma once
// A window whose reader journal holds 1,000 reader comments over five beta books (200 each, from
// ten readers), every book owned by the signed-in author "author-1"; the first book is the open
// manuscript. With `screens`, the inbox and the other reader screens are installed as in the
// program. The controller's timer is stopped: benchmarks run its passes themselves.

#include "author_hub/catalog.h"
#include "common/ids.h"
#include "common/registry.h"
#include "manual_timings.h"
#include "reader_integration/cloud/notifications.h"
#include "reader_integration/ui/reader_controller.h"
#include "reader_integration/ui/screens_install.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "support/reader/reader_comment.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <array>
#include <memory>

namespace evrelle::bench {

inline constexpr int FEEDBACK_BOOKS = 5;
inline constexpr int COMMENTS_PER_BOOK = 200;
inline constexpr int FEEDBACK_READERS = 10;

class FeedbackJournal {
public:
    // The screens go into the registry before the window is built on it; with `screens` false the
    // registry stays empty.
    explicit FeedbackJournal(bool screens) {
        if (screens) reader::install_screens(registry_);
        const QString data = folder_.filePath(QStringLiteral("data"));
        shell::WindowOptions options{MANUAL_TIMINGS, nullptr};
        options.registry = &registry_;
        window_ = std::make_unique<shell::MainWindow>(data, false, options);
        reader::ReaderControllerOptions reader_options;
        // The pass does nothing and no notification cache is supplied. The owner is the same id
        // the books are registered under below; change both together.
        reader_options.pass = [] {};
        reader_options.current_owner = [] { return QStringLiteral("author-1"); };
        reader_options.current_cache = [](const reader::ReaderStore&) -> std::optional<reader::NotificationCache> {
            return std::nullopt;
        };
        auto made = std::make_unique<reader::ReaderController>(
            *window_, std::make_unique<reader::ReaderStore>(QDir(data).filePath(QStringLiteral("reader"))), reader_options);
        // The pointer is read before the move, because `made` can no longer be relied on to hold
        // the controller afterwards.
        controller_ = made.get();
        window_->set_reader_controller(std::move(made));
        controller_->timer().stop();

        std::array<QString, FEEDBACK_READERS> readers;
        for (int n = 0; n < FEEDBACK_READERS; ++n)
            readers[size_t(n)] = controller_->store().add_reader(QStringLiteral("reader%1@example.com").arg(n),
                                                                 QStringLiteral("Reader %1").arg(QChar(u'A' + n)));
        for (int book = 0; book < FEEDBACK_BOOKS; ++book) {
            // The first book takes the open project's own id, which ties its comments to the
            // manuscript in the window; the other four get fresh ids.
            const QString document = book == 0 ? json_text(window_->project().manifest, "projectId") : uid();
            comment_book(readers, document, book);
            author_hub::catalog::register_project_as(QStringLiteral("author-1"), data, document,
                                                     QStringLiteral("Book %1").arg(book + 1), {},
                                                     QLatin1String(author_hub::catalog::BETA_MANUSCRIPTS), false);
        }
    }
    ~FeedbackJournal() {
        for (shell::DocumentSession* session : window_->sessions()) session->shutdown();
    }
    FeedbackJournal(const FeedbackJournal&) = delete;
    FeedbackJournal& operator=(const FeedbackJournal&) = delete;

    shell::MainWindow& window() { return *window_; }
    reader::ReaderController& controller() { return *controller_; }

private:
    // Each reader's comments on the text delivered to them, each on its own passage.
    void comment_book(const std::array<QString, FEEDBACK_READERS>& readers, const QString& document, int book) {
        // The count must match the `n % 4` below. As reader and thought both follow n,
        // even-numbered readers only get thoughts 0 and 2, odd-numbered ones 1 and 3.
        static const char* const thoughts[] = {"A reader's thought on the pacing here.", "Typo: the name changes.",
                                               "Confusing: who is speaking?", "Lovely line, keep it."};
        QString text;
        // Four padded digits keep every passage name unique within the text: without them
        // "Passage1" would also be found in "Passage10".
        for (int n = 0; n < COMMENTS_PER_BOOK; ++n)
            text += QStringLiteral("Passage%1 of book %2 lies here.\n").arg(n, 4, 10, QLatin1Char('0')).arg(book + 1);
        reader::PushPayload payload;
        payload.document_id = document;
        payload.title = QStringLiteral("Book %1").arg(book + 1);
        payload.content = text;
        payload.push_type = QStringLiteral("whole");
        payload.source_version = uid();
        const QStringList recipients(readers.begin(), readers.end());
        const std::vector<reader::Snapshot> snapshots = controller_->service().prepare(payload, recipients);
        for (int n = 0; n < COMMENTS_PER_BOOK; ++n) {
            // The reader id comes from the chosen snapshot, so the order of the snapshots does not
            // matter, but there must be ten. Comment 23 uses snapshot 3, "Passage0023" and thought
            // 3.
            const reader::Snapshot& snapshot = snapshots[size_t(n % FEEDBACK_READERS)];
            const QString passage = QStringLiteral("Passage%1").arg(n, 4, 10, QLatin1Char('0'));
            const Json comment = reader::testing::reader_comment(snapshot, passage, thoughts[n % 4]);
            controller_->service().receive_comment(snapshot.reader_id, to_ordered(comment));
        }
    }

    // Members are destroyed in reverse order: the window goes before the registry it points to,
    // and the folder goes last.
    QTemporaryDir folder_;
    Registry registry_;
    std::unique_ptr<shell::MainWindow> window_;
    reader::ReaderController* controller_ = nullptr;
};

}  // namespace evrelle::bench
