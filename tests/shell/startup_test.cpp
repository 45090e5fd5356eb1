/*
 * Checks what happens around the start of the program: reading the command line, loading fonts,
 * writing error records, surviving an exception in the event loop, and the splash picture. It also
 * supplies create_test_application, which makes the test program run on the shell's own
 * Application class, as the event loop test requires. Font registration and the error handler
 * belong to the whole process, so one test uses a child process and another puts the handler back.
 */
#include "common/error.h"
#include "common/fonts/fonts.h"
#include "shell/application.h"
#include "shell/error_log.h"
#include "shell/splash.h"
#include "shell/startup.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::shell;

TEST(Startup, CommandLineForms) {
    struct Case {
        QStringList arguments;
        bool self_check;
        std::optional<QString> filename;
    };
    // A self-check needs exactly two arguments, the flag and a directory. In any other form the
    // first argument is taken as the file name, even the flag itself, and the rest is ignored.
    const Case cases[] = {
        {{}, false, std::nullopt},
        {{"book.pmq"}, false, "book.pmq"},
        {{"a.pmq", "b.pmq"}, false, "a.pmq"},
        {{"--smoke-test"}, false, "--smoke-test"},
        {{"--smoke-test", "/tmp/out"}, true, std::nullopt},
        {{"--smoke-test", "/tmp/out", "more"}, false, "--smoke-test"},
    };
    for (const auto& c : cases) {
        const CommandLine line = parse_command_line(c.arguments);
        EXPECT_EQ(line.self_check, c.self_check) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(line.filename, c.filename) << c.arguments.join(' ').toStdString();
    }
    EXPECT_EQ(parse_command_line({"--smoke-test", "/tmp/out"}).self_check_dir, "/tmp/out");
}

TEST(Startup, MissingFontsAreNamedInOrder) {
    // Other tests of this program register the fonts; a fresh process still knows none of them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports twice: the exit code tells whether the message began and ended as
    // expected, and stderr is matched against the pattern.
    EXPECT_EXIT(
        {
            QTemporaryDir empty;
            QString text;
            try {
                fonts::register_bundled_fonts(empty.path());
            } catch (const Error& error) {
                text = error.message();
            }
            const bool named = text.startsWith("Bundled fonts missing: Abril Fatface, Bebas Neue, Bungee, Caveat, Cinzel,") &&
                               text.endsWith(", Source Serif 4. Restore assets/fonts.");
            std::fprintf(stderr, "%s\n", qPrintable(text));
            std::exit(named ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Bundled fonts missing");

    // The unreadable file is named itself, instead of a list of missing fonts.
    QTemporaryDir empty;
    evrelle::testing::write_bytes(empty.filePath("broken.ttf"), "not a font");
    try {
        fonts::register_bundled_fonts(empty.path());
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), "Unable to load bundled font: broken.ttf");
    }
}

TEST(Startup, LogRecordsAppend) {
    const QString record = log_record("Unhandled application error", "  at somewhere", "evrelle::Error", "Boom");
    EXPECT_EQ(record, "ERROR:root:Unhandled application error\n  at somewhere\nevrelle::Error: Boom\n");
    EXPECT_EQ(error_kind(Error("x")), "evrelle::Error");

    const QString path = append_log_record("test-error.log", "first\n");
    append_log_record("test-error.log", "second\n");
    // Compares just the end, because an interrupted earlier run may have left records in the file.
    EXPECT_TRUE(evrelle::testing::read_bytes(path).endsWith("first\nsecond\n"));
    QFile::remove(path);
}

std::unique_ptr<QApplication> create_test_application(int& argc, char** argv) {
    return std::make_unique<Application>(argc, argv);
}

namespace {
class Thrower : public QObject {
public:
    // Throws while Qt is delivering an event, where an exception would otherwise end the program.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) throw Error("command failed");
        return QObject::event(e);
    }
};
}  // namespace

TEST(Startup, ErrorsInCommandsDoNotStopTheLoop) {
    ASSERT_TRUE(qobject_cast<Application*>(QCoreApplication::instance()));
    QStringList seen;
    // The handler captures a local list, so it is replaced before the first assertion that could
    // leave the test early.
    Application::set_error_handler([&](const std::exception& error, const QString& trace) {
        seen << QString::fromLocal8Bit(error.what()) << trace;
    });
    Thrower thrower;
    bool later_ran = false;
    // The queue owns and deletes the posted event, so it must be on the heap.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QTimer::singleShot(0, [&] { later_ran = true; });
    // Two rounds give both the posted event and the zero timer a chance to run, whichever comes
    // first.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    Application::set_error_handler(report_exception);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], "command failed");
    EXPECT_TRUE(seen[1].contains("QObject"));
    EXPECT_TRUE(later_ran);
}

TEST(Startup, SplashIsNamedForAssistiveTechnology) {
    auto splash = create_splash();
    EXPECT_EQ(splash->accessibleName(), "Evrelle is opening your writing space");
    EXPECT_EQ(splash->pixmap().deviceIndependentSize().toSize(), QSize(620, 360));
}
