/*
 * Builds a modal dialog in which the user stages files, orders them and has them merged on the
 * session's storage worker. Paths from the chooser or a drop go through add_paths into the list,
 * and renumber then brings the rows and buttons in line with it. merge copies the staged paths
 * into a worker task and starts the timer; collect polls the task, shows its progress and takes
 * its record. In existing mode collect inserts that record into the open document at once;
 * otherwise it keeps the record until a second press of the start button installs it. The worker
 * and the dialog share only the progress pair, which has its own lock.
 */
#include "word/ui/merge_dialog.h"

#include "common/error.h"
#include "common/fonts/fonts.h"
#include "common/text.h"
#include "common/workers.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/mapping/document.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "theme/author_theme.h"
#include "theme/plain_text.h"
#include "word/merge_assembly.h"
#include "word/ui/merge_session.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>
#include <mutex>

namespace evrelle::word {

namespace {

// The full path lives in the item's data, because renumber empties the item's text. Staging,
// duplicate checks and menus all read the path from this role.
constexpr int PATH_ROLE = Qt::UserRole;

const char* const DROP_AREA_STYLE =
    "QPushButton { border: 2px dashed #cbb9a5; border-radius: 12px; background: #fffdfa; color: #6d5b49; "
    "padding: 16px; }"
    "QPushButton:hover { border-color: #b9501b; background: #f8f3ee; }"
    "QPushButton:focus { border-color: #b9501b; }"
    "QPushButton:disabled { color: #b3a597; background: #f4efe9; }";

// Three short lines: the row can be dragged.
QPixmap drag_handle() {
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(QStringLiteral("#8b7864")));
    // The lines run from x 1 to 12 in a pixmap 14 wide, so one clear column stays on each side.
    for (int y : {3, 7, 11}) painter.drawLine(1, y, 12, y);
    return pixmap;
}

// Two spellings of one file compare equal here, since the canonical path resolves links and ".."
// parts. It is empty for a file that does not exist, and the absolute path then stands in, so that
// two missing files do not count as the same one.
QString same_file(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// Greys out one entry of a combo box, which works only while the box has a standard item model, as
// it does by default. This stops the user from picking the entry but not setCurrentIndex, so
// insertion_position still has to handle a section that is not there.
void set_entry_enabled(QComboBox& box, int row, bool enabled) {
    if (auto* model = qobject_cast<QStandardItemModel*>(box.model()))
        if (QStandardItem* item = model->item(row)) item->setEnabled(enabled);
}

}  // namespace

// The pair the worker reports; read whole under the lock, so the poll never sees half of it.
struct MergeImportDialog::Progress {
    // Guards both fields below; the worker writes them while the dialog's timer reads them.
    std::mutex lock;
    int index = 0;
    QString name;

    void set(int at, const QString& file) {
        const std::lock_guard<std::mutex> hold(lock);
        index = at;
        name = file;
    }
    // Returns a copy made under the lock, so the caller can format the text without holding up the
    // worker.
    std::pair<int, QString> get() {
        const std::lock_guard<std::mutex> hold(lock);
        return {index, name};
    }
};

StagingList::StagingList(MergeImportDialog& owner) : owner_(owner) {
    // InternalMove makes the base class ignore drags that come from outside the list. File drags
    // therefore have to be picked out by their URLs in the three handlers below before the base
    // class sees them.
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void StagingList::keyPressEvent(QKeyEvent* event) {
    // Only the bare key removes a row. With a modifier held, or with no current row, the key goes
    // on to the list's normal handling.
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && event->modifiers() == Qt::NoModifier &&
        currentItem()) {
        shell::run_guarded(QStringLiteral("Bulk Import & Merge"), [this] { owner_.remove(); });
        return;
    }
    QListWidget::keyPressEvent(event);
}

void StagingList::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QListWidget::dragEnterEvent(event);
}

// Accepting the enter event is not enough: the base class would refuse the file drag again on the
// next move, and no drop would follow.
void StagingList::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QListWidget::dragMoveEvent(event);
}

void StagingList::dropEvent(QDropEvent* event) {
    if (event->mimeData()->hasUrls())
        owner_.drop_files(event);
    else
        QListWidget::dropEvent(event);
}

// The session is chosen once, when the dialog opens, so a later change of the window's active
// session does not redirect the merge. The mode is fixed for the dialog's life as well, and it
// decides both where the result goes and what the start button does afterwards.
MergeImportDialog::MergeImportDialog(shell::MainWindow& window, bool existing)
    : QDialog(&window), window_(window), session_(window.active_session()), existing_(existing),
      progress_(std::make_shared<Progress>()) {
    const QString title = existing ? QStringLiteral("Add Files to Current Manuscript") : QStringLiteral("Bulk Import & Merge");
    setFont(QFont(fonts::interface_font_family(), 10));
    setWindowTitle(title);
    resize(720, 620);
    setAcceptDrops(true);

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("popupTitle"));
    heading->setTextFormat(Qt::PlainText);
    layout->addWidget(heading);
    auto* intro = new QLabel(QStringLiteral("Combine multiple manuscript files into one Evrelle document. Your original "
                                            "files will not be changed."));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    if (existing && session_) {
        auto* current = new QLabel(QStringLiteral("Current manuscript: ") + session_->title());
        current->setTextFormat(Qt::PlainText);
        layout->addWidget(current);
    }

    auto* drop = new QPushButton(QStringLiteral("Drop manuscript files here\nor click to choose files"));
    drop->setAutoDefault(false);
    drop->setDefault(false);
    drop->setCursor(Qt::PointingHandCursor);
    drop->setAccessibleName(QStringLiteral("Choose manuscript files"));
    drop->setMinimumHeight(70);
    drop->setStyleSheet(QString::fromLatin1(DROP_AREA_STYLE));
    connect(drop, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Bulk Import & Merge"), this, &MergeImportDialog::choose));
    layout->addWidget(drop);

    list_ = new StagingList(*this);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // A menu request over empty space, or one from the keyboard, may hit no row, so the current
    // row is used instead. The menu opens at the centre of the row it acts on, which shows the
    // user which file is meant.
    connect(list_, &QWidget::customContextMenuRequested, this,
            shell::guarded(QStringLiteral("Bulk Import & Merge"), [this](const QPoint& at) {
                QListWidgetItem* item = list_->itemAt(at);
                if (!item) item = list_->currentItem();
                if (!item) return;
                QMenu menu(this);
                fill_row_menu(menu, item);
                menu.exec(list_->viewport()->mapToGlobal(list_->visualItemRect(item).center()));
            }));
    // A drag inside the list reorders the model without passing through the dialog's own methods.
    // This signal is what refreshes the row numbers afterwards.
    connect(list_->model(), &QAbstractItemModel::rowsMoved, this,
            shell::guarded(QStringLiteral("Bulk Import & Merge"), this, &MergeImportDialog::renumber));
    layout->addWidget(list_, 1);
    layout->addWidget(new QLabel(QStringLiteral("Files will be merged from top to bottom.")));

    auto* buttons = new QHBoxLayout;
    choose_ = new QPushButton(QStringLiteral("Choose Files"));
    connect(choose_, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Bulk Import & Merge"), this, &MergeImportDialog::choose));
    auto* up = new QPushButton(QStringLiteral("Move Up"));
    connect(up, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Bulk Import & Merge"), [this] { move(-1); }));
    auto* down = new QPushButton(QStringLiteral("Move Down"));
    connect(down, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Bulk Import & Merge"), [this] { move(1); }));
    auto* remove_button = new QPushButton(QStringLiteral("Remove"));
    connect(remove_button, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Bulk Import & Merge"), this, &MergeImportDialog::remove));
    auto* clear_button = new QPushButton(QStringLiteral("Clear All"));
    connect(clear_button, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Bulk Import & Merge"), this, &MergeImportDialog::clear));
    // Push buttons in a dialog react to Enter by default. Turning that off here, on the drop area
    // and on the row buttons leaves the start button as the one Enter can press.
    for (QPushButton* button : {choose_, up, down, remove_button, clear_button}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);

    layout->addWidget(build_destinations());

    status_ = new QLabel;
    status_->setWordWrap(true);
    status_->setTextFormat(Qt::PlainText);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(status_);

    start_ = new QPushButton(existing ? QStringLiteral("Add Files to Manuscript") : QStringLiteral("Merge into New Document"));
    start_->setObjectName(QStringLiteral("popupPrimary"));
    // Stays disabled until renumber finds at least one row.
    start_->setEnabled(false);
    connect(start_, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Bulk Import & Merge"), this, &MergeImportDialog::merge));
    layout->addWidget(start_, 0, Qt::AlignRight);

    // The interval is set here, but the timer runs only from merge until collect sees the task
    // finished.
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this,
            shell::guarded(QStringLiteral("Bulk Import & Merge"), this, &MergeImportDialog::collect));

    workspace::author_theme::apply_workflow_theme(this);
    const QString family = fonts::interface_font_family();
    // Appended to the sheet the theme has just set, so this must come after apply_workflow_theme.
    // The single arg call fills both %1 places with the family name.
    setStyleSheet(styleSheet() + QStringLiteral("\n* { font-family: \"%1\"; font-weight: 400; }\n"
                                                "QLabel#popupTitle { font-family: \"%1\"; font-weight: 700; }")
                                     .arg(family));
}

MergeImportDialog::~MergeImportDialog() {
    // The worker holds only the progress pair; its record is dropped with the future.
    timer_.stop();
}

QWidget* MergeImportDialog::build_destinations() {
    auto* area = new QWidget;
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    destinations_ = new QComboBox;
    destinations_->addItems({QStringLiteral("Beginning of manuscript"), QStringLiteral("End of manuscript"),
                             QStringLiteral("Before current section"), QStringLiteral("After current section"),
                             QStringLiteral("Choose a location…")});
    destinations_->setCurrentIndex(END);
    locations_ = new QComboBox;
    sides_ = new QComboBox;
    sides_->addItems({QStringLiteral("Insert before"), QStringLiteral("Insert after")});
    row->addWidget(destinations_);
    row->addWidget(locations_, 1);
    row->addWidget(sides_);

    // The outline and its positions are a snapshot from the moment the dialog opens, and collect
    // uses them much later. The document's text must not change in between, or the positions point
    // to the wrong places.
    if (session_ && existing_) {
        const editor::PagedEditor& editor = *session_->editor();
        outline_ = sections(editor);
        const int caret = session_->editor()->core().cursor().position();
        for (size_t i = 0; i < outline_.size(); ++i) {
            const model::styles::OutlineEntry& entry = outline_[i];
            // The last entry that starts at or before the caret wins. With entries at 0, 50 and
            // 120 and the caret at 130, that is index 2. A caret ahead of the first entry leaves
            // the value empty, and both section destinations are then disabled.
            if (entry.position <= caret) current_section_ = int(i);
            // Two spaces of indent for each level below the first, so level 3 gets four. Entries
            // are added in outline order, and insertion_position relies on a row here having the
            // same index in outline_.
            locations_->addItem(QString(2 * std::max(0, entry.level - 1), QLatin1Char(' ')) + entry.text, entry.position);
        }
    }
    set_entry_enabled(*destinations_, BEFORE_SECTION, current_section_.has_value());
    set_entry_enabled(*destinations_, AFTER_SECTION, current_section_.has_value());
    set_entry_enabled(*destinations_, LOCATION, !outline_.empty());
    connect(destinations_, &QComboBox::currentIndexChanged, this,
            shell::guarded(QStringLiteral("Bulk Import & Merge"), this, &MergeImportDialog::destination_changed));
    area->setVisible(existing_);
    // The END choice was made before the signal was connected, so the location boxes are hidden by
    // this direct call.
    destination_changed();
    return area;
}

void MergeImportDialog::destination_changed() {
    const bool location = existing_ && destinations_->currentIndex() == LOCATION;
    locations_->setVisible(location);
    sides_->setVisible(location);
}

void MergeImportDialog::choose() {
    add_paths(window_.prompts().open_file_names(this, QStringLiteral("Choose manuscript files"),
                                                QStringLiteral("Word documents (*.docx)")));
}

QStringList MergeImportDialog::staged() const {
    QStringList paths;
    // Row order is merge order: whatever the list shows from top to bottom is what the worker
    // receives.
    for (int row = 0; row < list_->count(); ++row) paths << list_->item(row)->data(PATH_ROLE).toString();
    return paths;
}

void MergeImportDialog::add_paths(const QStringList& paths) {
    for (const QString& path : paths) {
        const QString file = same_file(path);
        bool listed = false;
        // The list is read again for each path, so a file that appears twice within one batch is
        // noticed too. The comparison uses resolved paths, while the row keeps the path as it was
        // given.
        for (const QString& staged_path : staged()) listed = listed || same_file(staged_path) == file;
        if (listed) {
            const QString name = QFileInfo(path).fileName();
            const QMessageBox::StandardButton answer = window_.prompts().message(
                this, {QMessageBox::Question, QStringLiteral("Duplicate file"),
                       name + QStringLiteral(" is already in the merge list. Add it again anyway?"), {}, {},
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No});
            // Declining skips this one file and goes on with the rest. Accepting stages the file a
            // second time, and it is then merged twice.
            if (answer != QMessageBox::Yes) continue;
        }
        auto* item = new QListWidgetItem(list_);
        item->setData(PATH_ROLE, path);
        item->setToolTip(path);
    }
    renumber();
}

QWidget* MergeImportDialog::row_widget(QListWidgetItem* item) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 3, 6, 3);
    auto* handle = new QLabel;
    handle->setPixmap(drag_handle());
    handle->setToolTip(QStringLiteral("Drag to reorder"));
    // Mouse presses on the handle and the label pass through them, so the list can still select or
    // drag the row. The remove button keeps its own clicks.
    handle->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(handle);
    auto* label = new QLabel;
    // renumber finds the label by this name when it rewrites the row's text.
    label->setObjectName(QStringLiteral("stagedFilename"));
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(label, 1);
    auto* remove_button = new QPushButton(QStringLiteral("×"));
    remove_button->setFixedWidth(30);
    // The theme's button padding would leave no room for the glyph in 30 px.
    remove_button->setStyleSheet(QStringLiteral("QPushButton { padding: 0px; }"));
    remove_button->setAutoDefault(false);
    remove_button->setAccessibleName(QStringLiteral("Remove ") + QFileInfo(item->data(PATH_ROLE).toString()).fileName());
    connect(remove_button, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Bulk Import & Merge"), [this, item] { remove_item(item); }));
    layout->addWidget(remove_button);
    return row;
}

void MergeImportDialog::fill_row_menu(QMenu& menu, QListWidgetItem* item) {
    const QString name = QFileInfo(item->data(PATH_ROLE).toString()).fileName();
    menu.addAction(QStringLiteral("Remove ") + name, this,
                   shell::guarded(QStringLiteral("Bulk Import & Merge"), [this, item] { remove_item(item); }));
}

// Has to run after every change to the rows, as it alone keeps the numbers, the row widgets and
// the start button in step with the list. Widgets that already exist are reused, and only rows
// without one get a new widget.
void MergeImportDialog::renumber() {
    start_->setEnabled(list_->count() > 0);
    choose_->setText(list_->count() > 0 ? QStringLiteral("Add More Files") : QStringLiteral("Choose Files"));
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        const QFileInfo info(item->data(PATH_ROLE).toString());
        // Gives, for example, "1   A.docx   DOCX". Name and suffix are filled in by one call, so a
        // "%3" inside a file name is not taken for a placeholder.
        const QString text = QStringLiteral("%1   %2   %3").arg(row + 1).arg(info.fileName(), info.suffix().toUpper());
        // The row widget shows the text, so the item's own text is emptied to keep it from being
        // painted as well. Assistive technology reads the accessible role instead.
        item->setText({});
        item->setData(Qt::AccessibleTextRole, text);
        // The row's "×" is not reachable through the list: say how to do what it does.
        item->setData(Qt::AccessibleDescriptionRole,
                      QStringLiteral("Delete key or context menu: Remove ") + info.fileName());
        QWidget* widget = list_->itemWidget(item);
        if (!widget) {
            widget = row_widget(item);
            list_->setItemWidget(item, widget);
            // Sized once the dialog's theme reaches the row, which it does only inside the list.
            widget->ensurePolished();
            item->setSizeHint(widget->sizeHint());
        }
        if (auto* label = widget->findChild<QLabel*>(QStringLiteral("stagedFilename"))) label->setText(text);
    }
}

void MergeImportDialog::move(int delta) {
    const int row = list_->currentRow();
    const int target = row + delta;
    // The test on row matters by itself: with no current row it is -1, and moving down would give
    // target 0, which looks valid. At either end of the list the move does nothing.
    if (row < 0 || target < 0 || target >= list_->count()) return;
    // A row's widget does not travel with a taken item: it is made again by renumber.
    QListWidgetItem* item = list_->takeItem(row);
    list_->insertItem(target, item);
    list_->setCurrentItem(item);
    renumber();
}

void MergeImportDialog::remove_item(QListWidgetItem* item) {
    const int row = list_->row(item);
    if (row < 0) return;
    // takeItem hands ownership to the caller, so the item has to be deleted here.
    delete list_->takeItem(row);
    renumber();
}

void MergeImportDialog::remove() {
    if (QListWidgetItem* item = list_->currentItem()) remove_item(item);
}

void MergeImportDialog::clear() {
    list_->clear();
    renumber();
}

// Reaches all push buttons in the dialog, including the drop area, the row buttons and the start
// button. A caller that wants the start button in another state must set it after this call.
void MergeImportDialog::set_controls_enabled(bool enabled) {
    for (QPushButton* button : findChildren<QPushButton*>()) button->setEnabled(enabled);
    list_->setEnabled(enabled);
    destinations_->setEnabled(enabled);
    locations_->setEnabled(enabled);
    sides_->setEnabled(enabled);
}

// The start button leads here twice in new-document mode: the first press submits the assembly,
// and the next one installs the finished record. The waiting record is therefore checked before
// anything else.
void MergeImportDialog::merge() {
    if (!session_) return;
    if (result_project_ && !existing_) {
        // When the user backs out, the merged record is kept and the button can be pressed again.
        if (!window_.confirm_changes()) return;
        // Handed over, not copied.
        model::ProjectRecord merged = std::move(*result_project_);
        result_project_.reset();
        session_->install_unsaved(std::move(merged));
        QDialog::accept();
        return;
    }
    if (list_->count() == 0 || session_->read_only() || merging()) return;
    // collect counts against this copy, which holds exactly the files the task was given.
    paths_ = staged();
    // Clears the pair left by an earlier failed run, which the first poll would otherwise show.
    progress_->set(0, {});
    // The task captures copies and the shared progress pair, not the dialog, so it can finish even
    // after the dialog is gone.
    future_ = session_->io().submit([paths = paths_, progress = progress_, existing = existing_] {
        model::ProjectRecord book =
            assemble(paths, [progress](int index, const QString& name) { progress->set(index, name); });
        if (existing) return book;
        // A new book is kept as the editor will save it, as a single import is: opened, it is read
        // for the capture in steps instead of captured whole at the first save or version.
        model::ProjectRecord saved = model::saved_form(book);
        // The notes on the merge are carried over to the saved form, where collect looks for them.
        // They can be moved, as the assembled book is dropped right after.
        for (const char* key : {MERGE_WARNINGS, MERGE_OUTCOMES})
            if (book.settings.contains(key)) saved.settings[key] = std::move(book.settings[key]);
        return saved;
    });
    set_controls_enabled(false);
    timer_.start();
}

void MergeImportDialog::report(int index, const QString& name) { progress_->set(index, name); }

// The end of a section includes its deeper subsections, so the search is for the next entry of the
// same or a higher rank. With levels 1, 2, 2, 1 at 0, 50, 120, 300, entry 0 ends at 300 and entry
// 1 at 120. The last section runs to the end of the document.
int MergeImportDialog::after(size_t entry) const {
    for (size_t next = entry + 1; next < outline_.size(); ++next)
        if (outline_[next].level <= outline_[entry].level) return outline_[next].position;
    return session_->editor()->core().document()->characterCount() - 1;
}

int MergeImportDialog::insertion_position() const {
    // The character count includes the final paragraph mark, so the last valid cursor position is
    // one less: an empty document counts 1 and gives 0. Every case without a usable section falls
    // back to this position.
    const int end = session_->editor()->core().document()->characterCount() - 1;
    switch (destinations_->currentIndex()) {
    case BEGINNING: return 0;
    case BEFORE_SECTION:
        if (current_section_) return outline_[size_t(*current_section_)].position;
        return end;
    case AFTER_SECTION:
        if (current_section_) return after(size_t(*current_section_));
        return end;
    case LOCATION: {
        const int chosen = locations_->currentIndex();
        if (chosen < 0 || size_t(chosen) >= outline_.size()) return end;
        return sides_->currentIndex() == 0 ? outline_[size_t(chosen)].position : after(size_t(chosen));
    }
    default: return end;
    }
}

void MergeImportDialog::collect() {
    if (!future_) return;
    const auto [index, name] = progress_->get();
    // The file name is filled in last, so a percent sign in it cannot be mistaken for a later
    // placeholder.
    status_->setText(QStringLiteral("Creating your Evrelle document…\n%1 of %2 imported\nImporting %3…")
                         .arg(index)
                         .arg(paths_.size())
                         .arg(name));
    if (!future_->isFinished()) return;
    timer_.stop();
    QFuture<model::ProjectRecord> finished = *future_;
    // Cleared before the result is read, so merging() is false again on every way out. Otherwise a
    // failed task would leave a dialog that cannot be closed.
    future_.reset();
    // Waiting on the finished task returns at once, but it rethrows what the task threw, so it
    // belongs inside the try.
    try {
        // The book is taken from the finished task, not copied out of it.
        finished.waitForFinished();
        model::ProjectRecord book = finished.takeResult();
        const QStringList outcomes = take_outcomes(book);
        QStringList lines;
        // This refers into the record's own settings, so the texts are gathered before the record
        // is moved away below.
        const Json& warnings = json_member(book.settings, MERGE_WARNINGS, null_json());
        if (warnings.is_array())
            for (const Json& warning : warnings) lines << json_text(warning);
        if (existing_) {
            // The position is worked out only now, yet it matches the choice made at the start,
            // because the destination boxes were disabled while the task ran.
            insert_project(*session_, book, insertion_position());
            // The files' record, a whole book perhaps, is freed on the storage worker: freeing it
            // here held the window.
            if (!session_->io().closed())
                session_->io().submit([gone = std::make_shared<model::ProjectRecord>(std::move(book))]() mutable {
                    gone.reset();
                });
            // Cuts the button's link to merge, so that pressing "Done" closes the dialog and
            // cannot insert the files a second time.
            start_->disconnect(this);
            start_->setText(QStringLiteral("Done"));
            connect(start_, &QPushButton::clicked, this, &QDialog::accept);
            done_ = true;
        } else {
            result_project_ = std::move(book);
            start_->setText(QStringLiteral("Open Merged Document"));
        }
        QString text = counted(paths_.size(), "file", "files") + QStringLiteral(" merged successfully.");
        for (const QString& outcome : outcomes) text += QLatin1Char('\n') + outcome;
        if (!lines.isEmpty()) text += QStringLiteral("\nSome Word features were simplified. Hover here for details.");
        status_->setText(text);
        workspace::set_plain_tooltip(status_, lines.join(QLatin1Char('\n')));
    } catch (const std::exception& error) {
        // After a failure no result is held and the staged list is intact, so the controls enabled
        // below let the user change the list and try again.
        status_->setText(error_text(error));
    }
    set_controls_enabled(true);
    list_->setEnabled(!result_project_);
    // After a success the start button is the only one left to press. It is enabled last, because
    // the call before it disables that button too.
    if (result_project_ || done_) {
        set_controls_enabled(false);
        start_->setEnabled(true);
    }
}

void MergeImportDialog::reject() {
    // Escape and the window's close button both arrive here, so the dialog stays open for as long
    // as a task is pending.
    if (merging()) return;
    // Closing after a new-document merge discards the assembled book.
    result_project_.reset();
    QDialog::reject();
}

void MergeImportDialog::accept_files(QDragEnterEvent* event) {
    if (!merging() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MergeImportDialog::drop_files(QDropEvent* event) {
    if (merging()) return;
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    event->acceptProposedAction();
    add_paths(paths);
}

void MergeImportDialog::dragEnterEvent(QDragEnterEvent* event) { accept_files(event); }

void MergeImportDialog::dropEvent(QDropEvent* event) { drop_files(event); }

void show_merge(shell::MainWindow& window, bool existing) {
    if (!window.active_session()) return;
    // The window is the dialog's parent and would otherwise keep it until the window itself
    // closed. The unique_ptr deletes it as soon as the modal run returns.
    auto dialog = std::make_unique<MergeImportDialog>(window, existing);
    window.prompts().run(*dialog);
}

}  // namespace evrelle::word

#include "moc_merge_dialog.cpp"
