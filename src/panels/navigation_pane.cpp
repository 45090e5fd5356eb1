/*
 * Builds the heading tree from the editor's document and moves the caret to the heading the author
 * picks. Changes arrive through session_changed, which compares a key of the document with the one
 * last built: a difference starts the delay timer and then rebuild, while an equal key, as after a
 * caret move, only marks the heading at the caret. rebuild fills the tree and headings_ together,
 * as headings_ points at the tree's items. A hidden pane ignores changes, so showing it forces a
 * fresh build.
 */
#include "panels/navigation_pane.h"

#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/mapping/document_format.h"
#include "model/mapping/style_document.h"
#include "model/record/style_registry.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/side_panels.h"
#include "theme/plain_text.h"
#include "theme/style_tokens.h"

#include <QCheckBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

namespace evrelle::panels {

namespace {

constexpr int POSITION_ROLE = Qt::UserRole;
constexpr int LEVEL_ROLE = Qt::UserRole + 1;
// The heading sits this far below the top of the view after a jump.
constexpr int JUMP_OFFSET = 70;

}  // namespace

NavigationPane::NavigationPane(shell::MainWindow& window) : window_(window) {
    setObjectName(QStringLiteral("navigationPane"));
    setAccessibleName(QStringLiteral("Document navigation pane"));
    // A plain QWidget subclass paints a style sheet's background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(workspace::NAVIGATION_PANE_STYLE);
    setMinimumWidth(MIN_WIDTH);
    setMaximumWidth(MAX_WIDTH);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("navigationHeader"));
    auto* header_layout = new QVBoxLayout(header);
    header_layout->setContentsMargins(14, 9, 12, 8);
    auto* title = new QLabel(QStringLiteral("Navigation"));
    title->setObjectName(QStringLiteral("navigationTitle"));
    header_layout->addWidget(title);
    layout->addWidget(header);

    merge_toggle_ = new QCheckBox(QStringLiteral("Show Merge Points"));
    connect(merge_toggle_, &QCheckBox::toggled, this,
            shell::guarded(QStringLiteral("Navigation"), this, &NavigationPane::toggle_merge_points));
    layout->addWidget(merge_toggle_);

    tree_ = new QTreeWidget;
    tree_->setObjectName(QStringLiteral("navigationTree"));
    tree_->setAccessibleName(QStringLiteral("Document headings"));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setIndentation(16);
    tree_->setUniformRowHeights(true);
    tree_->setTextElideMode(Qt::ElideRight);
    tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree_->header()->setStretchLastSection(true);
    const auto go = [this](QTreeWidgetItem* item) { shell::run_guarded(QStringLiteral("Navigation"), [&] { jump(item); }); };
    connect(tree_, &QTreeWidget::itemClicked, this, shell::guarded(QStringLiteral("Navigation"), go));
    connect(tree_, &QTreeWidget::itemActivated, this, shell::guarded(QStringLiteral("Navigation"), go));
    layout->addWidget(tree_, 1);

    empty_ = new QLabel(QStringLiteral("Apply Heading 1, Heading 2, or Heading 3 to text to build a document outline."));
    empty_->setObjectName(QStringLiteral("navigationEmpty"));
    empty_->setWordWrap(true);
    empty_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    empty_->setContentsMargins(14, 14, 14, 12);
    empty_->hide();
    layout->addWidget(empty_, 1);

    rebuild_timer_.setSingleShot(true);
    rebuild_timer_.setInterval(REBUILD_DELAY_MS);
    connect(&rebuild_timer_, &QTimer::timeout, this,
            shell::guarded(QStringLiteral("Navigation"), [this] { rebuild(); }));
    hide();
}

int NavigationPane::preferred_width() const { return window_.view().navigation_width(); }

// Reads the value as text, so strings and numbers take one path: "300.9" is cut to 300, 1000
// becomes 420, and infinity or text that is no number gives 250. The clamp comes before the cast
// because converting a double outside int's range is undefined.
void NavigationPane::set_preferred_width(const QVariant& width) {
    bool number = false;
    const double value = width.toString().trimmed().toDouble(&number);
    const int whole = number && std::isfinite(value) ? int(std::clamp(std::trunc(value), double(MIN_WIDTH), double(MAX_WIDTH)))
                                                     : DEFAULT_WIDTH;
    window_.view().set_navigation_width(std::clamp(whole, MIN_WIDTH, MAX_WIDTH));
}

void NavigationPane::remember_width() {
    // A narrower width is skipped, since set_preferred_width would raise it to 180 and overwrite
    // the width kept so far.
    if (width() >= MIN_WIDTH) set_preferred_width(width());
}

void NavigationPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    schedule_rebuild(true);
}

void NavigationPane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    rebuild_timer_.stop();
}

void NavigationPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (isVisible()) remember_width();
}

// Moving the caret alters no part of the key, while an edit raises the document's revision. The
// registry's revision is included so that a change there alone also calls for a rebuild.
std::optional<NavigationPane::DocumentKey> NavigationPane::current_key() const {
    const QTextDocument* document = window_.editor() ? window_.editor()->core().document() : nullptr;
    if (!document) return std::nullopt;
    return DocumentKey{document, document->revision(), document->blockCount(),
                       model::styles::registry_revision(*document)};
}

void NavigationPane::session_changed() {
    if (!isVisible()) return;
    // During the delay a click on another manuscript's heading would apply its position to the new
    // document. headings_ goes with the tree because clear() deletes the items it points to.
    if (json_text(window_.project().manifest, "projectId") != outlined_project_ && tree_->topLevelItemCount() > 0) {
        const QSignalBlocker blocker(tree_);
        tree_->clear();
        headings_.clear();
    }
    // A caret move while a rebuild is still due finds the old key too, so it restarts the wait
    // instead of marking a heading in an outdated tree.
    if (current_key() != document_key_)
        schedule_rebuild();
    else
        sync_current_heading();
}

void NavigationPane::schedule_rebuild(bool force) {
    if (!isVisible()) return;
    if (force) document_key_.reset();
    rebuild_timer_.start();
}

void NavigationPane::rebuild() {
    rebuild_timer_.stop();
    if (!isVisible()) return;
    editor::PagedEditor& editor = *window_.editor();
    const Json& settings = editor.core().project().settings;
    const bool merge_points = json_member(settings, "showMergePoints", null_json()) == Json(true);
    {
        // A changed check state would otherwise emit toggled, and toggle_merge_points would write
        // the setting, report a change and call rebuild from within itself.
        const QSignalBlocker blocker(merge_toggle_);
        merge_toggle_->setChecked(merge_points);
    }
    const std::vector<model::styles::OutlineEntry> entries =
        model::styles::outline_entries(*editor.core().document(), settings, merge_points);

    {
        const QSignalBlocker blocker(tree_);
        tree_->clear();
        headings_.clear();
        std::map<int, QTreeWidgetItem*> last_of_level;
        for (const model::styles::OutlineEntry& entry : entries) {
            const int level = std::max(1, entry.level);
            QTreeWidgetItem* parent = nullptr;
            // Finds the nearest open heading above this level: a level 3 straight after a level 1
            // tries 2, finds none and goes under the 1. With none open the row stands at the top.
            for (int above = level - 1; above >= 1 && !parent; --above) {
                if (const auto found = last_of_level.find(above); found != last_of_level.end()) parent = found->second;
            }
            auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
            item->setText(0, entry.text);
            item->setToolTip(0, workspace::plain_tooltip(entry.text + u'\n' + entry.style));
            item->setData(0, POSITION_ROLE, entry.position);
            item->setData(0, LEVEL_ROLE, level);
            // A merge point can be jumped to, but stays out of last_of_level and headings_: no
            // heading nests under it and the caret never marks it as current.
            if (entry.merge) {
                item->setForeground(0, QColor(0x77, 0x77, 0x77));
                QFont font = item->font(0);
                font.setItalic(true);
                item->setFont(0, font);
                continue;
            }
            // A new heading closes those at its level and deeper. For levels 1, 2, 1, 3 the second
            // 1 drops the 2, so the 3 goes under the second 1.
            last_of_level.erase(last_of_level.lower_bound(level), last_of_level.end());
            last_of_level[level] = item;
            headings_.emplace_back(entry.position, item);
        }
        tree_->expandAll();
    }
    const bool any = tree_->topLevelItemCount() > 0;
    tree_->setVisible(any);
    empty_->setVisible(!any);
    document_key_ = current_key();
    outlined_project_ = json_text(window_.project().manifest, "projectId");
    sync_current_heading();
}

// Needs headings_ in ascending position. With headings at 10, 120 and 300, a caret at 120 or 299
// marks the one at 120, and a caret at 5 leaves none marked.
void NavigationPane::sync_current_heading() {
    if (!isVisible() || headings_.empty()) return;
    const int caret = window_.editor()->core().cursor().position();
    // The last heading that begins at or before the caret.
    const auto after = std::upper_bound(headings_.begin(), headings_.end(), caret,
                                        [](int position, const auto& heading) { return position < heading.first; });
    QTreeWidgetItem* current = after == headings_.begin() ? nullptr : std::prev(after)->second;
    const QSignalBlocker blocker(tree_);
    tree_->setCurrentItem(current);
    if (current) tree_->scrollToItem(current);
}

// The setting is not part of the document key, so session_changed cannot tell that it changed.
// That is why rebuild is called here, after the setting is stored, and runs without the delay.
void NavigationPane::toggle_merge_points(bool checked) {
    shell::DocumentSession& session = *window_.active_session();
    session.editor()->core().project().settings["showMergePoints"] = checked;
    session.on_change();
    rebuild();
}

void NavigationPane::jump(QTreeWidgetItem* item) {
    if (!item) return;
    const QVariant stored = item->data(0, POSITION_ROLE);
    if (!stored.isValid()) return;
    editor::PagedEditor& editor = *window_.editor();
    // The outline lags behind typing, so a stored position may lie past the end. The last place
    // for a cursor is characterCount() - 1: with a count of 200, a stored 500 becomes 199.
    const int last = std::max(0, editor.core().document()->characterCount() - 1);
    QTextCursor caret(editor.core().document());
    caret.setPosition(std::clamp(stored.toInt(), 0, last));
    editor.core().set_cursor(caret);
    editor.core().cursor_updated();
    QScrollBar* bar = editor.verticalScrollBar();
    // Read after the caret has moved. A caret top of 400 gives an offset of 330, so a bar at 1000
    // goes to 1330, or to its maximum if that is less.
    const long offset = std::lround(editor.caret_rect().top() - JUMP_OFFSET);
    bar->setValue(int(std::clamp<long>(bar->value() + offset, bar->minimum(), bar->maximum())));
    editor.viewport()->update();
    editor.setFocus();
}

}  // namespace evrelle::panels

#include "moc_navigation_pane.cpp"
