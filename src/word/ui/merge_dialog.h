#pragma once

// The merge dialog: the author stages Word files, puts them in order and merges them into a new
// document or into the open manuscript at a chosen place. The assembly runs on the session's
// storage worker while a 50 ms poll shows its progress.

#include "model/mapping/style_document.h"
#include "model/record/project.h"

#include <QDialog>
#include <QFuture>
#include <QListWidget>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QKeyEvent;
class QLabel;
class QMenu;
class QPushButton;

namespace evrelle::shell {
class DocumentSession;
class MainWindow;
}

namespace evrelle::word {

class MergeImportDialog;

// The staged files: reordered by internal drag like any list, while drags of files (URLs) go to
// the dialog's drop handler.
class StagingList : public QListWidget {
    Q_OBJECT
public:
    explicit StagingList(MergeImportDialog& owner);

protected:
    // Delete and Backspace remove the selected file, as its row's "×" does with the mouse.
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    MergeImportDialog& owner_;
};

class MergeImportDialog : public QDialog {
    Q_OBJECT
public:
    // The destinations, in the order of their list.
    enum Destination { BEGINNING, END, BEFORE_SECTION, AFTER_SECTION, LOCATION };

    MergeImportDialog(shell::MainWindow& window, bool existing = false);
    ~MergeImportDialog() override;

    void destination_changed();
    void choose();
    void add_paths(const QStringList& paths);
    void clear();
    void renumber();
    void move(int delta);
    void remove_item(QListWidgetItem* item);
    void remove();
    // The row's own commands for the keyboard and assistive technology ("Remove A.docx"), which
    // its context menu offers: the "×" inside the row is not reachable through the list.
    void fill_row_menu(QMenu& menu, QListWidgetItem* item);
    void merge();
    // Called on the storage worker: only stores the pair for the poll.
    void report(int index, const QString& name);
    int insertion_position() const;
    void collect();
    void reject() override;

    bool merging() const { return future_.has_value(); }
    // The book assembled in new-document mode, waiting for "Open Merged Document".
    const std::optional<model::ProjectRecord>& result_project() const { return result_project_; }
    // The staged paths in list order.
    QStringList staged() const;
    // The outline the destinations offer, and the entry the caret was in.
    const std::vector<model::styles::OutlineEntry>& outline() const { return outline_; }
    std::optional<int> current_section() const { return current_section_; }

    StagingList& staging() const { return *list_; }
    QPushButton& start_button() const { return *start_; }
    QPushButton& choose_button() const { return *choose_; }
    QLabel& status() const { return *status_; }
    QComboBox& destinations() const { return *destinations_; }
    QComboBox& locations() const { return *locations_; }
    QComboBox& sides() const { return *sides_; }

    // Drags and drops of files, from the dialog and from the staging list.
    void accept_files(QDragEnterEvent* event);
    void drop_files(QDropEvent* event);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Progress;

    QWidget* build_destinations();
    QWidget* row_widget(QListWidgetItem* item);
    void set_controls_enabled(bool enabled);
    int after(size_t entry) const;

    shell::MainWindow& window_;
    QPointer<shell::DocumentSession> session_;
    const bool existing_;
    std::optional<model::ProjectRecord> result_project_;
    std::optional<QFuture<model::ProjectRecord>> future_;
    QStringList paths_;
    // Shared with the worker, which may outlive a step of the dialog.
    std::shared_ptr<Progress> progress_;
    std::vector<model::styles::OutlineEntry> outline_;
    std::optional<int> current_section_;
    bool done_ = false;

    StagingList* list_ = nullptr;
    QPushButton* choose_ = nullptr;
    QPushButton* start_ = nullptr;
    QLabel* status_ = nullptr;
    QComboBox* destinations_ = nullptr;
    QComboBox* locations_ = nullptr;
    QComboBox* sides_ = nullptr;
    QTimer timer_;
};

// Runs the merge dialog modally over the window's active manuscript and deletes it afterwards.
void show_merge(shell::MainWindow& window, bool existing = false);

}  // namespace evrelle::word
