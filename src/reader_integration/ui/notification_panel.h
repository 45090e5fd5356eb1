#pragma once
// The signed-in author's cached account notifications and what can be done with them: read,
// mark all read, dismiss, open what one leads to and ask for a sync. Paints only from the cache;
// the one question it asks the service (where a notification leads) runs on the reader worker.

#include "common/json.h"

#include <QFuture>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QTimer;

namespace evrelle::reader {

class ScreenHost;

inline constexpr int RESOLVE_POLL_MS = 100;

class NotificationPanel : public QWidget {
    Q_OBJECT
public:
    explicit NotificationPanel(ScreenHost& host, QWidget* parent = nullptr);

    // Rebuilds the list when the cache's account or a listed record's marks changed.
    void refresh();
    std::optional<Json> selected() const;
    // Makes the row of a notification id current; false when it is not listed.
    bool select(const QString& id);
    void read_selected();
    void mark_all();
    void dismiss();
    void open();
    void poll();

    QListWidget* listing() const { return list_; }
    QLabel* detail() const { return detail_; }
    QPushButton* open_button() const { return open_; }
    QPushButton* mark_all_button() const { return mark_all_; }
    QPushButton* dismiss_button() const { return dismiss_; }
    QPushButton* sync_button() const { return sync_; }
    bool resolving() const { return pending_.has_value(); }

private:
    struct Pending {
        QFuture<Json> task;
        Json record;
        QString account;
    };

    void show_current();
    void mark(const QStringList& ids, const QString& action);

    ScreenHost& host_;
    QListWidget* list_ = nullptr;
    QLabel* detail_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* mark_all_ = nullptr;
    QPushButton* dismiss_ = nullptr;
    QPushButton* sync_ = nullptr;
    QTimer* timer_ = nullptr;
    std::optional<QString> account_;
    std::vector<Json> records_;
    std::optional<Json> key_;
    std::optional<Pending> pending_;
};

}  // namespace evrelle::reader
