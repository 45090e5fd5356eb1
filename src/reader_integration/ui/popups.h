#pragma once
// The reader features' popups in the shared popup look, each run through the hub's workflow host:
// the message popup, the Add Reader popup and the window that shows one reader comment whole.

#include "common/json.h"

#include <QString>
#include <functional>

class QWidget;

namespace evrelle::reader {

class ReaderStore;

void _evrelle_message(QWidget* parent, const QString& title, const QString& text, bool selectable = false,
                      const QString& tone = QStringLiteral("info"));

struct ReaderInput {
    QString email, name;  // as typed
    bool accepted = false;
};
ReaderInput _evrelle_reader_input(QWidget* parent);

// Marks the comment of a note row read and runs `refreshed` before the window shows, so the bell
// and the inbox drop it at once; then shows the comment whole.
void reader_comment_window(QWidget* parent, const ReaderStore& store, const Json& row,
                           const std::function<void()>& refreshed);

}  // namespace evrelle::reader
