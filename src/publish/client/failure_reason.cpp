/*
 * Turns an exception from a failed save or build into a message the author can act on. The error
 * is first sorted into a kind by its system error number or its class; the kind selects the
 * advice, and the error's own text is added where the advice alone would say too little. The
 * public function then wraps that reason between the name of the operation and a closing sentence
 * on whether the settings were saved.
 */
#include "publish/client/failure_reason.h"

#include "common/error.h"
#include "common/file_error.h"
#include "common/json_value_error.h"

#include <cerrno>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <optional>
#include <system_error>
#include <typeinfo>

namespace evrelle::publish {

namespace {

// The kind os takes the file errors that have no advice of their own, and other takes everything
// that is neither a file failure nor a JsonValueError.
enum class Kind { permission, no_space, missing, os, type, other };

// The system error number a file failure carries, or none for failures of another kind.
std::optional<int> system_code(const std::exception& error) {
    if (const auto* file = dynamic_cast<const FileError*>(&error)) return file->code;
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        // Only these two categories hold errno values here. Other categories number their errors
        // independently: std::io_errc::stream is 1, the same as EPERM on Linux, and would be read
        // as a permission failure.
        const std::error_category& category = system->code().category();
        if (category == std::generic_category() || category == std::system_category()) return system->code().value();
    }
    return std::nullopt;
}

Kind kind_of(const std::exception& error) {
    if (const std::optional<int> code = system_code(error)) {
        if (*code == EACCES || *code == EPERM) return Kind::permission;
        if (*code == ENOSPC) return Kind::no_space;
        // ENOTDIR means that a part of the path expected to be a folder is not one, so the file
        // cannot be reached there either.
        if (*code == ENOENT || *code == ENOTDIR) return Kind::missing;
        return Kind::os;
    }
    if (dynamic_cast<const JsonValueError*>(&error)) return Kind::type;
    return Kind::other;
}

// The error class's own name without its namespaces ("FileError", "runtime_error").
QString kind_name(const std::exception& error) {
    // Through the reference, typeid gives the class of the object actually thrown, not
    // std::exception.
    const char* mangled = typeid(error).name();
    int status = 0;
    // __cxa_demangle returns a buffer from malloc, which must be released with free and not with
    // delete.
    const std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                                &std::free);
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
    // For "std::runtime_error" the last "::" is at 3, so the name starts at 5. Without "::" the
    // position is -1, for which mid returns the whole string.
    return name.mid(name.lastIndexOf(QLatin1String("::")) + (name.contains(QLatin1String("::")) ? 2 : 0));
}

// Falls back on the class name so that the reason shown is not blank when an error carries no
// text.
QString text_or_kind(const std::exception& error) {
    const QString text = error_text(error).trimmed();
    return text.isEmpty() ? kind_name(error) : text;
}

// There is no default case, so a compiler that warns about unhandled enumerators points here when
// a kind is added.
QString reason_for(const std::exception& error) {
    switch (kind_of(error)) {
    case Kind::permission:
        return QStringLiteral("Evrelle does not have permission to write the required file, or another application has "
                              "locked it. Close any other application using the file and check the folder’s write "
                              "permissions. For the manuscript, use Save As to choose a writable location.");
    case Kind::no_space:
        return QStringLiteral("The disk is full. Free some space on the drive that stores the manuscript and publishing "
                              "draft, then retry.");
    case Kind::missing:
        return QStringLiteral("A required file or folder is missing. Reconnect its drive or return to Rudiz and save the "
                              "manuscript to an available location.");
    case Kind::os:
        return QStringLiteral("The file could not be read or written: %1. Check that the drive is connected and the folder "
                              "is writable.")
            .arg(text_or_kind(error));
    case Kind::type:
        return QStringLiteral("Some publishing settings could not be saved in the supported format. Details: %1. Keep "
                              "this manuscript open and contact Evrelle support with this message.")
            .arg(text_or_kind(error));
    case Kind::other: break;
    }
    return text_or_kind(error);
}

}  // namespace

QString publishing_failure_reason(const std::exception& error, const QString& operation, bool local_saved) {
    const QString ending = local_saved
                               ? QStringLiteral("Your publishing settings are saved locally. Publishing has not continued.")
                               : QStringLiteral("Keep this manuscript open so you can save your changes before closing Evrelle.");
    // The three arguments are filled in by one call, so a "%1" or "%3" inside the reason, for
    // example from a file name, is left as it stands.
    return QStringLiteral("Evrelle could not %1.\n\nReason: %2\n\n%3").arg(operation, reason_for(error), ending);
}

}  // namespace evrelle::publish
