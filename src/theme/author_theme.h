#pragma once
// The author workspace's look: a warm, light theme that never follows the writing window's
// interface palette. Short colour names, the style sheet of standard controls, the whole look for
// a dialog or window, and restyling of an existing container or label in place.

#include "theme/style_tokens.h"

#include <QString>

class QLabel;
class QWidget;

namespace evrelle::workspace::author_theme {

inline constexpr const char* BACKGROUND = AUTHOR_BACKGROUND;
inline constexpr const char* SURFACE = AUTHOR_SURFACE;
inline constexpr const char* TEXT = EVRELLE_CHARCOAL;
inline constexpr const char* MUTED = AUTHOR_MUTED;
inline constexpr const char* ACCENT = AUTHOR_ACCENT;
inline constexpr const char* BORDER = AUTHOR_BORDER;
inline constexpr const char* HOVER = AUTHOR_ACCENT_HOVER;
inline constexpr const char* PEACH = AUTHOR_PEACH;
inline constexpr const char* PALE_GOLD = EVRELLE_GOLD_LIGHT;
inline constexpr const char* DISABLED = AUTHOR_DISABLED;
inline constexpr const char* ERROR = AUTHOR_ERROR;
inline constexpr const char* WARNING = AUTHOR_WARNING;

// Both depend on where the program runs, so they are read once an application exists.
// The drop-down arrow artwork, publishing/resources/ui/chevron-down.svg beside the executable,
// with forward slashes.
QString CHEVRON();
// The rules that give a spin box styled with a border its buttons and arrows back: a style
// sheet that borders a spin box otherwise draws neither arrow.
QString SPIN_BUTTONS(const QString& border);
// The style sheet of standard controls (labels, buttons with their primary and destructive
// variants, fields, combo boxes, group boxes, tabs, menus, page headers) for a whole page.
const QString& CONTROLS();

// Gives a dialog, window or page the whole author look, once: a widget whose `authorThemed`
// property is true is left alone, so margins set after the first call survive.
void apply_workflow_theme(QWidget* widget);

// Marks a container as an author surface of `role` ("form", "info" or "hero") and appends a rule
// that only widgets carrying that role match, so its children keep their own look. Calling again
// with another role switches it. `role` must be a plain word (letters, digits, '-' or '_').
QWidget* style_surface(QWidget* widget, const QString& role = QStringLiteral("form"));
// Turns a live status or help label into a compact note of `role` ("info", "warning", "error";
// any other role takes the accent stripe). The text and its updates stay the caller's. Without
// `own_rules` the look comes from `style_help_rules` on an ancestor.
QLabel* style_help(QLabel* label, const QString& role = QStringLiteral("info"), bool own_rules = true);
// Appends the rules of help labels of `role` to `container` once, for a page of many of them: a
// style sheet of each label's own is parsed and polished label by label.
void style_help_rules(QWidget* container, const QString& role = QStringLiteral("info"));

}  // namespace evrelle::workspace::author_theme
