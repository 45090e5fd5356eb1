#pragma once
// Reader Sync: a live list of every manuscript delivery, every author action on reader feedback
// and every write the service refused, with their states; a selected item is sent again or, for a
// refused write, dropped.

#include "reader_integration/cloud/cloud_delivery.h"

#include <QDialog>
#include <QHash>
#include <QString>
#include <functional>
#include <utility>

class QListWidget;
class QPushButton;
class QTimer;

namespace evrelle::reader {

class ReaderService;

inline constexpr int READER_SYNC_REFRESH_MS = 2000;

class ReaderSyncDialog : public QDialog {
    Q_OBJECT
public:
    // Without a factory the refused writes come through the account factory's client.
    ReaderSyncDialog(const ReaderService& service, CloudDelivery& transport, ClientFactory clients = {},
                     QWidget* parent = nullptr);

    void refresh();
    // "Retry selected item" and "Discard selected item"; a failure shows in the warning popup.
    void retry();
    void discard();

    QListWidget* listing() const { return list_; }
    QPushButton* retry_button() const { return retry_; }
    QPushButton* discard_button() const { return discard_; }
    QTimer* timer() const { return timer_; }

private:
    void act(const std::function<void()>& action);
    void selection_changed();
    std::pair<QString, QString> selected() const;
    // The title and time of a snapshot, read once: snapshots never change.
    const std::pair<QString, QString>& snapshot_facts(const QString& id);

    const ReaderService& service_;
    CloudDelivery& transport_;
    ClientFactory clients_;
    QListWidget* list_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* discard_ = nullptr;
    QTimer* timer_ = nullptr;
    QHash<QString, std::pair<QString, QString>> snapshots_;
};

// Shows the dialog through the hub's workflow host and returns when it closes.
void deliveries(QWidget* parent, const ReaderService& service, CloudDelivery& transport, ClientFactory clients = {});

}  // namespace evrelle::reader
