#pragma once
// Small widgets that author pages are built from: muted explanatory text, field labels, form
// sections, info cards and the page header. They never style artwork or preview canvases.

#include <QFrame>
#include <QLabel>
#include <QString>

class QVBoxLayout;

namespace evrelle::workspace::author_theme {

// A label of plain text (markup shows literally) that wraps instead of widening its layout:
// minimum width 0, the text's width ignored across, preferred height; named when `name` is given.
QLabel* wrapping_label(const QString& text, const QString& name = {}, QWidget* parent = nullptr);

// Muted explanatory text, always plain text (markup shows literally), word-wrapped, any width.
class AuthorHelperText : public QLabel {
    Q_OBJECT
public:
    explicit AuthorHelperText(const QString& text = {}, QWidget* parent = nullptr);

protected:
    AuthorHelperText(const QString& text, QWidget* parent, const char* colour, bool bold);
};

// A field or section heading: the helper text in the text colour, semi-bold.
class AuthorFieldLabel : public AuthorHelperText {
    Q_OBJECT
public:
    explicit AuthorFieldLabel(const QString& text = {}, QWidget* parent = nullptr);
};

// A "form" surface that stretches across and is no taller than its content. Callers add their
// rows to `body`; `heading` and `description` exist only when their text was given.
class AuthorFormSection : public QFrame {
    Q_OBJECT
public:
    explicit AuthorFormSection(const QString& title = {}, const QString& description = {},
                               QWidget* parent = nullptr);

    QVBoxLayout* body = nullptr;
    AuthorFieldLabel* heading = nullptr;
    AuthorHelperText* description = nullptr;

protected:
    AuthorFormSection(QWidget* parent, const QString& role);
};

// An "info" surface: an accent-coloured icon beside a heading and a description. Both texts
// always exist; each is hidden while empty.
class AuthorInfoCard : public AuthorFormSection {
    Q_OBJECT
public:
    explicit AuthorInfoCard(const QString& title = {}, const QString& description = {},
                            QWidget* parent = nullptr, const QString& icon_name = QStringLiteral("beta-message"));

    QLabel* icon_label = nullptr;

protected:
    AuthorInfoCard(const QString& title, const QString& description, QWidget* parent,
                   const QString& icon_name, const QString& role);
};

// The page header of hub pages: a peach "hero" surface named `AuthorPageHeader` whose own sheet
// wins over page-wide header rules.
class AuthorHeroPanel : public AuthorInfoCard {
    Q_OBJECT
public:
    explicit AuthorHeroPanel(const QString& title = {}, const QString& description = {},
                             QWidget* parent = nullptr, const QString& icon_name = QStringLiteral("book"));
};

// The header of an author page; "Account", "Settings", "Insights" and "Reader Feedback" have an
// icon of their own, any other title shows the book.
AuthorHeroPanel* page_header(const QString& title, const QString& description = {}, QWidget* parent = nullptr);

}  // namespace evrelle::workspace::author_theme
