#include "shell/startup.h"

#include "common/error.h"
#include "common/fonts/fonts.h"
#include "common/paths.h"
#include "common/private_files.h"
#include "shell/accessibility_guard.h"
#include "shell/application.h"
#include "shell/described_menu_item.h"
#include "shell/error_log.h"
#include "shell/fault_trace.h"
#include "shell/menu_accessibility.h"
#include "shell/self_check.h"
#include "shell/splash.h"

#include <QDir>
#include <QMessageBox>
#include <QStyleFactory>
#include <QTimer>

#ifdef _WIN32
#include <shobjidl.h>
#endif

namespace evrelle::shell {

CommandLine parse_command_line(const QStringList& arguments) {
    CommandLine line;
    if (arguments.size() == 2 && arguments[0] == QLatin1String("--smoke-test")) {
        line.self_check = true;
        line.self_check_dir = arguments[1];
    } else if (!arguments.isEmpty()) {
        line.filename = arguments[0];
    }
    return line;
}

void load_fonts() { fonts::register_bundled_fonts(asset_path(QStringLiteral("fonts"))); }

namespace {

int main_sequence(int& argc, char** argv, const CommandLine& line, const StartupSteps& steps,
                  std::unique_ptr<Application>& app) {
#ifdef _WIN32
    // Groups the program's windows under one task-bar entry.
    SetCurrentProcessExplicitAppUserModelID(L"Evrelle.Desktop");
#endif
    app = std::make_unique<Application>(argc, argv);
    install_accessibility_guard();
    list_open_menus_for_accessibility();
    lead_widget_entries_to_their_controls();
    QApplication::setApplicationName(QStringLiteral("Pagora"));
    QApplication::setOrganizationName(QStringLiteral("Pagora"));
    // The data folder holds the manuscript's words (recovery copies, history, the reader journal,
    // drafts); one an earlier version made under the umask is made owner-only before anything opens.
    const QString data_folder = user_data_folder();
    if (make_private_folder(data_folder)) tighten_private_tree(data_folder);
    // No display name: the toolkit appends it to every title that does not already end with it,
    // so "Evrelle — Author" reached the title bar as "Evrelle — Author — Evrelle". The windows
    // write their whole titles themselves ("novel.pmq — Evrelle").
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    std::unique_ptr<QSplashScreen> splash;
    if (!line.self_check) {
        splash = create_splash();
        splash->show();
        QApplication::processEvents();
    }
    load_fonts();
    if (line.self_check) return steps.self_check(line.self_check_dir);

    std::unique_ptr<QMainWindow> window;
    {
        // The splash goes after these two steps, also when one of them fails; a closed one kept
        // would stay among the windows assistive technology lists.
        struct CloseSplash {
            std::unique_ptr<QSplashScreen>& splash;
            ~CloseSplash() { splash.reset(); }
        } close_splash{splash};
        window = steps.build_window();
        steps.open_startup_editor(*window, line.filename);
    }
    QMainWindow* shown = window.get();
    QTimer::singleShot(100, shown, [shown, &steps] { steps.offer_recovery(*shown); });
    return QApplication::exec();
}

}  // namespace

int run_program(int argc, char** argv, const Registry& registry) {
    const StartupSteps& steps = registry.get<StartupSteps>();
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = parse_command_line(arguments);

    if (line.self_check) {
        const QDir dir(line.self_check_dir);
        QDir().mkpath(line.self_check_dir);
        arm_fault_trace(dir.filePath(QStringLiteral("startup-trace.txt")), 15, SELF_CHECK_LIMIT_SECONDS,
                        dir.filePath(QStringLiteral("startup-error.txt")));
        begin_self_check(line.self_check_dir);
    } else {
        Application::set_error_handler(report_exception);
    }

    std::unique_ptr<Application> app;
    try {
        return main_sequence(argc, argv, line, steps, app);
    } catch (const std::exception& error) {
        const QString record = log_record(QStringLiteral("Evrelle could not start"), QString(), error_kind(error),
                                          error_text(error));
        if (line.self_check) {
            QFile file(QDir(line.self_check_dir).filePath(QStringLiteral("startup-error.txt")));
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(record.toUtf8());
            return 1;
        }
        const QString log = append_log_record(QStringLiteral("startup-error.log"), record);
        if (!app) app = std::make_unique<Application>(argc, argv);
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Evrelle could not start"),
                        QStringLiteral("Error details were saved to ") + log, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        // A failed start must not report success to whoever started the program.
        return 1;
    }
}

}  // namespace evrelle::shell
