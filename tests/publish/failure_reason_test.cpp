// The author's explanation of a failed publishing save, chosen by the kind of the error.
#include "common/atomic_file.h"
#include "common/error.h"
#include "common/file_error.h"
#include "common/json_value_error.h"
#include "common/json_writer.h"
#include "publish/client/failure_reason.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace evrelle;
using evrelle::publish::publishing_failure_reason;

namespace {

// The expected wording is kept whole in these constants, so a change to even one word of what the
// author reads fails the tests. PERMISSION serves two error codes, EACCES and EPERM.
const QString PERMISSION = QStringLiteral(
    "Evrelle does not have permission to write the required file, or another application has locked it. Close any other "
    "application using the file and check the folder’s write permissions. For the manuscript, use Save As to choose a "
    "writable location.");
const QString FULL = QStringLiteral(
    "The disk is full. Free some space on the drive that stores the manuscript and publishing draft, then retry.");
const QString MISSING = QStringLiteral(
    "A required file or folder is missing. Reconnect its drive or return to Rudiz and save the manuscript to an available "
    "location.");

// A message is three paragraphs parted by blank lines. Section 1 is the middle one, and mid(8)
// drops the eight characters of "Reason: ", so "...publication.\n\nReason: Boom.\n\nKeep..." gives
// "Boom.". A reason that held a blank line itself would be cut there.
QString reason_of(const QString& message) { return message.section(QStringLiteral("\n\n"), 1, 1).mid(8); }

TEST(PublishingFailureReason, TheReasonFollowsTheKindOfError) {
    const JsonValueError not_json = [] {
        try {
            // NaN has no JSON form, so the writer throws, and the error under test carries the
            // writer's own text rather than a copy typed here.
            write_json(Json(std::nan("")), JsonStyle{true, ",", ":", true, -1, false, false});
        } catch (const JsonValueError& error) {
            return error;
        }
        // Reached only if the writer accepts NaN. The "value JSON cannot hold" row then fails,
        // because this text is not in its expected sentence.
        return JsonValueError("(not thrown)");
    }();
    struct Case {
        const char* what;
        // Each error is built inside its own callable, so it reaches publishing_failure_reason as
        // its concrete type. A common container of base objects would slice it.
        std::function<QString()> reason;
        QString expected;
    };
    // The rows with the text "x" show that the error code picks the sentence, not the message.
    // With EIO the text itself is quoted, trimmed and given one full stop, and an empty text is
    // replaced by the class name without its namespace.
    const std::vector<Case> cases{
        {"permission", [] { return reason_of(publishing_failure_reason(FileError("Could not write /d/x.json: Permission denied", EACCES))); }, PERMISSION},
        {"not permitted", [] { return reason_of(publishing_failure_reason(FileError("x", EPERM))); }, PERMISSION},
        {"full disk", [] { return reason_of(publishing_failure_reason(FileError("x", ENOSPC))); }, FULL},
        {"missing", [] { return reason_of(publishing_failure_reason(FileError("x", ENOENT))); }, MISSING},
        {"other system error", [] { return reason_of(publishing_failure_reason(FileError(" Could not write /d/x: Input/output error ", EIO))); },
         QStringLiteral("The file could not be read or written: Could not write /d/x: Input/output error. Check that the drive is "
                        "connected and the folder is writable.")},
        {"system error without text", [] { return reason_of(publishing_failure_reason(FileError("", EIO))); },
         QStringLiteral("The file could not be read or written: FileError. Check that the drive is connected and the folder is writable.")},
        {"value JSON cannot hold", [&] { return reason_of(publishing_failure_reason(not_json)); },
         QStringLiteral("Some publishing settings could not be saved in the supported format. Details: Out of range float values "
                        "are not JSON compliant. Keep this manuscript open and contact Evrelle support with this message.")},
        // Text that merely mentions a disk is no file error.
        {"anything else", [] { return reason_of(publishing_failure_reason(Error("  No space left on device  "))); },
         QStringLiteral("No space left on device")},
        {"anything else without text", [] { return reason_of(publishing_failure_reason(std::runtime_error(""))); },
         QStringLiteral("runtime_error")},
    };
    for (const Case& entry : cases) EXPECT_EQ(entry.reason(), entry.expected) << entry.what;
}

TEST(PublishingFailureReason, TheMessageNamesTheOperationAndWhatWasKept) {
    // With the last two arguments left out, the operation reads "prepare this publication" and the
    // closing paragraph asks the author to keep the manuscript open. Passing true swaps that
    // paragraph for the one saying the settings are saved locally.
    EXPECT_EQ(publishing_failure_reason(Error("Boom.")),
              QStringLiteral("Evrelle could not prepare this publication.\n\nReason: Boom.\n\n"
                             "Keep this manuscript open so you can save your changes before closing Evrelle."));
    EXPECT_EQ(publishing_failure_reason(Error("Boom."), QStringLiteral("sync the publishing draft to your account"), true),
              QStringLiteral("Evrelle could not sync the publishing draft to your account.\n\nReason: Boom.\n\n"
                             "Your publishing settings are saved locally. Publishing has not continued."));
}

// The reason of what a real failed write throws.
QString reason_of_failure(const std::function<void()>& action) {
    try {
        // The handler below sees only std::exception, so the right sentence depends on the kind
        // being recognised from the object's dynamic type. Catching by reference preserves that
        // type.
        action();
    } catch (const std::exception& error) {
        return reason_of(publishing_failure_reason(error));
    }
    // This equals none of the expected reasons, so an action that fails to throw fails its test.
    return QStringLiteral("(no error)");
}

TEST(PublishingFailureReason, AWriteIntoAMissingFolderIsAMissingFile) {
    QTemporaryDir folder;
    // The folder "gone" is never created. The write has to fail on it rather than create it, or no
    // error would arise.
    EXPECT_EQ(reason_of_failure([&] { write_file_atomically(folder.filePath(QStringLiteral("gone/draft.json")), "{}"); }), MISSING);
}

TEST(PublishingFailureReason, AWriteIntoALockedFolderIsAPermissionFailure) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions are not enforced for root";
    QTemporaryDir folder;
    const QString locked = folder.filePath(QStringLiteral("locked"));
    QDir().mkpath(locked);
    // Without the write bit no new entry can be made in the folder. The execute bit stays, so
    // paths through it still resolve and the failure is one of permission, not of a missing file.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(reason_of_failure([&] { write_file_atomically(locked + QStringLiteral("/draft.json"), "{}"); }), PERMISSION);
    // Write permission returns before the temporary folder is deleted with its contents, since
    // removing an entry from a folder needs it. EXPECT above, unlike ASSERT, lets this line run
    // after a mismatch.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace
