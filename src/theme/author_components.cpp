/*
 * Builds the styled widgets of the author pages: wrapping labels, padded sections, cards with an
 * icon, and page headers. The classes build on each other: a hero panel is an info card, and an
 * info card is a form section that fills the shared `body` layout. The label classes set text
 * colour, size and weight, while style_surface styles the frame by role. Children get their
 * section as parent, so Qt deletes them with it.
 */
#include "theme/author_components.h"

#include "theme/author_theme.h"
#include "theme/icons.h"

#include <QBoxLayout>
#include <QIcon>

namespace evrelle::workspace::author_theme {

// The Ignored width policy keeps a long text from widening its layout: the label takes the width
// it is given and wraps. The parent owns the label; without one, the caller does.
QLabel* wrapping_label(const QString& text, const QString& name, QWidget* parent) {
    auto* made = new QLabel(text, parent);
    if (!name.isEmpty()) made->setObjectName(name);
    made->setTextFormat(Qt::PlainText);
    made->setWordWrap(true);
    made->setMinimumWidth(0);
    made->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return made;
}

AuthorHelperText::AuthorHelperText(const QString& text, QWidget* parent)
    : AuthorHelperText(text, parent, MUTED, false) {}

AuthorHelperText::AuthorHelperText(const QString& text, QWidget* parent, const char* colour, bool bold)
    : QLabel(parent) {
    // Texts here often come from files, peers or the service; they are never read as markup.
    setTextFormat(Qt::PlainText);
    setText(text);
    setWordWrap(true);
    setMinimumWidth(0);
    // A rule rather than bare declarations, so style_help can still append to it.
    setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 13px; background: transparent; border: none;%2 }")
                      .arg(QLatin1String(colour), bold ? QStringLiteral(" font-weight: 600;") : QString()));
}

AuthorFieldLabel::AuthorFieldLabel(const QString& text, QWidget* parent)
    : AuthorHelperText(text, parent, TEXT, true) {}

// The Maximum height policy stops the section from growing past its size hint, so spare page
// height stays outside the frame.
AuthorFormSection::AuthorFormSection(QWidget* parent, const QString& role) : QFrame(parent) {
    style_surface(this, role);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    body = new QVBoxLayout(this);
    body->setContentsMargins(16, 14, 16, 14);
    body->setSpacing(8);
    body->setAlignment(Qt::AlignTop);
}

// An empty text makes no label here, so `heading` and `description` are assigned only for
// non-empty texts.
AuthorFormSection::AuthorFormSection(const QString& title, const QString& description_text, QWidget* parent)
    : AuthorFormSection(parent, QStringLiteral("form")) {
    if (!title.isEmpty()) {
        heading = new AuthorFieldLabel(title, this);
        body->addWidget(heading);
    }
    if (!description_text.isEmpty()) {
        description = new AuthorHelperText(description_text, this);
        body->addWidget(description);
    }
}

AuthorInfoCard::AuthorInfoCard(const QString& title, const QString& description_text, QWidget* parent,
                               const QString& icon_name)
    : AuthorInfoCard(title, description_text, parent, icon_name, QStringLiteral("info")) {}

// Uses the base constructor that makes no labels, because here they belong in a column beside the
// icon and not directly in `body`.
AuthorInfoCard::AuthorInfoCard(const QString& title, const QString& description_text, QWidget* parent,
                               const QString& icon_name, const QString& role)
    : AuthorFormSection(parent, role) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    icon_label = new QLabel(this);
    icon_label->setFixedSize(24, 24);
    icon_label->setAlignment(Qt::AlignCenter);
    // Passing the device pixel ratio keeps the 22-pixel icon sharp on high-density screens; it
    // sits centred in the 24-pixel box.
    icon_label->setPixmap(icon(icon_name, QLatin1String(ACCENT)).pixmap(QSize(22, 22), devicePixelRatioF()));
    row->addWidget(icon_label, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->setAlignment(Qt::AlignTop);
    heading = new AuthorFieldLabel(title, this);
    // Both labels are made even for empty texts and only hidden. A hidden label takes no room in
    // the layout, and AuthorHeroPanel can use both pointers without a check.
    heading->setHidden(title.isEmpty());
    description = new AuthorHelperText(description_text, this);
    description->setHidden(description_text.isEmpty());
    column->addWidget(heading);
    column->addWidget(description);
    // The stretch of 1 gives the text all the width left beside the icon.
    row->addLayout(column, 1);
    body->addLayout(row);
}

AuthorHeroPanel::AuthorHeroPanel(const QString& title, const QString& description_text, QWidget* parent,
                                 const QString& icon_name)
    : AuthorInfoCard(title, description_text, parent, icon_name, QStringLiteral("hero")) {
    setObjectName(QStringLiteral("AuthorPageHeader"));
    heading->setObjectName(QStringLiteral("AuthorPageTitle"));
    // This replaces the label's earlier style sheet as a whole, so border and background are
    // stated again along with the larger size.
    heading->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 24px; font-weight: 700; "
                                          "border: none; background: transparent; }")
                               .arg(QLatin1String(TEXT)));
    description->setObjectName(QStringLiteral("AuthorPageDescription"));
}

AuthorHeroPanel* page_header(const QString& title, const QString& description, QWidget* parent) {
    static const struct { const char* title; const char* icon; } own_icons[] = {
        {"Account", "author"},
        {"Settings", "beta-settings"},
        {"Insights", "beta-chart"},
        {"Reader Feedback", "beta-message"},
    };
    QString icon_name = QStringLiteral("book");
    // The match is exact: "Settings" gets "beta-settings", while "settings" or any unlisted title
    // keeps "book".
    for (const auto& entry : own_icons)
        if (title == QLatin1String(entry.title)) icon_name = QLatin1String(entry.icon);
    return new AuthorHeroPanel(title, description, parent, icon_name);
}

}  // namespace evrelle::workspace::author_theme

#include "moc_author_components.cpp"
