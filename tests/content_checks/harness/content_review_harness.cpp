// Shows the content-check screens over findings from a file, hosted by the fake Publish step, so
// that they can be tried by hand or through the accessibility bus. A test program: never shipped.
//
//   content_review_harness FINDINGS.json [--work WORK.json] [--ratings RATINGS.json] [--words N]
//       [--text MANUSCRIPT.txt] [--statuses MAP.json] [--cover IMAGE] [--youth] [--required]
//
// Every host operation prints one line to stdout ("navigate ID", "rerun", "continue",
// "edit CATEGORY"); the status map is written back to MAP.json within half a second of a change.
#include "common/atomic_file.h"
#include "common/error.h"
#include "common/fonts/fonts.h"
#include "common/json.h"
#include "common/json_writer.h"
#include "common/paths.h"
#include "content_checks/verification.h"
#include "shell/accessibility_guard.h"
#include "shell/prompts.h"
#include "support/publish_host/fake_publish_host.h"

#include <QApplication>
#include <QFile>
#include <QScrollArea>
#include <QStringDecoder>
#include <QTimer>
#include <cstdio>
#include <optional>

namespace {

using namespace evrelle;

constexpr char USAGE[] =
    "usage: content_review_harness FINDINGS.json [--work WORK.json] [--ratings RATINGS.json] [--words N] "
    "[--text MANUSCRIPT.txt] [--statuses MAP.json] [--cover IMAGE] [--youth] [--required]\n";

// Throws when the file cannot be opened, which main turns into a message and exit code 1.
QByteArray read_all(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw Error(QStringLiteral("Cannot read %1").arg(path));
    return file.readAll();
}

Json read_json(const QString& path) {
    const std::optional<Json> value = parse_json(read_all(path));
    if (!value) throw Error(QStringLiteral("%1 is not JSON").arg(path));
    return *value;
}

struct Options {
    QString findings, work, ratings, text, statuses, cover;
    std::optional<long long> words;
    bool youth = false, required = false;
};

// Returns nothing for an unknown option, a missing value, a bad number, a second bare argument or
// no findings file; main answers each of these with the usage. A repeated option keeps its last
// value.
std::optional<Options> parse(const QStringList& args) {
    Options o;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the next argument as the value and moves the loop past it. The argument is taken
        // as it is, even when it begins with a dash.
        auto value = [&](QString& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        if (a == u"--work") { if (!value(o.work)) return std::nullopt; }
        else if (a == u"--ratings") { if (!value(o.ratings)) return std::nullopt; }
        else if (a == u"--text") { if (!value(o.text)) return std::nullopt; }
        else if (a == u"--statuses") { if (!value(o.statuses)) return std::nullopt; }
        else if (a == u"--cover") { if (!value(o.cover)) return std::nullopt; }
        else if (a == u"--words") {
            QString n;
            bool ok = false;
            if (!value(n)) return std::nullopt;
            o.words = n.toLongLong(&ok);
            if (!ok) return std::nullopt;
        }
        else if (a == u"--youth") o.youth = true;
        else if (a == u"--required") o.required = true;
        else if (o.findings.isEmpty() && !a.startsWith(u'-')) o.findings = a;
        else return std::nullopt;
    }
    if (o.findings.isEmpty()) return std::nullopt;
    return o;
}

int run(QApplication& app, const Options& o) {
    shell::install_accessibility_guard();
    fonts::register_bundled_fonts(asset_path(QStringLiteral("fonts")));

    QString text;
    if (!o.text.isEmpty()) {
        // Stateless, because the whole file is decoded in one call and no partial character is
        // carried over to another.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = decoder(read_all(o.text));
    }
    Json findings = read_json(o.findings);
    // Accepts either a bare list or an object with a "findings" member. An object without that
    // member becomes null and is refused by the next check.
    if (findings.is_object()) findings = Json(json_member(findings, "findings", null_json()));
    if (!findings.is_array()) throw Error(QStringLiteral("%1 holds no list of findings").arg(o.findings));

    shell::Prompts prompts;
    auto* window = new QScrollArea;
    // Closing the window deletes it, and with it the host it takes over through setWidget and the
    // timer created as its child.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Content Check Harness"));
    window->setWidgetResizable(true);
    window->setMinimumWidth(500);
    auto* host = new test_support::FakePublishHost(prompts);
    window->setWidget(host);
    // Flushed after each line so that a program reading through a pipe sees the operation at once.
    // It is set before the findings are loaded.
    host->report_line = [](const QString& line) {
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
        std::fflush(stdout);
    };
    if (!o.ratings.isEmpty()) host->set_ratings(read_json(o.ratings));
    // A map that does not exist yet is no error: the host keeps its own statuses and the timer
    // below creates the file. Content other than an object is replaced by an empty map.
    if (!o.statuses.isEmpty() && QFile::exists(o.statuses)) {
        host->statuses = read_json(o.statuses);
        if (!host->statuses.is_object()) host->statuses = Json::object();
    }
    // The lambda keeps its own copy of the text, so it does not depend on this function's local.
    host->review->excerpt_source = [text] { return text; };
    if (!o.cover.isEmpty()) host->review->report->cover_bytes = read_all(o.cover);
    // A count given with --words wins over counting the text. With --work but neither --words nor
    // --text, the count is taken from an empty text.
    if (!o.work.isEmpty())
        host->review->configure_context(read_json(o.work), o.words.value_or(content_checks::word_count(text)));
    else if (o.words)
        host->review->words = *o.words;
    // Comes after the ratings, statuses, cover and context, so that these are in place when the
    // findings arrive.
    host->load(findings, o.youth, o.required);

    // The map is saved as canonical JSON soon after every change.
    std::optional<Json> saved;
    if (!o.statuses.isEmpty()) {
        auto* saver = new QTimer(window);
        saver->setInterval(200);
        // Captures saved by reference, which holds because that local lives until app.exec()
        // returns.
        QObject::connect(saver, &QTimer::timeout, window, [host, &saved, path = o.statuses] {
            // Polls for a difference instead of being told of a change. On the first tick nothing
            // has been saved, so the map is written even when it is unchanged.
            if (saved && *saved == host->statuses) return;
            write_file_atomically(path, QByteArray::fromStdString(write_json(host->statuses)));
            saved = host->statuses;
        });
        saver->start();
    }
    window->resize(1100, 900);
    window->show();
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    // The usage is answered before any window system is needed.
    QStringList arguments;
    // Parsed before QApplication can take out its own options, so Qt switches such as -platform
    // are refused as unknown.
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const std::optional<Options> options = parse(arguments);
    if (!options) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    QApplication app(argc, argv);
    // Exit codes: 2 for wrong usage, 1 for an exception out of run, otherwise the event loop's own
    // result.
    try {
        return run(app, *options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "content_review_harness: %s\n", error.what());
        return 1;
    }
}
