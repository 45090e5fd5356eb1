#pragma once

// The "New Document" dialog: the built-in templates by category and the author's own templates,
// each as a card with a true picture of its first page.

#include "templates/template_catalogue.h"
#include "templates/user_templates.h"

#include <QDialog>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <map>
#include <optional>
#include <vector>

class QDialogButtonBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTabBar;

namespace evrelle::workspace {

// What a card shows of a built-in or a user template.
struct TemplateChoice {
    QString id;
    QString name;
    QString description;
    QString category;
    QString notice;
    bool is_user_template = false;
    // Whether the document made from it holds starter content.
    bool has_content = false;
};
TemplateChoice choice_of(const templates::Template& source);
TemplateChoice choice_of(const templates::UserTemplate& source);

// The thumbnail of a template: its first page stretched into 124 × 160 logical pixels at
// `device_ratio`. Throws when the document cannot be made or drawn.
QPixmap preview(const TemplateChoice& choice, const QString& location, double device_ratio);

// Paints a card: thumbnail, bold name, wrapped description, focus outline.
class TemplateCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class TemplateGallery : public QDialog {
    Q_OBJECT
public:
    static constexpr int THUMBNAIL_WIDTH = 124;
    static constexpr int THUMBNAIL_HEIGHT = 160;

    // `location` is the application data folder, whose user templates are listed once, now.
    explicit TemplateGallery(const QString& location, QWidget* parent = nullptr);

    const QString location;
    const std::vector<templates::UserTemplate> user_templates;
    QTabBar* categories = nullptr;
    QListWidget* cards = nullptr;
    QLabel* notice = nullptr;
    QPushButton* create_button = nullptr;

    // The template of the current card, if any.
    std::optional<TemplateChoice> selected_template() const;
    void show_category(int index);
    void selection_changed();
    // How many thumbnails were drawn (each at most once per dialog).
    int thumbnails_made() const { return thumbnails_made_; }

private:
    QPixmap thumbnail(const TemplateChoice& choice);

    std::vector<QString> category_names_;
    // The templates of the cards shown, row by row.
    std::vector<TemplateChoice> shown_;
    std::map<QString, QPixmap> thumbnails_;
    int thumbnails_made_ = 0;
};

}  // namespace evrelle::workspace
