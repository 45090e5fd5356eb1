#pragma once
// The section editor: a modal dialog over one matter record in which the author sets its book
// area, type and heading, drafts edition-only content with images, reviews reference entries,
// chooses question and list presentation and the outputs it appears in, with a page preview of
// the section alone. Nothing outside the dialog changes until Save. UI thread only.
#include "common/json.h"
#include "format_workspace/ui/step_links.h"

#include <QByteArray>
#include <QDialog>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTextEdit>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMimeData;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTimer;
class QVBoxLayout;

namespace evrelle::publishing {
class PrintLayout;
struct Section;
}  // namespace evrelle::publishing

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::format_workspace {

class PageCanvas;
class ReviewHost;

// Example text per section type, one line per item.
extern const std::vector<std::pair<const char*, QStringList>> SECTION_EXAMPLES;
// The signed-in author's saved bio, stripped, or empty; reads only.
QString saved_author_bio(shell::MainWindow& window);
// The signed-in author's name (the author profile's, else the account's); empty without one.
QString account_author_name(shell::MainWindow& window);
// The starting text of a section type for a book design; may be empty.
QString section_template(const QString& kind, const Json& setup, const QString& author_bio = {});
// The section types a book area offers ("Standard Content" first); while adding, the body-only
// and standard types are left out.
QStringList area_types(const QString& area, bool adding);

class SectionEditorDialog : public QDialog {
public:
    explicit SectionEditorDialog(QWidget* parent = nullptr);
    QVBoxLayout* body = nullptr;
    std::function<void(int)> responsive_layout;
    QLabel* tagline = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// Edits the definition and note cells as multi-line plain text.
class MultilineEntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// The content editor: plain text in, no resources loaded.
class SectionContentEditor : public QTextEdit {
public:
    explicit SectionContentEditor(QWidget* parent = nullptr);

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QVariant loadResource(int type, const QUrl& name) override;
};

class SectionEditor : public QObject {
public:
    // Builds the controls into `dialog` over `record`, which Save changes in place.
    SectionEditor(ReviewHost& host, const StepLinks& links, Json& record, SectionEditorDialog& dialog);
    ~SectionEditor() override;

    void populate_types();
    void type_changed();
    void load_content();
    Json draft_elements() const;
    void add_image();
    void use_template();
    void apply_emphasis(bool bold);
    void sync_emphasis();
    void update_preview();
    void turn_preview(int delta);
    void fit_preview();
    void adapt_layout(int width);
    // Writes the record and stores the pending images.
    void save();
    // Cancels and shows the manuscript at the section's heading.
    void edit_in_manuscript();

    QString current_type() const;
    QString current_area() const;
    Json options() const;
    Json entries() const;

    QComboBox* area = nullptr;
    QComboBox* type = nullptr;
    QLineEdit* heading = nullptr;
    QLineEdit* isbn = nullptr;
    QLineEdit* edition = nullptr;
    QCheckBox* show_edition = nullptr;
    QLabel* explanation = nullptr;
    QWidget* suggestion = nullptr;
    QLabel* suggestion_text = nullptr;
    QPushButton* format_as = nullptr;
    QTabWidget* tabs = nullptr;
    QLabel* example = nullptr;
    QPushButton* show_example = nullptr;
    QPushButton* template_button = nullptr;
    QPushButton* bold = nullptr;
    QPushButton* italic = nullptr;
    SectionContentEditor* content = nullptr;
    QLabel* preview_hint = nullptr;
    PageCanvas* canvas = nullptr;
    QScrollArea* preview_scroll = nullptr;
    QLabel* page_count = nullptr;
    QPushButton* previous = nullptr;
    QPushButton* next = nullptr;
    QTableWidget* table = nullptr;
    QPushButton* add_entry = nullptr;
    QCheckBox* confirm = nullptr;
    std::map<QString, QWidget*> option_controls;
    std::map<QString, QCheckBox*> include;
    QPushButton* save_button = nullptr;
    QPushButton* cancel_button = nullptr;
    QTimer* preview_timer = nullptr;

    const publishing::Section* section = nullptr;
    bool adding = false;
    bool content_changed = false;
    std::map<QString, Json> loaded;
    std::map<QString, QByteArray> pending_images;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    QWidget* build_content_tab();
    QWidget* build_entries_tab();
    QWidget* build_options_tab();
    Json working_record() const;
    Json copyright_fields() const;
    std::optional<bool> title_template_flag() const;
    QWidget* footer();

    ReviewHost& host_;
    const StepLinks& links_;
    Json& record_;
    SectionEditorDialog& dialog_;
    Json opened_entries_ = Json::array();
    QString last_heading_;
    QString last_content_;
    std::shared_ptr<publishing::PrintLayout> rendering_;
    int preview_page_ = 0;
    QGridLayout* head_grid_ = nullptr;
    QGridLayout* footer_grid_ = nullptr;
    QLabel* area_label_ = nullptr;
    QLabel* type_label_ = nullptr;
    QWidget* checks_ = nullptr;
    QWidget* copyright_rows_ = nullptr;
    QWidget* buttons_ = nullptr;
};

// The section editor on `record` (edit_record): true after Save, with the record changed in place
// and its pending images in the window's resources and the project.
bool edit_section_record(ReviewHost& host, const StepLinks& links, Json& record);

}  // namespace evrelle::format_workspace
