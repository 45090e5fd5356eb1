/*
 * Turns an exception into a plain-text record and appends it to a log in the user's data folder.
 * The folder is created before the open, and a log that fails to open drops the record while its
 * path is still returned.
 */
#include "shell/error_log.h"

#include "common/private_files.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace evrelle::shell {

QString user_data_folder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString error_kind(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    // The demangler allocates its result with malloc, so it is released with free; a non-zero
    // status falls back to the raw type name.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
}

QString log_record(const QString& message, const QString& trace, const QString& kind, const QString& text) {
    QString record = QStringLiteral("ERROR:root:") + message + u'\n';
    // An empty trace adds no blank line, and one without a final newline gets it, so the kind
    // starts its own line.
    if (!trace.isEmpty()) record += trace.endsWith(u'\n') ? trace : trace + u'\n';
    record += kind + QStringLiteral(": ") + text + u'\n';
    return record;
}

QString append_log_record(const QString& file_name, const QString& record) {
    const QString folder = user_data_folder();
    make_private_folder(folder);
    const QString path = QDir(folder).filePath(file_name);
    QFile file(path);
    if (file.open(QIODevice::Append | QIODevice::Text)) {
        // An error's text may quote the manuscript.
        make_private_file(path);
        file.write(record.toUtf8());
    }
    return path;
}

}  // namespace evrelle::shell
