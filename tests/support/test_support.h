#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace evrelle::testing {

// The author-facing text of the Error an action throws, or "(no error)".
QString error_of(const std::function<void()>& action);

// Registers the bundled fonts once per test process (idempotent).
void ensure_bundled_fonts();

// Reads a whole file; empty when it cannot be read.
QByteArray read_bytes(const QString& path);
// A real PNG of one colour (0xRRGGBB), for tests that need picture bytes.
QByteArray solid_png(int width, int height, unsigned rgb = 0x008080);
// Replaces a file's bytes. Throws Error when it cannot.
void write_bytes(const QString& path, const QByteArray& data);

// Runs the event loop until `done` holds or `milliseconds` pass; whether it holds.
bool wait_until(const std::function<bool()>& done, int milliseconds = 5000);

// A tool from outside (pdfinfo, qpdf, sqlite3 …) on the PATH; empty when it is not installed.
QString find_tool(const QString& name);

}  // namespace evrelle::testing
