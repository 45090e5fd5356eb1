// Shows the administrators' page alone, against whatever account service the program would reach
// (the stored login must belong to an administrator), so that it can be tried by hand under Xvfb
// before it sits in the author hub. A test program: never shipped.
//
//   admin_page_harness [--search TEXT] [--open] [--screenshot FILE.png] [--width N]
//
// --search runs the search, --open then opens the first row; --screenshot waits until the page is
// idle, saves it and quits. Questions are shown as real message boxes.
#include "accounts/admin/admin_page.h"
#include "shell/prompts.h"
#include "shell/startup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    using namespace evrelle;
    QApplication app(argc, argv);
    // The program's own names, so that its stored login and local service settings are found.
    QApplication::setOrganizationName(QStringLiteral("Pagora"));
    QApplication::setApplicationName(QStringLiteral("Pagora"));
    shell::load_fonts();
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("search"), QStringLiteral("Search for TEXT."), QStringLiteral("TEXT")},
                       {QStringLiteral("open"), QStringLiteral("Open the first row found.")},
                       {QStringLiteral("screenshot"), QStringLiteral("Save the idle page to FILE and quit."), QStringLiteral("FILE")},
                       {QStringLiteral("width"), QStringLiteral("Window width."), QStringLiteral("N"), QStringLiteral("1180")}});
    parser.process(app);
    shell::Prompts prompts;
    accounts::admin::AdminPage* page = accounts::admin::make_admin_page(nullptr, prompts, [] { return true; });
    page->resize(parser.value(QStringLiteral("width")).toInt(), 860);
    page->show();
    bool opened = !parser.isSet(QStringLiteral("open"));
    if (parser.isSet(QStringLiteral("search"))) {
        page->query->setText(parser.value(QStringLiteral("search")));
        page->reset_search();
    }
    const QString shot = parser.value(QStringLiteral("screenshot"));
    auto* idle = new QTimer(page);
    idle->setInterval(200);
    QObject::connect(idle, &QTimer::timeout, page, [&, page] {
        if (page->pending()) return;
        if (!opened) {
            opened = true;
            page->select_account(0);
            return;
        }
        if (shot.isEmpty()) return;
        const bool saved = page->grab().save(shot);
        std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "saved" : "could not save", qPrintable(shot));
        QApplication::exit(saved ? 0 : 1);
    });
    idle->start();
    const int code = QApplication::exec();
    delete page;
    return code;
}
