#pragma once
// The Author step: the public author identity readers see, kept in the account's author
// preferences and as the wizard's `authorProfile`; also the account's profile editor on its own.
#include "common/json.h"

#include <QString>
#include <optional>

class QCheckBox;
class QDialog;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::publish {

// What the fields hold and what a capture accepts, in code points.
inline constexpr int AUTHOR_NAME_FIELD = 120;
inline constexpr int AUTHOR_WEBSITE_FIELD = 500;
inline constexpr int AUTHOR_NAME_LIMIT = 200;
inline constexpr int AUTHOR_BIO_LIMIT = 10'000;
inline constexpr int AUTHOR_WEBSITE_LIMIT = 2'000;

// Runs the step for `account` (its author preferences); in `profile_only` mode it edits the
// account's profile alone: "Save Profile", no step bar, the wizard's section untouched.
void show_author_profile(shell::MainWindow& window, const Json& account, bool profile_only = false);

// Lays out the step's controls in the form card and the live preview card; `update_profile` may
// be null. Gives the two-column widget.
QWidget* build_author_presentation(QDialog& dialog, const Json& account, const Json& saved_profile,
                                   QLineEdit* author_name, QPlainTextEdit* bio, QLineEdit* website,
                                   QCheckBox* update_profile);

// Why a captured profile is refused ("Enter an author name …", "Enter a complete website …"), or
// nothing when it passes; the texts trimmed already.
std::optional<QString> author_profile_refusal(const QString& name, const QString& bio, const QString& website);

}  // namespace evrelle::publish
