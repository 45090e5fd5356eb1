#pragma once
// The author's saved Insights reports across all books, read page by page with the service's
// cursor on workers of its own, narrowed to one book and to reports since a date; "Open Snapshot"
// hands a report to the Insights page.

#include "common/json.h"
#include "common/workers.h"

#include <QFuture>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace evrelle::library {

// The signed-in account id as the interface thread last saw it, readable from the workers.
class SharedIdentity {
public:
    QString get() const {
        std::lock_guard lock(mutex_);
        return id_;
    }
    void set(const QString& id) {
        std::lock_guard lock(mutex_);
        id_ = id;
    }

private:
    mutable std::mutex mutex_;
    QString id_;
};

class InsightsLibrary : public QWidget {
    Q_OBJECT
public:
    static constexpr int POLL_MS = 100;

    // `identity` reads the current account id on the interface thread; `shared` is where the
    // workers read it; `open` opens one report.
    InsightsLibrary(std::function<QString()> identity, std::shared_ptr<SharedIdentity> shared,
                    std::function<void(const QString&)> open, QWidget* parent = nullptr);
    ~InsightsLibrary() override;

    // Reads the first page of reports, or with `more` the next one.
    void load(bool more = false);
    // Resets the list when `owner` is not the account listed so far.
    void set_owner(const QString& owner);
    void clear();
    void poll();
    void open_snapshot(const QString& id);

    QLabel* status_line() const { return status_; }
    QComboBox* book_filter() const { return books_; }
    QLineEdit* date_filter() const { return since_; }
    QPushButton* more_button() const { return more_; }
    QPushButton* refresh_button() const { return refresh_; }
    bool pending() const { return pending_.has_value(); }

private:
    struct Pending {
        QFuture<OrderedJson> future;
        QString owner;
    };

    void section(const QString& title, const QString& subtitle);
    void add(const QString& text);

    std::function<QString()> identity_;
    std::shared_ptr<SharedIdentity> shared_;
    std::function<void(const QString&)> open_;
    WorkerPool pool_;
    // Empty both before any account was known and while none is: neither clears the first card.
    QString owner_;
    std::optional<Pending> pending_;
    QString cursor_;
    QLabel* status_ = nullptr;
    QComboBox* books_ = nullptr;
    QLineEdit* since_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* more_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QTimer* poll_ = nullptr;
};

}  // namespace evrelle::library
