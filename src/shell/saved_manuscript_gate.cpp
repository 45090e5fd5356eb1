/*
 * Decides whether the open manuscript can go on to a workflow that needs it saved, and walks the
 * author through saving it when it cannot. The check compares the open manifest with the one
 * loaded from the session's path, and returns either a pass, an identity problem or a bare
 * failure. The gate runs that check, explains the result, saves through the session, then runs the
 * check again on whatever path and record the session holds afterwards. Only that second pass, not
 * the save's own success, lets the workflow continue.
 */
#include "shell/saved_manuscript_gate.h"

#include "common/error.h"
#include "common/json.h"
#include "model/storage/package.h"
#include "shell/document_session.h"
#include "shell/main_window.h"

#include <QFileInfo>

namespace evrelle::shell {

namespace {

const QString IDENTITY_MISMATCH = QStringLiteral(
    "The open manuscript is a recovered or separate editing copy whose identity does not match the saved file. "
    "Save this copy under a new .pmq filename before continuing, so it cannot overwrite or publish the original "
    "book’s data.");

bool native_name(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    // The size test refuses a file called just ".pmq", which has an extension but no name before
    // it.
    return name.size() > 4 && name.endsWith(QLatin1String(model::NATIVE_DOCUMENT_EXTENSION), Qt::CaseInsensitive);
}

// Null and the empty string both count as absent; other values, even 0 or false, count as present.
bool has_value(const Json& value) {
    return !value.is_null() && !(value.is_string() && value.get_ref<const std::string&>().empty());
}

// A workflow identity differs only when both sides name one.
bool both_differ(const Json& saved, const Json& open, std::string_view key) {
    const Json& a = json_member(saved, key, null_json());
    const Json& b = json_member(open, key, null_json());
    return has_value(a) && has_value(b) && a != b;
}

}  // namespace

SavedCheck check_saved_manuscript(const model::ProjectRecord& project, const std::optional<QString>& path) {
    SavedCheck check;
    // Returns with passes false and no identity problem, which callers read as "not saved yet"
    // rather than "the wrong file".
    if (!path || path->isEmpty() || !native_name(*path) || !QFileInfo(*path).isFile()) return check;
    const Json& open = project.manifest;
    // With an empty or non-object manifest there is no identity to compare, so the existing file
    // passes without being loaded.
    if (open.is_object() && !open.empty()) {
        Json saved;
        try {
            saved = model::load(*path).manifest;
        } catch (const Error& error) {
            check.identity_problem = QStringLiteral("The saved manuscript could not be verified: ") + error.message() +
                                     QStringLiteral(". Save the open manuscript as a new .pmq file in an available "
                                                    "folder before continuing.");
            return check;
        }
        // projectId is compared strictly: an id on one side only is a mismatch. book_id and
        // edition_id are looser, so a file without a book_id still matches an open manuscript that
        // has gained one.
        if (json_member(saved, "projectId", null_json()) != json_member(open, "projectId", null_json()) ||
            both_differ(saved, open, "book_id") || both_differ(saved, open, "edition_id")) {
            check.identity_problem = IDENTITY_MISMATCH;
            return check;
        }
    }
    check.passes = true;
    return check;
}

QString save_first_explanation(const SavedCheck& check, const QString& workflow) {
    if (!check.identity_problem.isEmpty()) return check.identity_problem;
    return QStringLiteral("This manuscript has not been saved as an available Evrelle document (.pmq). Save it "
                          "before continuing with ") +
           workflow.toLower() + QLatin1Char('.');
}

bool require_saved_manuscript(MainWindow& window, const QString& workflow) {
    DocumentSession& session = *window.active_session();
    const SavedCheck first = check_saved_manuscript(session.project(), session.path());
    if (first.passes) return true;

    Prompts& prompts = window.prompts();
    const auto inform = [&](const QString& title, const QString& text) {
        prompts.message(&window, {QMessageBox::Information, title, text, {}, {}, QMessageBox::Ok, QMessageBox::Ok});
    };
    // Has to come before the save prompt, because a read-only session is stopped here instead of
    // being offered a save.
    if (session.read_only()) {
        inform(workflow, QStringLiteral("This action is blocked because this manuscript is read-only and has no "
                                        "matching editable saved file. Open an editable manuscript and save it as "
                                        "an Evrelle document (.pmq) before continuing."));
        return false;
    }
    inform(QStringLiteral("Save manuscript first"),
           save_first_explanation(first, workflow) +
               QStringLiteral(" Choose a file name and location in the Save dialog. Canceling will stop this action."));
    // A separate copy must never be written over the file it does not match.
    const bool save_as = !first.identity_problem.isEmpty() || !session.path() || !native_name(*session.path());
    // A save that does not go through ends the workflow here, without a further message from the
    // gate.
    if (!session.save(save_as)) return false;

    // The session is asked for its project and path again, since Save As can have changed the
    // path.
    const SavedCheck again = check_saved_manuscript(session.project(), session.path());
    if (!again.passes) {
        inform(workflow + QStringLiteral(" not continued"),
               again.identity_problem.isEmpty()
                   ? QStringLiteral("The save did not produce an available .pmq file. Choose Save As and an "
                                    "available folder, then retry.")
                   : again.identity_problem);
        return false;
    }
    return true;
}

}  // namespace evrelle::shell
