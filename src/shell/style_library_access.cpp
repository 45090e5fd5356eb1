#include "shell/style_library_access.h"

#include "common/error.h"
#include "model/storage/style_library.h"
#include "shell/main_window.h"

#include <QObject>

namespace evrelle::shell {

namespace {

// Held as a child of the window, so the library lives and dies with it.
class LibraryHolder : public QObject {
public:
    LibraryHolder(QObject* parent, const QString& name, const QString& folder) : QObject(parent), library(folder) {
        setObjectName(name);
    }
    model::StyleLibrary library;
};

}  // namespace

model::StyleLibrary& library(MainWindow& window) {
    const QString name = QStringLiteral("evrelleStyleLibrary");
    if (auto* held = dynamic_cast<LibraryHolder*>(window.findChild<QObject*>(name, Qt::FindDirectChildrenOnly)))
        return held->library;
    if (window.location().isEmpty()) throw Error("My Evrelle Styles are unavailable: this window has no data folder.");
    return (new LibraryHolder(&window, name, window.location()))->library;
}

}  // namespace evrelle::shell
