#include "word/ui/busy_work.h"

#include "shell/busy_work.h"

namespace evrelle::word {

void wait_busy(shell::MainWindow& window, const QString& title, const QString& label, const std::function<bool()>& finished) {
    // The dialog shows at once: the author sees what is being done from the start.
    shell::run_busy(window, title, label, [&finished](shell::BusyLine&) { return finished(); }, {0, 30});
}

}  // namespace evrelle::word
