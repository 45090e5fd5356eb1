#pragma once
// Line icons: SVG artwork in assets/icons drawn in one ink, #285a53, that can be swapped for any
// colour at run time.

#include <QHash>
#include <QIcon>
#include <QString>
#include <array>
#include <list>

namespace evrelle::workspace {

// The ink written in the artwork wherever the colour follows the caller (exact, lower case).
inline constexpr char ICON_INK[] = "#285a53";
// Pixel sizes of a recoloured icon; Qt paints the nearest one.
inline constexpr std::array<int, 6> RECOLORED_ICON_SIZES = {20, 24, 32, 48, 64, 96};
inline constexpr int ICON_CACHE_SIZE = 100;

struct CommandIcon {
    const char* command;  // registry title, UTF-8
    const char* icon;
};
// The icon of each command of the registry that shows one, in the order the rows use.
inline constexpr std::array<CommandIcon, 26> COMMAND_ICONS = {{
    {"New &Book", "book"},
    {"New &Document", "new"},
    {"&Open…", "open"},
    {"&Save", "save"},
    {"Save &As…", "save-as"},
    {"&Print…", "print"},
    {"Export &PDF…", "pdf"},
    {"Undo", "undo"},
    {"Redo", "redo"},
    {"Find…", "find"},
    {"Page setup…", "page"},
    {"Headers and footers…", "header"},
    {"Page Break", "break"},
    {"Scene Break", "scene"},
    {"Note at cursor", "note"},
    {"Show ruler", "ruler"},
    {"Show notes", "notes"},
    {"Show editing markers", "markers"},
    {"Spellcheck (English, US)", "spell"},
    {"Paragraph settings…", "paragraph"},
    {"• Bullets", "bullets"},
    {"1. Numbering", "numbering"},
    {"Left alignment", "left"},
    {"Center alignment", "center"},
    {"Right alignment", "right"},
    {"Justify alignment", "justify"},
}};
// The icon name of a registry title; empty when the command shows no icon.
QString command_icon(const QString& title);

// Icons of one artwork folder, memoised by (name, colour), the least recently used dropped first.
// The program uses one over assets/icons through `icon`; tests give it a folder of their own.
class IconCache {
public:
    explicit IconCache(QString folder, int capacity = ICON_CACHE_SIZE);

    // Without a colour: the SVG file itself, drawn by Qt's SVG icon engine at any size; a null
    // icon when the file is missing. With a colour ("#rrggbb" or a colour keyword of letters):
    // the artwork with every ICON_INK replaced, as one pixmap per RECOLORED_ICON_SIZES. Throws
    // Error for any other colour text and when the file cannot be read. A cached pair returns the
    // same icon without touching the file.
    QIcon icon(const QString& name, const QString& color = {});

    int size() const { return int(order_.size()); }

private:
    using Key = QString;
    struct Entry {
        Key key;
        QIcon icon;
    };
    QIcon load(const QString& name, const QString& color) const;

    QString folder_;
    int capacity_;
    std::list<Entry> order_;  // most recently used first
    QHash<Key, std::list<Entry>::iterator> index_;
};

// The program's icon `name` from assets/icons, optionally recoloured; see IconCache::icon.
QIcon icon(const QString& name, const QString& color = {});

}  // namespace evrelle::workspace
