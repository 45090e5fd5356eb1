/*
 * Supplies the hub's Qt style sheet and a plain page with a header and one launch button. The
 * sheet finds most of its widgets by object name, so a widget gets its look from the name it is
 * given, as the page does with its button. Colours are written as placeholders and filled in from
 * the theme's constants when the sheet is first asked for.
 */
#include "author_hub/hub/hub_style.h"

#include "author_hub/records.h"
#include "theme/author_components.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace evrelle::author_hub {

// Built on the first call and shared afterwards; the returned reference stays valid for the rest
// of the program.
const QString& HUB_STYLE() {
    static const QString sheet = [] {
        // Among rules of equal weight the later one wins, so the order matters: `:checked` follows
        // `:hover` and a selected entry keeps its colour under the mouse. The reset button is
        // listed beside `SecondaryButton` because its object name is already used to find it; that
        // name must match `DEBUG_DELETE_ALL_BUTTON`.
        QString style = QStringLiteral(R"(
QWidget#AuthorHub { background: @BG; color: @TEXT; }
QFrame#Sidebar { background: @SIDEBAR; border: none; }
QFrame#Sidebar QLabel, QFrame#Sidebar QPushButton,
QFrame#AuthorTopBar QLabel, QFrame#AuthorTopBar QToolButton, QFrame#AuthorTopBar QLineEdit { font-family: "Inter"; }
QLabel#BrandTitle { color: white; font-size: 20px; font-weight: 700; }
QLabel#BrandSub { color: #cfc4ba; font-size: 12px; font-weight: 600; }
QPushButton#NavButton { background: rgba(35, 27, 21, 210); color: #fff4e8; border: 1px solid #8b715a; border-radius: 8px;
  text-align: left; padding: 10px 12px; font-size: 13px; font-weight: 700; }
QPushButton#NavButton:disabled { color: #a99b8e; background: rgba(35, 27, 21, 150); border-color: #615347; }
QPushButton#NavButton:hover { background: @SIDEBAR_HOVER; border-color: #d6af86; }
QPushButton#NavButton:pressed { background: #65442e; }
QPushButton#NavButton:focus { border: 1px solid #f5c18b; }
QPushButton#NavButton:checked { background: @SIDEBAR_SELECTED; color: white; font-weight: 700; border: 1px solid @ACCENT; }
QPushButton#PrimaryButton { background: @ACCENT; color: white; border: none; border-radius: 8px; padding: 8px 15px;
  min-height: 18px; font-weight: 600; }
QPushButton#PrimaryButton:hover { background: @ACCENT_HOVER; }
QPushButton#SecondaryButton, QPushButton#debugDeleteAllButton { background: #fffdfa; color: @TEXT; border: 1px solid @BORDER_STRONG; border-radius: 8px;
  padding: 8px 13px; min-height: 18px; font-weight: 500; }
QPushButton#SecondaryButton:hover, QPushButton#debugDeleteAllButton:hover { background: #f8f3ee; border-color: #c9b8aa; }
QPushButton#PrimaryButton:disabled, QPushButton#SecondaryButton:disabled, QPushButton#debugDeleteAllButton:disabled { color: #8f8882; background: #ece8e4;
  border: 1px solid #ddd6d0; }
QFrame#StatCard, QFrame#ProjectCard, QFrame#ToolCard, QFrame#AccountCard { background: @PANEL; border: 1px solid @BORDER;
  border-radius: 12px; }
QFrame#ProjectCard:hover, QFrame#ToolCard:hover { border-color: #cdbdaf; }
QLabel#SectionTitle { color: @TEXT; font-size: 14px; font-weight: 700; }
QLabel#Eyebrow { color: @ACCENT; font-size: 12px; font-weight: 700; }
QLineEdit, QComboBox { background: white; color: @TEXT; border: 1px solid @BORDER_STRONG; border-radius: 8px;
  padding: 8px 10px; min-height: 18px; }
QLineEdit:focus, QComboBox:focus { border: 1px solid @ACCENT; }
QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }
)");
        // Longer names first, so "@ACCENT" never eats the start of "@ACCENT_HOVER".
        const std::pair<const char*, const char*> colours[] = {
            {"@SIDEBAR_SELECTED", SIDEBAR_SELECTED}, {"@SIDEBAR_HOVER", SIDEBAR_HOVER}, {"@SIDEBAR", SIDEBAR},
            {"@ACCENT_HOVER", ACCENT_HOVER},         {"@ACCENT", ACCENT},               {"@BORDER_STRONG", BORDER_STRONG},
            {"@BORDER", BORDER},                     {"@PANEL", PANEL},                 {"@TEXT", TEXT},
            {"@BG", BG}};
        // Each pass replaces every occurrence of one placeholder. A name without a row in the
        // table would stay in the sheet as plain text, so a new placeholder needs its row, placed
        // before any shorter name it begins with.
        for (const auto& [name, colour] : colours) style.replace(QLatin1String(name), QLatin1String(colour));
        return style;
    }();
    return sheet;
}

// All child widgets get this page as their parent and are deleted with it.
SimpleToolPage::SimpleToolPage(const QString& title, const QString& description, const QString& button_text,
                               QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 28);
    layout->setSpacing(14);
    layout->addWidget(workspace::author_theme::page_header(title, description, this));
    layout->addSpacing(8);
    launch_button = new QPushButton(button_text, this);
    // This name is what gives the button the accent look of the hub's sheet.
    launch_button->setObjectName(QStringLiteral("PrimaryButton"));
    // Left alignment keeps the button at its natural width instead of stretching it across the
    // page; the stretch below takes the spare height, so the content stays at the top.
    layout->addWidget(launch_button, 0, Qt::AlignLeft);
    layout->addStretch(1);
    // The click goes straight on to `launch_requested`; the constructor has no knowledge of which
    // tool is meant.
    connect(launch_button, &QPushButton::clicked, this, &SimpleToolPage::launch_requested);
}

}  // namespace evrelle::author_hub

#include "moc_hub_style.cpp"
