/*
 * Helpers that tests share for caught errors, fonts, time bounds, outside programs and files.
 * `wait_until` and `run_judge` both pass their bound through `scaled`, which multiplies it by the
 * factor that `time_factor` takes from the environment. File failures surface differently:
 * `write_bytes` throws, while `read_bytes` returns an empty array, just as for an empty file.
 */
#include "support/test_support.h"

#include "common/error.h"
#include "common/fonts/fonts.h"
#include "common/paths.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <algorithm>

namespace evrelle::testing {

// Catches Error alone; an exception of another type passes through to the caller.
QString error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.message();
    }
    return QStringLiteral("(no error)");
}

void ensure_bundled_fonts() {
    static bool done = [] {
        fonts::register_bundled_fonts(asset_path(QStringLiteral("fonts")));
        return true;
    }();
    (void)done;
}

double time_factor() {
    // Read once per process, so changing the variable after the first call has no effect.
    static const double factor = [] {
        bool ok = false;
        const double read = qEnvironmentVariable("EVRELLE_TEST_TIME_FACTOR").toDouble(&ok);
        // Out-of-range values are dropped, not clamped: "250" gives 1.0, not 100.
        return ok && read >= 1 && read <= 100 ? read : 1.0;
    }();
    return factor;
}

// The cap keeps the product within int: 30,000,000 ms at factor 100 would be 3.0e9 and becomes
// 2,000,000,000.
int scaled(int milliseconds) { return int(std::min(double(milliseconds) * time_factor(), 2.0e9)); }

bool wait_until(const std::function<bool()>& done, int milliseconds) {
    const int bound = scaled(milliseconds);
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < bound) QTest::qWait(5);
    // Asked once more because the last wait may have made it true, so `done` must bear repeated
    // calls.
    return done();
}

JudgeRun run_judge(const QString& program, const QStringList& arguments, int milliseconds, bool merged) {
    JudgeRun run;
    QProcess process;
    if (merged) process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const int bound = scaled(milliseconds);
    run.finished = process.waitForFinished(bound);
    if (!run.finished) {
        process.kill();
        // Killing does not wait, so this blocks until the process has really ended, before
        // `process` is destroyed.
        process.waitForFinished(-1);
        run.unfinished = QStringLiteral("%1 did not finish within %2 s on this machine (EVRELLE_TEST_TIME_FACTOR %3)")
                             .arg(QFileInfo(program).fileName())
                             .arg(bound / 1000)
                             .arg(time_factor());
        return run;
    }
    // After a crash the exit code means nothing, so -1 stands in.
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray solid_png(int width, int height, unsigned rgb) {
    QImage image(width, height, QImage::Format_ARGB32);
    // Forces full alpha: 0x008080 becomes 0xff008080.
    image.fill(QColor::fromRgb(QRgb(0xff000000u | rgb)));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void write_bytes(const QString& path, const QByteArray& data) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        throw Error(QStringLiteral("test could not write %1").arg(path));
}

QString find_tool(const QString& name) { return QStandardPaths::findExecutable(name); }

}  // namespace evrelle::testing
