// "Stored History": the history of every manuscript in the database, and forgetting one.
#include "aids/history_dialog.h"

#include "shell/command_registry.h"
#include "common/text.h"

#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace evrelle::aids {

namespace {

// Builds the two-line entry of one manuscript: its file name on the first line, the size and age
// of its history on the second. An empty path gives "Untitled manuscript", which is never marked
// unavailable because there is no file to look for.
QString catalog_text(const model::HistoryDocument& document) {
    QString first = document.path.isEmpty() ? QStringLiteral("Untitled manuscript") : QFileInfo(document.path).fileName();
    if (!document.path.isEmpty() && !QFileInfo::exists(document.path)) first += QStringLiteral(" · File unavailable");
    // The value times 1000 is read as milliseconds since the epoch, so 1700000000.25 becomes
    // 1700000000250; the cast drops anything finer.
    const QDateTime newest = QDateTime::fromMSecsSinceEpoch(qint64(document.newest * 1000)).toLocalTime();
    // Sizes are shown to one decimal: 1572864 bytes reads as 1.5 MiB, and a history below about 52
    // KB reads as 0.0.
    return first + u'\n' + grouped(document.versions) + QStringLiteral(" versions · ") +
           QString::number(double(document.bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MiB · Last version ") +
           newest.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace

void HistoryDialog::manage_storage() {
    submit([store = store_]() -> std::any { return store->catalog(); },
           [this](std::any value) {
               // The cast must name exactly the type the first callable put into the any; if
               // catalog() returned another type, this would throw std::bad_any_cast.
               const auto documents = std::any_cast<std::vector<model::HistoryDocument>>(std::move(value));
               QDialog dialog(this);
               dialog.setWindowTitle(QStringLiteral("Stored History"));
               dialog.resize(650, 400);
               auto* layout = new QVBoxLayout(&dialog);
               auto* text = new QLabel(QStringLiteral(
                   "History is kept locally even when a manuscript file is moved or deleted. You can deliberately "
                   "remove stored history here. This never deletes manuscript files or recovery copies."));
               text->setWordWrap(true);
               text->setTextFormat(Qt::PlainText);
               layout->addWidget(text);
               auto* list = new QListWidget;
               for (const model::HistoryDocument& document : documents) {
                   auto* item = new QListWidgetItem(catalog_text(document));
                   // The id travels with the entry because the visible text can't identify a
                   // manuscript: two files in different folders may share a name.
                   item->setData(Qt::UserRole, document.id);
                   list->addItem(item);
               }
               layout->addWidget(list, 1);
               auto* row = new QHBoxLayout;
               auto* remove = new QPushButton(QStringLiteral("Delete selected history…"));
               remove->setObjectName(QStringLiteral("destructive"));
               remove->setStyleSheet(QStringLiteral("color: #b3261e;"));
               auto* close = new QPushButton(QStringLiteral("Close"));
               row->addWidget(remove);
               row->addStretch(1);
               row->addWidget(close);
               layout->addLayout(row);
               connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
               // With the dialog as context object the connection ends with it, so the captured
               // list and dialog reference can't be used after they are gone.
               connect(remove, &QPushButton::clicked, &dialog,
                       shell::guarded(QStringLiteral("Stored History"), [this, list, &dialog] {
                           QListWidgetItem* item = list->currentItem();
                           if (!item) return;
                           if (!options_.confirm(
                                   &dialog, QStringLiteral("Delete all history for this manuscript?"),
                                   QStringLiteral("This permanently deletes every historical version and named "
                                                  "milestone for this manuscript. Manuscript files and recovery "
                                                  "copies remain. Continue?")))
                               return;
                           // The id is copied out of the item now, so the submitted work needs
                           // neither the list nor the dialog, which closes just below.
                           submit(
                               [store = store_, id = item->data(Qt::UserRole).toString()]() -> std::any {
                                   store->forget(id);
                                   return {};
                               },
                               [this](std::any) { refresh(); });
                           // The list still holds the catalog as read earlier, so the dialog
                           // closes rather than go on showing the entry.
                           dialog.accept();
                       }));
               // A storage_shown hook takes the place of the modal loop. The dialog is a local
               // object destroyed when this callback returns, so the hook must not keep the
               // reference.
               if (options_.storage_shown) options_.storage_shown(dialog);
               else dialog.exec();
           });
}

}  // namespace evrelle::aids
