#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace evrelle::shell {

// Hands a finished export to the system's viewer. The window takes one through its options, so
// that tests can record what would have been opened.
class FileOpener {
public:
    virtual ~FileOpener() = default;
    // Opens `path` with the default application for its type: nullopt when one was started, else
    // why not.
    virtual std::optional<QString> open(const QString& path);
    // Hands a web or mail address to the system's browser or mail program: nullopt when one was
    // started, else why not. Any other kind of address is refused unopened.
    virtual std::optional<QString> open_url(const QUrl& url);
    // Whether an export is handed to the system to show: only on Windows, whose shell names one
    // application per file type; elsewhere a file handed on may open nothing and say nothing.
    virtual bool opens_exports() const;
};

}  // namespace evrelle::shell
