#pragma once

#include <QFrame>
#include <QImage>
#include <QColor>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QString>
#include <QStringList>
#include <QWidget>

QT_BEGIN_NAMESPACE
class QHBoxLayout;
QT_END_NAMESPACE

// The small widgets of the administrators' page: labels that never widen their card, the name cell
// of the results table, role chips and the banner.
namespace evrelle::accounts::admin {

// A tool tip that shows `text` exactly as written: Qt reads a tip that looks like markup as rich
// text, and these texts come from the accounts themselves. Empty for an empty text.
QString plain_tip(const QString& text);

// A label that keeps its full text and shows it elided on the right to its own width; the full
// text is its tool tip and accessible name (plain text: it shows what accounts chose).
class AdminElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit AdminElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return full_; }
    void clear() { setText(QString()); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    virtual void elide();

    QString full_;
};

// An elided label that elides each of its lines on its own.
class AdminDetailsLabel : public AdminElidedLabel {
    Q_OBJECT
public:
    using AdminElidedLabel::AdminElidedLabel;

protected:
    void elide() override;
};

// The Name cell of a results row: the round portrait and the name, elided to the cell.
class AccountNameCell : public QWidget {
    Q_OBJECT
public:
    AccountNameCell(const QString& name, const QString& initials, QWidget* parent = nullptr);

    // Shows another account: its name, and its initials in place of any portrait.
    void set_name(const QString& name, const QString& initials);

    QLabel* portrait() const { return portrait_; }
    QString name() const { return name_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString name_;
    QLabel* portrait_;
    QLabel* label_;
};

// The Role column of the results: the chips of the role keys an item holds under Qt::UserRole,
// painted rather than made of widgets, since a page shows a hundred rows of them.
class RoleChipsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The chip colour of a role key.
QColor role_chip_color(const QString& role);

// A row of role chips ending in a stretch; USER is never shown. Clicks pass through.
QWidget* role_chips(const QStringList& roles, QWidget* parent = nullptr);
// Replaces the chips inside `layout` (a row made by role_chips, or any box) with those of `roles`.
void set_role_chips(QHBoxLayout* layout, const QStringList& roles);

// The page's banner: a warm gradient with the workspace backdrop and the sidebar artwork over it
// when they exist (decoration only: without them the gradient stands alone).
class AdminBanner : public QFrame {
    Q_OBJECT
public:
    explicit AdminBanner(QWidget* parent = nullptr);

    void set_artwork(const QImage& background, const QImage& sidebar);
    QWidget* badge() const { return badge_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage background_;
    QImage sidebar_;
    QWidget* badge_;
};

}  // namespace evrelle::accounts::admin
