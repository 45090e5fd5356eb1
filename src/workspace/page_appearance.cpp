/*
 * Turns the chosen paper, night mode and interface theme into a palette and page colours, and
 * pushes them onto the application, the window's widgets and the editor of each session. The
 * constructor reads the choices from the preferences, puts defaults in place of unusable values
 * and applies them. Later changes alter the fields and then run apply(), except for the custom
 * colour, which is only stored until the next apply. apply() works everything out again from the
 * fields and saves them, so repeating it with the same choices gives the same result.
 */
#include "workspace/page_appearance.h"

#include "common/colors/colors.h"
#include "editor/paged_editor.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "theme/icons.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace evrelle::workspace {

namespace {

// The accepted theme names. The constructor replaces any other stored value with System, and
// set_theme() keeps the current theme when given one.
const QStringList THEMES = {QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")};

struct Role {
    QPalette::ColorRole role;
    const char* dark;
    const char* light;
};

const Role ROLES[] = {
    {QPalette::Window, "#211d1b", "#f5f3f0"},        {QPalette::WindowText, "#f0e8e1", "#2a2421"},
    {QPalette::Base, "#2b2623", "#ffffff"},          {QPalette::AlternateBase, "#332d29", "#f7f1e7"},
    {QPalette::Text, "#f2ebe5", "#2a2421"},          {QPalette::Button, "#352f2b", "#faf8f5"},
    {QPalette::ButtonText, "#f0e8e1", "#2a2421"},    {QPalette::Highlight, "#f47b20", "#C84300"},
    {QPalette::HighlightedText, "#24201e", "#ffffff"}, {QPalette::Link, "#ffad63", "#C84300"},
    {QPalette::LinkVisited, "#d9a78b", "#9f5b3e"},   {QPalette::Mid, "#7f6b5f", "#9b8b80"},
    {QPalette::Midlight, "#594b43", "#d8c8b5"},      {QPalette::Light, "#65574e", "#fffaf3"},
    {QPalette::Dark, "#161210", "#64564d"},          {QPalette::ToolTipBase, "#3a322d", "#fffaf3"},
    {QPalette::ToolTipText, "#f2ebe5", "#2a2421"},   {QPalette::PlaceholderText, "#b4a69d", "#8b7e75"},
};

// The System theme keeps the style's palette and adapts these four to it.
const Role SYSTEM_ROLES[] = {
    {QPalette::Highlight, "#f47b20", "#C84300"},
    {QPalette::HighlightedText, "#24201e", "#ffffff"},
    {QPalette::Link, "#ffad63", "#C84300"},
    {QPalette::LinkVisited, "#d9a78b", "#9f5b3e"},
};

// A window colour with a luminance below this counts as dark. interface_palette() and apply()
// share the limit, so link colours, canvas and icon ink agree on it.
constexpr double DARK_LUMINANCE = 0.18;
const QColor DARK_CANVAS(0x1d, 0x19, 0x17);
const QColor LIGHT_CANVAS(0xe6, 0xe4, 0xe2);

// Covers the names in PAPERS; "Custom" and "Night Mode" are not among them, so callers test for
// those separately.
bool is_preset(const QString& name) {
    return std::any_of(PAPERS.begin(), PAPERS.end(), [&](const auto& paper) { return paper.first == name; });
}

// The rulers are separate widgets that updating the viewport does not reach, and either may be
// absent.
void repaint(editor::PagedEditor& editor) {
    editor.viewport()->update();
    if (QWidget* ruler = editor.ruler()) ruler->update();
    if (QWidget* ruler = editor.vertical_ruler()) ruler->update();
}

}  // namespace

// Night mode outranks the theme: with night on and the theme "Light", dark is true and the dark
// column of ROLES is used.
QPalette interface_palette(const QPalette& standard, bool night, const QString& theme) {
    QPalette palette = standard;
    if (night || theme == QLatin1String("Dark") || theme == QLatin1String("Light")) {
        const bool dark = night || theme == QLatin1String("Dark");
        for (const Role& role : ROLES) palette.setColor(role.role, QColor(QString::fromLatin1(dark ? role.dark : role.light)));
        // setColor() without a group has just given disabled text the same colour as enabled text,
        // so the muted colour must be set after that loop.
        if (dark) {
            const QColor muted(0x9d, 0x90, 0x87);
            for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
                palette.setColor(QPalette::Disabled, role, muted);
        }
        return palette;
    }
    const bool dark = colors::luminance(standard.color(QPalette::Window)) < DARK_LUMINANCE;
    for (const Role& role : SYSTEM_ROLES) palette.setColor(role.role, QColor(QString::fromLatin1(dark ? role.dark : role.light)));
    return palette;
}

// The window is the QObject parent and so deletes this object. Because apply() runs at the end,
// the window's sessions, commands, formatting and menus must already be usable.
PageAppearance::PageAppearance(shell::MainWindow& window, StandardPalette standard)
    : QObject(&window), window_(window), standard_(std::move(standard)) {
    // The style is asked again at each apply(), so a changed standard palette is picked up then.
    if (!standard_) standard_ = [] { return QApplication::style()->standardPalette(); };
    preferences_ = std::make_unique<shell::WorkspacePreferences>(window.location());
    const QSettings& settings = preferences_->settings();
    const QString paper = settings.value(QStringLiteral("appearance/paper")).toString();
    preset_ = is_preset(paper) || paper == QLatin1String("Custom") ? paper : QStringLiteral("White");
    const QString custom = settings.value(QStringLiteral("appearance/custom")).toString();
    custom_ = QColor::isValidColorName(custom) ? QColor::fromString(custom) : DEFAULT_CUSTOM;
    night_ = shell::read_boolean(settings, QStringLiteral("appearance/night"), false);
    const QString theme = settings.value(QStringLiteral("appearance/interface")).toString();
    theme_ = THEMES.contains(theme) ? theme : QStringLiteral("System");
    apply();
}

// Night paper covers the preset without replacing it. With "Warm Sepia" chosen, night mode gives
// NIGHT_PAPER, and toggling it off gives the sepia again.
QColor PageAppearance::paper() const {
    if (night_) return NIGHT_PAPER;
    if (preset_ == QLatin1String("Custom")) return custom_;
    for (const auto& [name, color] : PAPERS)
        if (name == preset_) return color;
    return PAPERS.front().second;
}

void PageAppearance::set_preset(const QString& preset) {
    if (preset == QLatin1String("Night Mode")) {
        night_ = true;
    } else if (is_preset(preset) || preset == QLatin1String("Custom")) {
        night_ = false;
        preset_ = preset;
    }
    apply();
}

void PageAppearance::set_theme(const QString& theme) {
    if (THEMES.contains(theme)) theme_ = theme;
    apply();
}

// Neither selects the "Custom" paper nor repaints; call set_preset("Custom") afterwards to do
// both. An invalid colour leaves the stored one in place.
void PageAppearance::set_custom(const QColor& color) {
    if (color.isValid()) custom_ = color.toRgb();
}

void PageAppearance::toggle_night(bool checked) {
    night_ = checked;
    apply();
}

void PageAppearance::apply() {
    const QPalette palette = interface_palette(standard_(), night_, theme_);
    QApplication::setPalette(palette);
    window_.setPalette(palette);
    // The search is recursive, so nested widgets are reached too, but only those that exist now.
    for (QWidget* widget : window_.findChildren<QWidget*>()) {
        widget->setPalette(palette);
        // A style sheet's palette() references are resolved when it is set.
        if (!widget->styleSheet().isEmpty()) widget->setStyleSheet(widget->styleSheet());
    }
    const bool dark = colors::luminance(palette.color(QPalette::Window)) < DARK_LUMINANCE;

    // Text and marker colours are derived from the page and not from the interface, so dark paper
    // under a light theme still gets a matching text colour. The canvas around the page follows
    // the interface instead.
    const QColor page = paper();
    for (shell::DocumentSession* session : window_.sessions()) {
        editor::PagedEditor& editor = *session->editor();
        editor.look().paper = page;
        editor.look().text = colors::foreground(page);
        editor.look().marker = colors::marker_color(page);
        if (editor::WorkspaceBackground* background = session->workspace_background())
            background->set_canvas(dark ? DARK_CANVAS : LIGHT_CANVAS, night_);
        repaint(editor);
    }
    // Commands that show an icon take the ink of the interface; those without stay without.
    const QString ink = dark ? QStringLiteral("#f1d7bd") : QStringLiteral("#3d332e");
    for (const CommandIcon& entry : COMMAND_ICONS) {
        QAction* action = window_.commands().find(QString::fromUtf8(entry.command));
        if (!action || action->icon().isNull()) continue;
        try {
            action->setIcon(icon(QString::fromLatin1(entry.icon), ink));
        } catch (const std::exception&) {
            // Artwork that cannot be read keeps the icon the command already shows.
        }
    }
    if (QLabel* label = window_.formatting().mode_label)
        label->setStyleSheet(QStringLiteral("font-weight:600;color:palette(window-text);padding:5px"));
    // setChecked() emits toggled() only when the state changes, so an action that already agrees
    // with night_ stays quiet.
    if (QAction* night = window_.menus().night_action) night->setChecked(night_);

    // Saving also happens on the constructor's apply(), so a stored value that was rejected there
    // is overwritten by its default: an unknown paper name becomes "White" in the file.
    QSettings& settings = preferences_->settings();
    settings.setValue(QStringLiteral("appearance/paper"), preset_);
    settings.setValue(QStringLiteral("appearance/custom"), custom_.name());
    settings.setValue(QStringLiteral("appearance/night"), night_);
    settings.setValue(QStringLiteral("appearance/interface"), theme_);
    preferences_->sync();

    if (!window_.sessions().empty() && window_.active_session()) repaint(*window_.active_session()->editor());
}

}  // namespace evrelle::workspace

#include "moc_page_appearance.cpp"
