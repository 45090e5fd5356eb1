/*
 * Builds the style sheets while the program's static objects are set up. `fill` looks for tokens
 * in double braces and hands each name to `brand_colour`, which tries the opaque colours first and
 * the translucent ones next, then puts the returned value in the token's place. An unknown name
 * throws during static initialisation, where nothing catches it, so a misspelt token ends the
 * program at start-up instead of leaving a colour out. The compact tool bar sheet begins with a
 * copy of the full-size one, so it has to stay defined below it.
 */
#include "theme/style_tokens.h"

#include <QStringList>
#include <stdexcept>

namespace evrelle::workspace {
namespace {

// The sheets name brand colours as {{TOKEN}} and translucent brand colours as {{orange 18}}
// (alpha out of 255), so that each value is written once, in the header.
QString brand_colour(const QString& key) {
    // Names must match in full, case included: a space just inside the braces is enough to reach
    // the throw below. A constant in the header is not a token until it is listed here;
    // EVRELLE_IVORY, for one, is not.
    static const struct { const char* name; const char* value; } tokens[] = {
        {"EVRELLE_ORANGE", EVRELLE_ORANGE},       {"EVRELLE_ORANGE_DARK", EVRELLE_ORANGE_DARK},
        {"EVRELLE_GOLD", EVRELLE_GOLD},           {"EVRELLE_CHARCOAL", EVRELLE_CHARCOAL},
    };
    for (const auto& token : tokens)
        if (key == QLatin1String(token.name)) return QString::fromLatin1(token.value);
    // The same colours in decimal, the form rgba() needs: #E85D04 is 232, 93, 4, #C84300 is 200,
    // 67, 0 and #F4B942 is 244, 185, 66. When one of them changes in the header it must change
    // here too, or its translucent shades keep the old hue.
    static const struct { const char* name; const char* rgb; } translucent[] = {
        {"orange", "232, 93, 4"}, {"dark-orange", "200, 67, 0"}, {"gold", "244, 185, 66"},
    };
    const QStringList parts = key.split(QLatin1Char(' '));
    bool alpha_ok = false;
    // The -1 never reaches a sheet, as alpha_ok stays false with it. toInt rejects `1x` but takes
    // any whole number, so the sheets themselves must keep alpha within 0 to 255.
    const int alpha = parts.size() == 2 ? parts[1].toInt(&alpha_ok) : -1;
    // `orange 18` becomes `rgba(232, 93, 4, 18)`: the first arg fills in the three colour numbers,
    // the second the alpha.
    for (const auto& colour : translucent)
        if (alpha_ok && parts[0] == QLatin1String(colour.name))
            return QStringLiteral("rgba(%1, %2)").arg(QLatin1String(colour.rgb)).arg(alpha);
    // Reached by an unknown name, by a key that does not split into two parts, and by an alpha
    // that is not a whole number.
    throw std::logic_error("unknown style token " + key.toStdString());
}

// Goes through the sheet once, from left to right. The single braces of the rules are left alone,
// since only a double brace opens a token; a sheet must therefore not use two opening braces in a
// row for anything else.
QString fill(const char* sheet) {
    QString text = QString::fromUtf8(sheet);
    for (qsizetype start = text.indexOf(QLatin1String("{{")); start >= 0;
         start = text.indexOf(QLatin1String("{{"), start)) {
        const qsizetype end = text.indexOf(QLatin1String("}}"), start);
        // Catches an opening pair with no closing pair anywhere after it. If a later token does
        // have one, the key runs on to that point, takes in the rules between, and fails in
        // `brand_colour` instead.
        if (end < 0) throw std::logic_error("unclosed style token");
        // The key lies between the pairs of braces. For `{{gold 46}}` at position 0, end is 9, so
        // 7 characters are taken from position 2, and the replacement below covers all 11.
        const QString value = brand_colour(text.mid(start + 2, end - start - 2));
        text.replace(start, end + 2 - start, value);
        // Moves past the value just put in, so the next search begins at the text after it. In the
        // example `rgba(244, 185, 66, 46)` is 22 characters long, and start goes from 0 to 22.
        start += value.size();
    }
    return text;
}

}  // namespace

// Qt weighs how specific a selector is before it looks at order, so the rules naming a row beat
// the plain QToolButton rule: buttons in the file row are at least 34px high, not 32px. Between
// equally specific rules the later one wins, which makes the order of the states matter: a button
// both hovered and pressed shows the pressed fill, and a checked button that is disabled loses its
// gold.
const QString TOOLBAR_STYLE = fill(R"(
QToolBar { spacing: 5px; padding: 6px; border: none; background: transparent; }
QToolBar#fileToolbarRow { padding: 6px 8px 4px 8px; }
QToolBar#formatToolbarRow { padding: 4px 8px 7px 8px; }
QToolBar::separator { width: 10px; margin: 0px 2px; background: transparent; }
QToolButton {
    min-width: 30px; min-height: 32px; padding: 4px 10px;
    color: palette(button-text); border: 1px solid palette(midlight); border-radius: 7px;
    background: palette(button);
}
QToolBar#fileToolbarRow QToolButton { min-height: 34px; padding: 4px 11px; }
QToolBar#formatToolbarRow QToolButton { min-height: 32px; padding: 4px 9px; }
QToolButton:hover { border-color: {{EVRELLE_ORANGE_DARK}}; background: {{orange 18}}; }
QToolButton:pressed { border-color: {{EVRELLE_ORANGE_DARK}}; background: {{orange 32}}; }
QToolButton:checked {
    border: 1px solid {{EVRELLE_ORANGE_DARK}}; color: palette(button-text); background: {{gold 46}};
}
QToolButton:checked:hover { border-color: {{EVRELLE_ORANGE}}; background: {{gold 62}}; }
QToolButton[mixed="true"] { border: 1px dashed {{EVRELLE_ORANGE}}; background: {{gold 28}}; }
QToolButton:focus { border-color: {{EVRELLE_ORANGE_DARK}}; }
QToolButton:disabled {
    color: palette(mid); border-color: palette(midlight); background: palette(button);
}
QComboBox, QSpinBox, QDoubleSpinBox {
    min-height: 32px; padding: 4px 8px; color: palette(text);
    border: 1px solid palette(midlight); border-radius: 7px; background: palette(base);
    selection-background-color: {{EVRELLE_ORANGE_DARK}}; selection-color: white;
}
QComboBox:hover, QSpinBox:hover, QDoubleSpinBox:hover { border-color: {{EVRELLE_ORANGE}}; }
QComboBox:focus, QSpinBox:focus, QDoubleSpinBox:focus { border: 1px solid {{EVRELLE_ORANGE_DARK}}; }
QComboBox::drop-down { width: 22px; border: none; background: transparent; }
QSpinBox::up-button, QSpinBox::down-button, QDoubleSpinBox::up-button, QDoubleSpinBox::down-button {
    width: 18px; border: none; border-left: 1px solid palette(midlight); background: palette(button);
}
QComboBox QAbstractItemView {
    border: 1px solid palette(midlight); background: palette(base); color: palette(text);
    selection-background-color: {{EVRELLE_ORANGE_DARK}}; selection-color: white; outline: none;
}
)");

// Appended after the full-size rules, so these win where both apply.
const QString COMPACT_TOOLBAR_STYLE = TOOLBAR_STYLE + fill(R"(
QToolBar { spacing: 2px; padding: 2px 3px; border: none; background: transparent; }
QToolBar::separator { width: 1px; margin: 5px 6px; background: rgba(132, 96, 72, 55); }
QToolBar QToolButton {
    min-width: 0px; max-width: 160px; min-height: 30px; max-height: 30px;
    padding: 2px 5px; margin: 0px; border: 1px solid transparent; border-radius: 5px;
    background: transparent;
}
QToolBar QToolButton:hover { border-color: {{dark-orange 112}}; background: rgba(255, 245, 231, 170); }
QToolBar QToolButton:pressed, QToolBar QToolButton:checked {
    border-color: {{dark-orange 176}}; background: {{gold 54}};
}
QToolBar QToolButton[toolbarRole="primary"] {
    color: {{EVRELLE_CHARCOAL}}; border: 1px solid {{EVRELLE_ORANGE_DARK}};
    background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,
        stop: 0 #fff9f0, stop: 0.58 #fff0d8, stop: 1 #ffe2b4);
    font-weight: 600; padding-left: 9px; padding-right: 9px;
}
QToolBar QToolButton[toolbarRole="primary"]:hover {
    border-color: {{EVRELLE_ORANGE}};
    background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,
        stop: 0 #fffaf2, stop: 0.52 #ffe9c6, stop: 1 #ffd79a);
}
QToolBar QComboBox, QToolBar QSpinBox, QToolBar QDoubleSpinBox {
    min-width: 0px; max-width: 160px; min-height: 30px; max-height: 30px;
    padding: 1px 6px; margin: 0px; border: 1px solid rgba(120, 95, 78, 92); border-radius: 5px;
    background: rgba(255, 252, 248, 170);
}
QToolBar QComboBox:hover, QToolBar QSpinBox:hover, QToolBar QDoubleSpinBox:hover {
    border-color: {{dark-orange 150}}; background: rgba(255, 247, 237, 205);
}
QToolBar QComboBox:focus, QToolBar QSpinBox:focus, QToolBar QDoubleSpinBox:focus {
    border-color: {{EVRELLE_ORANGE_DARK}};
}
QToolBar QComboBox { padding-right: 14px; }
QToolBar QComboBox::drop-down {
    subcontrol-origin: padding; subcontrol-position: top right; width: 16px;
    border: none; background: transparent;
}
QToolBar QComboBox::down-arrow { image: none; width: 0px; height: 0px; }
QToolBar QSpinBox::up-button, QToolBar QSpinBox::down-button,
QToolBar QSpinBox::up-arrow, QToolBar QSpinBox::down-arrow,
QToolBar QDoubleSpinBox::up-button, QToolBar QDoubleSpinBox::down-button,
QToolBar QDoubleSpinBox::up-arrow, QToolBar QDoubleSpinBox::down-arrow {
    image: none; width: 0px; height: 0px; border: none; background: transparent;
}
)");

// The tab's panel-facing side has no border, so the tab reads as part of its panel.
const QString SIDE_PANEL_TAB_STYLE = fill(R"(
QToolButton {
    color: palette(button-text); background: palette(alternate-base); border: none;
    border-radius: 0px; font-size: 22px; font-weight: 500; padding: 0px;
}
QToolButton#leftSidePanelTab {
    border-top: 1px solid palette(midlight); border-bottom: 1px solid palette(midlight);
    border-right: 2px solid {{orange 150}};
    border-top-right-radius: 8px; border-bottom-right-radius: 8px;
}
QToolButton#rightSidePanelTab {
    border-top: 1px solid palette(midlight); border-bottom: 1px solid palette(midlight);
    border-left: 2px solid {{orange 150}};
    border-top-left-radius: 8px; border-bottom-left-radius: 8px;
}
QToolButton#leftSidePanelTab:hover, QToolButton#rightSidePanelTab:hover {
    color: palette(text); background: {{gold 38}};
}
QToolButton#leftSidePanelTab:hover { border-right-color: {{EVRELLE_ORANGE}}; }
QToolButton#rightSidePanelTab:hover { border-left-color: {{EVRELLE_ORANGE}}; }
QToolButton#leftSidePanelTab:pressed, QToolButton#rightSidePanelTab:pressed {
    background: {{orange 30}};
}
QToolButton#leftSidePanelTab:checked, QToolButton#rightSidePanelTab:checked {
    color: palette(text); background: {{gold 20}};
}
QToolButton#leftSidePanelTab:checked { border-right-color: {{EVRELLE_ORANGE_DARK}}; }
QToolButton#rightSidePanelTab:checked { border-left-color: {{EVRELLE_ORANGE_DARK}}; }
)");

// In each rule `border: none` has to stand before the one-sided border. It covers all four sides,
// so placed after it would clear the line that is wanted.
const QString SIDE_PANEL_RAIL_STYLE = fill(R"(
QWidget#navigationTabRail {
    background: palette(alternate-base); border: none; border-right: 1px solid palette(midlight);
}
QWidget#notesTabRail {
    background: palette(alternate-base); border: none; border-left: 1px solid palette(midlight);
}
)");

// The handle is invisible until the pointer is over it, and then gets a faint tint: 26 out of 255
// is about a tenth.
const QString WORKSPACE_SPLITTER_STYLE = fill(R"(
QSplitter::handle { background: transparent; }
QSplitter::handle:hover { background: {{orange 26}}; }
)");

// Selected rows come after hovered ones with equal weight, so a selected row keeps its orange
// under the pointer. They also keep the ordinary text colour, because a fill of 46 out of 255
// barely changes the background behind it. The tree and the empty label are transparent, which
// lets the pane's own background show through.
const QString NAVIGATION_PANE_STYLE = fill(R"(
QWidget#navigationPane { background: palette(alternate-base); border: none; }
QFrame#navigationHeader {
    background: palette(window); border: none; border-bottom: 1px solid palette(midlight);
}
QLabel#navigationTitle { color: palette(window-text); font-weight: 600; background: transparent; }
QTreeView#navigationTree {
    background: transparent; border: none; outline: none; padding: 8px 6px 12px 6px;
    color: palette(text);
}
QTreeView#navigationTree::item { min-height: 28px; border-radius: 5px; padding: 2px 6px; }
QTreeView#navigationTree::item:hover { background: {{gold 34}}; }
QTreeView#navigationTree::item:selected { background: {{orange 46}}; color: palette(text); }
QLabel#navigationEmpty { color: palette(mid); background: transparent; }
)");

// The title rule styles the title bar that Qt draws itself; a dock given a title bar widget of its
// own does not show it.
const QString NOTES_DOCK_STYLE = fill(R"(
QDockWidget#notesDock {
    background: palette(alternate-base); color: palette(window-text);
    border: none; border-left: 1px solid palette(midlight);
}
QDockWidget#notesDock::title {
    background: palette(window); color: palette(window-text);
    border: none; border-bottom: 1px solid palette(midlight);
    padding: 9px 12px 8px 12px; text-align: left; font-weight: 600;
}
)");

// Set on the panel itself, so the first rule reaches the panel and every widget in it and the
// later, equally specific rules refine check boxes and buttons.
const QString NOTES_PANEL_STYLE = fill(R"(
QWidget { background: palette(alternate-base); color: palette(text); }
QToolButton#notesOptionsToggle {
    background: transparent; border: none; padding: 2px 0px; color: palette(text);
}
QToolButton#notesOptionsToggle:hover { color: {{EVRELLE_ORANGE}}; }
QLabel#notesHint { color: palette(text); background: transparent; font-size: 13px; }
QCheckBox { color: palette(text); background: transparent; spacing: 6px; }
QPushButton {
    min-height: 30px; padding: 4px 10px; color: palette(button-text); background: palette(button);
    border: 1px solid palette(midlight); border-radius: 6px;
}
QPushButton:hover { border-color: {{EVRELLE_ORANGE}}; background: {{gold 28}}; }
QPushButton:pressed { border-color: {{EVRELLE_ORANGE_DARK}}; background: {{orange 30}}; }
QPushButton:disabled { color: palette(mid); background: palette(window); border-color: palette(midlight); }
)");

// `outline: none` takes away the focus rectangle, so the fill is what marks a selected row. Its
// rule must stay below the hover rule, or pointing at a selected note would turn it from orange to
// gold.
const QString NOTES_STYLE = fill(R"(
QListWidget {
    border: none; outline: none; background: palette(alternate-base); color: palette(text);
}
QListWidget::item { padding: 8px; border-radius: 4px; }
QListWidget::item:hover { background: {{gold 24}}; }
QListWidget::item:selected { background: {{orange 42}}; color: palette(text); }
)");

// The hover rule stands first so that a checked or focused card under the pointer keeps its darker
// 2px border. Labels inside the card are transparent, so the card's background shows behind them.
const QString NOTE_CARD_STYLE = fill(R"(
QPushButton {
    background: palette(base); color: palette(text); border: 1px solid palette(midlight);
    border-radius: 6px; text-align: left;
}
QPushButton:hover { border-color: {{EVRELLE_ORANGE}}; }
QPushButton:checked, QPushButton:focus { border: 2px solid {{EVRELLE_ORANGE_DARK}}; }
QLabel { color: palette(text); background: transparent; }
)");

// Holds no tokens, so `fill` hands it back unchanged. The red #a33a32 and the background #fffdfa
// equal AUTHOR_ERROR and AUTHOR_SURFACE, which `brand_colour` does not know by name; a change to
// those constants does not reach this sheet.
const QString DESTRUCTIVE_BUTTON_STYLE = fill(R"(
QPushButton { color: #a33a32; background: #fffdfa; border: 1px solid #c99c96; }
QPushButton:hover { background: #fbeceb; }
QPushButton:focus { border: 2px solid #a33a32; }
QPushButton:disabled { color: #cfa9a5; border-color: #e8d6d3; }
)");

}  // namespace evrelle::workspace
