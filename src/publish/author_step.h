#pragma once
// The Author step: the public author identity readers see, kept in the account's author
// preferences and as the wizard's `authorProfile`; also the account's profile editor on its own.
#include "common/json.h"

#include <QString>
#include <QStringList>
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

// Every reason a captured profile is refused, one sentence for each field that is wrong, in the
// form's order; empty when it passes. The texts are trimmed already.
QStringList author_profile_refusals(const QString& name, const QString& bio, const QString& website);

// The pen name a wizard starts from when the author has none saved: the author the manuscript
// names (its Format design, else its own record's `manifest`), else the account's display name.
QString default_pen_name(const Json& settings, const Json& manifest, const Json& account);

}  // namespace evrelle::publish
