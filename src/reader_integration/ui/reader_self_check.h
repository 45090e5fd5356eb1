#pragma once

#include <QString>
#include <map>

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::reader {

// The reader integration's part of the packaged self-check, against a synthetic cloud in memory:
// "readerCloudContract", "readerNotifications", "readerSnapshotReceipt", "readerFeedbackNotes" and
// "readerNoLocalServer". The window must hold the full reader controller and a manuscript.
// Throws when a step fails.
std::map<QString, bool> check(shell::MainWindow& window);

}  // namespace evrelle::reader
