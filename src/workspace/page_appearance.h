#pragma once

#include "shell/window_hooks.h"
#include "shell/workspace_preferences.h"

#include <QColor>
#include <QObject>
#include <QPalette>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::workspace {

// The paper presets in dialog order, with their colours.
inline const std::vector<std::pair<QString, QColor>> PAPERS = {
    {QStringLiteral("White"), QColor(0xff, 0xff, 0xff)},     {QStringLiteral("Soft Cream"), QColor(0xf5, 0xf0, 0xe4)},
    {QStringLiteral("Warm Sepia"), QColor(0xe8, 0xd9, 0xbe)}, {QStringLiteral("Soft Gray"), QColor(0xe6, 0xe8, 0xe7)},
    {QStringLiteral("Dark Paper"), QColor(0x30, 0x36, 0x33)},
};
inline const QColor NIGHT_PAPER(0x29, 0x2f, 0x2d);
inline const QColor DEFAULT_CUSTOM(0xf5, 0xf0, 0xe4);

// The interface palette for a theme over the style's standard palette: Dark with night mode or
// the "Dark" theme, Light for "Light", else the standard palette with its highlight and link
// colours adapted to whether it is dark.
QPalette interface_palette(const QPalette& standard, bool night, const QString& theme);

// How the screen looks, for one main window: the paper of every editor, the text and marks that
// go with it, night mode and the interface palette. The computer's choice, kept in the
// workspace preferences file under "appearance/"; printing and export never see it.
class PageAppearance : public QObject, public shell::Appearance {
    Q_OBJECT
public:
    // The style's standard palette; tests give a fake one.
    using StandardPalette = std::function<QPalette()>;

    // Reads the stored keys and applies them at once. The appearance keeps its own handle on the
    // preferences file: the sessions' handles close with their panes.
    explicit PageAppearance(shell::MainWindow& window, StandardPalette standard = {});

    const QString& preset() const { return preset_; }
    const QColor& custom() const { return custom_; }
    bool night() const override { return night_; }
    QString theme() const override { return theme_; }
    QColor paper() const;
    shell::WorkspacePreferences& preferences() const { return *preferences_; }

    // "Night Mode" turns night mode on over the current preset; a preset name or "Custom" turns
    // it off and selects that paper; anything else changes nothing. Applies in every case.
    void set_preset(const QString& preset);
    void set_theme(const QString& theme);
    void set_custom(const QColor& color);
    void toggle_night(bool checked) override;
    void apply() override;
    void dialog() override;

private:
    shell::MainWindow& window_;
    StandardPalette standard_;
    std::unique_ptr<shell::WorkspacePreferences> preferences_;
    QString preset_ = QStringLiteral("White");
    QColor custom_ = DEFAULT_CUSTOM;
    bool night_ = false;
    QString theme_ = QStringLiteral("System");
};

}  // namespace evrelle::workspace
