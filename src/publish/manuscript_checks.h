#pragma once
// The active manuscript as Publish's checks read it: its plain text and its fingerprint, kept per
// window while nothing the fingerprint reads has changed. Interface thread.
#include <QString>

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::publish {

// The plain text of the active manuscript's document (blocks joined by line feeds), so that an
// offset into it is a cursor position; empty without a manuscript. Never throws.
QString _publish_manuscript_text(shell::MainWindow& window);
// The same text with its code (Code paragraphs and runs) masked unit for unit, for prose checks.
QString _publish_prose_text(shell::MainWindow& window);

// The manuscript fingerprint of the active document and its Format content. Throws Error "An image
// could not be prepared for publication." when a picture cannot be encoded.
QString _publish_manuscript_fingerprint(shell::MainWindow& window);

// Starts preparing what the next fingerprint of the active manuscript needs, off the interface
// thread, so that the check steps open without encoding every picture first.
void prepare_publish_fingerprint(shell::MainWindow& window);

}  // namespace evrelle::publish
