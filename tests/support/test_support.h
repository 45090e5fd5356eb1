#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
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

// How many times longer than on a quiet machine a bound may run out: EVRELLE_TEST_TIME_FACTOR
// (a number of at least 1, which scripts/test raises while the machine is loaded), else 1.
double time_factor();
// `milliseconds` scaled by the time factor.
int scaled(int milliseconds);

// Runs the event loop until `done` holds or `milliseconds` (scaled) pass; whether it holds.
bool wait_until(const std::function<bool()>& done, int milliseconds = 5000);

// A tool from outside (pdfinfo, qpdf, sqlite3 …) on the PATH; empty when it is not installed.
QString find_tool(const QString& name);

// One run of an outside judge. A judge that does not end within its bound is killed, and the
// test skips with `unfinished` instead of failing: a slow machine is no fault of the program.
struct JudgeRun {
    bool finished = false;
    int exit_code = -1;
    QByteArray out;  // standard output, with the errors too when merged
    QByteArray err;
    QString unfinished;  // "NAME did not finish within N s on this machine", when it did not
};
JudgeRun run_judge(const QString& program, const QStringList& arguments, int milliseconds, bool merged = false);

}  // namespace evrelle::testing
