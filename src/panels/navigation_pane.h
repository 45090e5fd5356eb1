#pragma once

#include "common/json.h"

#include <QString>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class QTextDocument;

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::panels {

// The outline of the active manuscript at the left of the workspace: a tree of its headings
// through which the author jumps, with the heading above the caret kept current. Hidden, it
// builds nothing; shown, it follows the window's active editor.
class NavigationPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int DEFAULT_WIDTH = 250;
    static constexpr int MIN_WIDTH = 180;
    static constexpr int MAX_WIDTH = 420;
    static constexpr int REBUILD_DELAY_MS = 300;

    explicit NavigationPane(shell::MainWindow& window);

    // The width the pane gets when shown; kept by the window for its view preferences.
    int preferred_width() const;
    // Any value: a whole number clamped to 180..420, else the default.
    void set_preferred_width(const QVariant& width);
    // Keeps the current width when it is at least the minimum.
    void remember_width();

    // Called after any change the active session reports.
    void session_changed();
    // Rebuilds 300 ms after the last call; `force` forgets the built state first.
    void schedule_rebuild(bool force = false);
    void rebuild();
    void sync_current_heading();
    void toggle_merge_points(bool checked);
    void jump(QTreeWidgetItem* item);

    QTreeWidget* tree() const { return tree_; }
    QLabel* empty_hint() const { return empty_; }
    QCheckBox* merge_toggle() const { return merge_toggle_; }
    QTimer& rebuild_timer() { return rebuild_timer_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The document, its revision and paragraph count, and its style registry's revision.
    using DocumentKey = std::tuple<const QTextDocument*, int, int, unsigned long long>;
    std::optional<DocumentKey> current_key() const;

    shell::MainWindow& window_;
    std::optional<DocumentKey> document_key_;
    // The manuscript the outline shows; another one clears it at once, before its own is built.
    QString outlined_project_;
    std::vector<std::pair<int, QTreeWidgetItem*>> headings_;
    QCheckBox* merge_toggle_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QLabel* empty_ = nullptr;
    QTimer rebuild_timer_;
};

}  // namespace evrelle::panels
