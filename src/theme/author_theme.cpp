/*
 * Builds the author look as style sheet text and installs it on widgets that already exist.
 * `CONTROLS` assembles the sheet of standard controls once per process, and `apply_workflow_theme`
 * puts it on a page together with workflow rules, margins and heading styles. `style_surface` and
 * `style_help` work by marking: they set a dynamic property, then append a rule whose attribute
 * selector matches it. The sheet changes made through `append_rules` keep the widget's earlier
 * sheet in front, so a later rule wins over an earlier one of equal specificity, and repeated
 * calls make the sheet longer.
 */
#include "theme/author_theme.h"

#include "common/paths.h"

#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QVariant>
#include <algorithm>
#include <stdexcept>

namespace evrelle::workspace::author_theme {
namespace {

// Written with the palette's fixed colours; `CONTROLS` maps them onto the tokens.
constexpr char CONTROLS_SOURCE[] = R"(
QLabel { color: #302820; background: transparent; }
QPushButton {
    background: #fffdfa; color: #302820; border: 1px solid #d6c9be; border-radius: 8px;
    padding: 8px 14px; min-height: 22px; font-size: 14px;
}
QPushButton:hover { background: #f8f3ee; border-color: #bda58c; }
QPushButton:disabled { color: #938679; background: #eee7de; border-color: #d6c9be; }
QPushButton:focus, QToolButton:focus { outline: none; border: 2px solid #b9501b; }
QPushButton#PrimaryButton, QPushButton#primaryButton, QPushButton#SaveListing,
QPushButton[primary="true"] {
    background: #b9501b; color: white; border: 1px solid #b9501b; font-weight: 600;
}
QPushButton#PrimaryButton:hover, QPushButton#primaryButton:hover, QPushButton#SaveListing:hover,
QPushButton[primary="true"]:hover { background: #9e4215; }
QPushButton#PrimaryButton:disabled, QPushButton#primaryButton:disabled,
QPushButton#SaveListing:disabled, QPushButton[primary="true"]:disabled {
    color: #786b5e; background: #eee7de; border-color: #d6c9be;
}
QPushButton#popupPrimary, QPushButton#primaryDeviceButton {
    background: #b9501b; color: white; border: 1px solid #b9501b;
}
QPushButton#popupPrimary:hover, QPushButton#primaryDeviceButton:hover { background: #9e4215; }
QPushButton#popupPrimary:disabled, QPushButton#primaryDeviceButton:disabled {
    color: #786b5e; background: #eee7de; border-color: #d6c9be;
}
QPushButton[destructive="true"] { color: #a33a32; border-color: #c99c96; background: #fffdfa; }
QPushButton[destructive="true"]:hover { background: #fbeceb; }
QLineEdit, QTextEdit, QPlainTextEdit, QComboBox, QSpinBox, QDoubleSpinBox, QListWidget {
    color: #302820; background: #fffdfa; border: 1px solid #d6c9be; border-radius: 8px;
    padding: 7px 9px; selection-background-color: #b9501b; selection-color: white;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QComboBox:focus, QSpinBox:focus,
QDoubleSpinBox:focus, QListWidget:focus { border-color: #b9501b; }
QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QComboBox:disabled,
QSpinBox:disabled, QDoubleSpinBox:disabled {
    color: #786b5e; background: #eee7de; border-color: #d6c9be;
}
QComboBox { min-height: 24px; padding-right: 28px; }
QComboBox::drop-down { width: 24px; border: none; }
QComboBox::down-arrow { image: url("@CHEVRON@"); width: 14px; height: 14px; }
QComboBox QAbstractItemView {
    background: #fffdfa; color: #302820; selection-background-color: #efe3d3;
    selection-color: #302820; padding: 4px;
}
QGroupBox {
    background: #fffdfa; color: #554638; border: 1px solid #d6c9be; border-radius: 8px;
    margin-top: 14px; padding: 14px; font-weight: 600;
}
QGroupBox::title { subcontrol-origin: margin; left: 16px; padding: 0px 5px; }
QCheckBox, QRadioButton { color: #554638; spacing: 8px; }
QCheckBox::indicator, QRadioButton::indicator { width: 18px; height: 18px; }
QCheckBox:focus, QRadioButton:focus { background: #efe3d3; }
QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QTabWidget::pane { border: 1px solid #e2d8cb; background: #fffdfa; border-radius: 10px; }
QTabBar::tab { background: #eee4d8; color: #554638; padding: 10px 16px; }
QTabBar::tab:selected { background: #fffdfa; color: #a54e20; }
QMenu { background: #fffdfa; color: #302820; border: 1px solid #e2d8cb; padding: 5px; }
QMenu::item { padding: 7px 18px; }
QMenu::item:selected { background: #efe3d3; }
QListWidget::item:selected { background: #efe3d3; color: #302820; }
QLabel#SectionTitle { font-size: 24px; font-weight: 700; }
QFrame#AuthorPageHeader { background: #efe3d3; border: 1px solid #e7d8c5; border-radius: 16px; }
QLabel#AuthorPageTitle { font-size: 28px; font-weight: 700; border: none; }
QLabel#AuthorPageDescription { font-size: 15px; color: #756452; border: none; }
QLabel#accountSubtitle, QLabel#sectionHint, QLabel#passwordRequirements, QLabel#popupSubtitle,
QLabel#popupMeta, QLabel#popupHint { color: #756452; font-size: 13px; }
QLabel#popupMessage { color: #554638; font-size: 14px; }
QLabel#statusLabel { color: #554638; }
)";

// Appended by apply_workflow_theme as written: these keep their fixed colours.
constexpr char WORKFLOW_RULES[] = R"(
QDialog, QDialog#evrellePopup, QMainWindow { background: #f5f0e8; color: #302820; font-size: 14px; }
QLabel#publishHeading, QLabel#accountTitle { font-size: 24px; font-weight: 700; color: #302820; }
QFrame#accountCard, QFrame#ListingSection, QFrame#popupCard {
    background: #fffdfa; border: 1px solid #e2d8cb; border-radius: 14px;
}
QLabel#popupTitle { font-size: 24px; font-weight: 700; color: #302820; }
QPushButton#popupPrimary, QPushButton#primaryDeviceButton {
    background: #b9501b; color: white; border: 1px solid #b9501b;
}
QPushButton#popupPrimary:hover, QPushButton#primaryDeviceButton:hover { background: #9e4215; }
QPushButton#popupPrimary:disabled, QPushButton#primaryDeviceButton:disabled {
    color: #786b5e; background: #eee7de; border-color: #d6c9be;
}
)";

// Set directly on the heading labels, because a label's own sheet takes precedence over rules
// inherited from its ancestors.
constexpr char HEADING_STYLE[] = "QLabel { font-size: 24px; font-weight: 700; color: #302820; }";

const char* const THEMED = "authorThemed";

// Starts from the fixed-colour source, swaps in the arrow path and the token colours, then appends
// rules that are written with tokens from the start.
QString build_controls() {
    QString sheet = QString::fromUtf8(CONTROLS_SOURCE);
    sheet.replace(QLatin1String("@CHEVRON@"), CHEVRON());
    // The pairs are applied one after another to the whole sheet, so a token value equal to a
    // later `from` would be mapped a second time. Matching is case-sensitive, which is why the
    // source keeps its hex colours in lower case. Colours without a row, such as #efe3d3, pass
    // through unchanged.
    const struct { const char* from; const char* to; } mapping[] = {
        {"#302820", TEXT},   {"#756452", MUTED},  {"#b9501b", ACCENT},   {"#fffdfa", SURFACE},
        {"#d6c9be", BORDER}, {"#e2d8cb", BORDER}, {"#9e4215", HOVER},    {"#eee7de", DISABLED},
        {"#a33a32", ERROR},
    };
    for (const auto& pair : mapping) sheet.replace(QLatin1String(pair.from), QLatin1String(pair.to));
    // Each `%1` takes the same pseudo-state: an empty string gives "QLineEdit, QTextEdit, ...",
    // while ":hover" gives "QLineEdit:hover, QTextEdit:hover, ...".
    const QString inputs = QStringLiteral("QLineEdit%1, QTextEdit%1, QPlainTextEdit%1, QComboBox%1, "
                                          "QSpinBox%1, QDoubleSpinBox%1");
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // Style sheets know this property from Qt 6.5 on, hence the version check around it.
    sheet += QStringLiteral("%1 { placeholder-text-color: %2; }\n").arg(inputs.arg(QString()), MUTED);
#endif
    sheet += QStringLiteral("QDateEdit { color: %1; background: %2; border: 1px solid %3; border-radius: 8px; "
                            "padding: 7px 9px; min-height: 24px; }\n"
                            "QDateEdit:focus, QDateEdit:hover { border-color: %4; }\n")
                 .arg(TEXT, SURFACE, BORDER, ACCENT);
    sheet += QStringLiteral("%1 { border-color: %2; }\n").arg(inputs.arg(QStringLiteral(":hover")), ACCENT);
    // These rules must follow the general field rules: their 26px right padding has to override
    // the 9px set by the `padding` shorthand, and at equal specificity the later rule wins.
    sheet += SPIN_BUTTONS(QString::fromLatin1(BORDER));
    return sheet;
}

// Tells whether a name can be written as it stands after `#` in a selector: ASCII letters, digits
// and underscores, not starting with a digit. "page2" passes; "2page", "my-page" and an empty name
// do not.
bool is_identifier(const QString& name) {
    if (name.isEmpty()) return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
        if (!letter && (i == 0 || c < u'0' || c > u'9')) return false;
    }
    return true;
}

// Roles go into an attribute selector, so only plain words are taken.
void require_plain_role(const QString& role) {
    // `all_of` is true for an empty range, so the empty role needs its own test.
    const bool plain = !role.isEmpty() && std::all_of(role.begin(), role.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
               u == u'-' || u == u'_';
    });
    // Callers check the role before touching the widget, so a refused role leaves its properties
    // and sheet as they were.
    if (!plain) throw std::invalid_argument("author theme role must be a plain word: " + role.toStdString());
}

// A sheet of bare declarations cannot take a rule after it; it becomes a rule of its own first.
void append_rules(QWidget* widget, const QString& rules) {
    QString sheet = widget->styleSheet().trimmed();
    // A brace is taken as the sign that the sheet already holds rules. For example, "color: red"
    // becomes "* { color: red }" and the new rules follow on the next line.
    if (!sheet.isEmpty() && !sheet.contains(QLatin1Char('{'))) sheet = QStringLiteral("* { %1 }").arg(sheet);
    if (!sheet.isEmpty()) sheet += QLatin1Char('\n');
    // `setStyleSheet` replaces the whole sheet, so the earlier text has to be passed along with
    // the new rules.
    widget->setStyleSheet(sheet + rules);
}

}  // namespace

// Forward slashes matter because the path lands inside `url("...")` in a style sheet, where a
// backslash starts an escape.
QString CHEVRON() {
    return QDir::fromNativeSeparators(
        QDir(resource_root()).filePath(QStringLiteral("publishing/resources/ui/chevron-down.svg")));
}

QString SPIN_BUTTONS(const QString& border) {
    const QString up = QDir::fromNativeSeparators(
        QDir(resource_root()).filePath(QStringLiteral("publishing/resources/ui/chevron-up.svg")));
    // All three values go into one `arg` call, which substitutes in a single pass; with chained
    // calls, a path that happened to contain "%3" would itself be filled in. The 26px padding
    // keeps the number clear of the 24px wide buttons.
    return QStringLiteral(
               "QSpinBox, QDoubleSpinBox { padding-right: 26px; }\n"
               "QSpinBox::up-button, QSpinBox::down-button, QDoubleSpinBox::up-button, QDoubleSpinBox::down-button {"
               " subcontrol-origin: border; width: 24px; border: none; border-left: 1px solid %1; }\n"
               "QSpinBox::up-button, QDoubleSpinBox::up-button { subcontrol-position: top right; }\n"
               "QSpinBox::down-button, QDoubleSpinBox::down-button { subcontrol-position: bottom right; }\n"
               "QSpinBox::up-arrow, QDoubleSpinBox::up-arrow { image: url(\"%2\"); width: 12px; height: 12px; }\n"
               "QSpinBox::down-arrow, QDoubleSpinBox::down-arrow { image: url(\"%3\"); width: 12px; height: 12px; }\n")
        .arg(border, up, CHEVRON());
}

// The sheet is built at the first call and the reference stays valid until static objects are
// destroyed. The artwork paths are fixed at that moment, so the first call has to come when
// `resource_root()` can already give its final answer.
const QString& CONTROLS() {
    static const QString sheet = build_controls();
    return sheet;
}

// Call this after the widget has its object name, its layout and its heading labels, since all
// three are read here and a second call returns at once. Null is ignored.
void apply_workflow_theme(QWidget* widget) {
    if (!widget || widget->property(THEMED).toBool()) return;
    widget->setProperty(THEMED, true);
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    widget->setAttribute(Qt::WA_StyledBackground, true);

    // The workflow rules come second so that selectors present in both sheets, such as
    // `QPushButton#popupPrimary`, end up with the fixed colours rather than the tokens.
    QString rules = CONTROLS() + QString::fromUtf8(WORKFLOW_RULES);
    // A page that is neither a dialog nor a main window is not matched by the type rules above, so
    // it gets its background through its object name. A name that does not fit a selector is
    // skipped, because a malformed rule could spoil the parsing of the whole sheet.
    if (is_identifier(widget->objectName()))
        rules += QStringLiteral("#%1 { background: #f5f0e8; }\n").arg(widget->objectName());
    append_rules(widget, rules);

    QWidget* content = widget;
    // A main window's own layout arranges its tool bars, docks and status bar; the page's margins
    // belong to the central widget's layout.
    if (auto* window = qobject_cast<QMainWindow*>(widget); window && window->centralWidget())
        content = window->centralWidget();
    if (QLayout* layout = content->layout()) {
        layout->setContentsMargins(24, 22, 24, 24);
        layout->setSpacing(14);
    }
    // The search covers nested labels, but just those that exist now. Any sheet a matching label
    // had before is replaced, not extended.
    for (QLabel* label : widget->findChildren<QLabel*>()) {
        const QString name = label->objectName();
        if (name == QLatin1String("publishHeading") || name == QLatin1String("accountTitle"))
            label->setStyleSheet(QString::fromUtf8(HEADING_STYLE));
    }
}

QWidget* style_surface(QWidget* widget, const QString& role) {
    require_plain_role(role);
    // The property is set before the sheet because setting the sheet makes Qt evaluate the
    // selectors again. After a switch from "form" to "hero" both rules remain in the sheet, but
    // the "form" one no longer matches this widget.
    widget->setProperty("authorSurface", role);
    widget->setAttribute(Qt::WA_StyledBackground, true);
    // "hero" is the one role with a different background; other roles differ just in the selector
    // they match.
    const char* background = role == QLatin1String("hero") ? PEACH : SURFACE;
    append_rules(widget, QStringLiteral("QFrame[authorSurface=\"%1\"], QWidget[authorSurface=\"%1\"] { "
                                        "background: %2; border: 1px solid %3; border-radius: 12px; }")
                             .arg(role, background, BORDER));
    return widget;
}

namespace {

// Shared by labels that carry their own rule and containers that hold it for many labels, so both
// routes give the same look.
QString help_rules(const QString& role) {
    const char* stripe = role == QLatin1String("error")     ? ERROR
                         : role == QLatin1String("warning") ? WARNING
                                                            : ACCENT;
    // `border-left` must stand after `border`, as the shorthand sets all four sides and would
    // otherwise reduce the 3px stripe to 1px.
    return QStringLiteral("QLabel[authorHelp=\"%1\"] { background: %2; color: %3; "
                          "border: 1px solid %4; border-left: 3px solid %5; border-radius: 8px; "
                          "padding: 9px 12px; font-size: 13px; }")
        .arg(role, SURFACE, TEXT, BORDER, stripe);
}

}  // namespace

QLabel* style_help(QLabel* label, const QString& role, bool own_rules) {
    require_plain_role(role);
    label->setProperty("authorHelp", role);
    label->setWordWrap(true);
    label->setMinimumWidth(0);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without its own rules the label relies on an ancestor holding the rules of the same role: an
    // "error" label under a container with just the "info" rules matches neither.
    if (own_rules) append_rules(label, help_rules(role));
    return label;
}

// The container is not marked itself, so the rule reaches its labels and leaves its own look
// alone. Each role in use needs one call; calling again for the same role appends a duplicate.
void style_help_rules(QWidget* container, const QString& role) {
    require_plain_role(role);
    append_rules(container, help_rules(role));
}

}  // namespace evrelle::workspace::author_theme
