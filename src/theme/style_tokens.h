#pragma once
// The program's brand colours and the style sheets of the writing window's chrome. Neutral colours
// in the sheets are palette references, so the chrome follows the interface palette; only brand
// colours are fixed.

#include <QString>

namespace evrelle::workspace {

inline constexpr char EVRELLE_ORANGE[] = "#E85D04";
inline constexpr char EVRELLE_ORANGE_DARK[] = "#C84300";
inline constexpr char EVRELLE_GOLD[] = "#F4B942";
inline constexpr char EVRELLE_GOLD_LIGHT[] = "#FFE3B7";
inline constexpr char EVRELLE_IVORY[] = "#FBF7EF";
inline constexpr char EVRELLE_PANEL[] = "#F7F1E7";
inline constexpr char EVRELLE_CHARCOAL[] = "#2A2421";
inline constexpr char EVRELLE_MUTED[] = "#75685F";
inline constexpr char EVRELLE_BORDER[] = "#D8C8B5";

// The author workspace's own fixed light look.
inline constexpr char AUTHOR_BACKGROUND[] = "#f5f0e8";
inline constexpr char AUTHOR_SURFACE[] = "#fffdfa";
inline constexpr const char* AUTHOR_BORDER = EVRELLE_BORDER;
inline constexpr char AUTHOR_ACCENT[] = "#b9501b";
inline constexpr char AUTHOR_ACCENT_HOVER[] = "#9e4215";
inline constexpr char AUTHOR_PEACH[] = "#fbefe3";
inline constexpr char AUTHOR_MUTED[] = "#756452";
inline constexpr char AUTHOR_DISABLED[] = "#eee7de";
inline constexpr char AUTHOR_ERROR[] = "#a33a32";
inline constexpr char AUTHOR_WARNING[] = "#94621b";

// Who sets which sheet: the tool bar rows until the command rows take over (TOOLBAR_STYLE), the
// command rows (COMPACT_TOOLBAR_STYLE), `SidePanelTab`, the rails beside the side panels, the
// workspace splitter, the navigation pane, the notes dock, the notes panel, the list of notes,
// each note card, and delete buttons.
extern const QString TOOLBAR_STYLE;
extern const QString COMPACT_TOOLBAR_STYLE;
extern const QString SIDE_PANEL_TAB_STYLE;
extern const QString SIDE_PANEL_RAIL_STYLE;
extern const QString WORKSPACE_SPLITTER_STYLE;
extern const QString NAVIGATION_PANE_STYLE;
extern const QString NOTES_DOCK_STYLE;
extern const QString NOTES_PANEL_STYLE;
extern const QString NOTES_STYLE;
// Every push-button selector starts with "QPushButton", so a card may narrow them to its own name.
extern const QString NOTE_CARD_STYLE;
extern const QString DESTRUCTIVE_BUTTON_STYLE;

}  // namespace evrelle::workspace
