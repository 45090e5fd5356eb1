/*
 * Lists a book's matter sections in three tabs and lets the user edit, reorder, exclude, add and
 * preview them. The working list, records, is merged from the saved entries and the sections of
 * the host's book; each list item carries its record as JSON text, from which a drag rebuilds the
 * order. Changes end in commit, which stores records in the host's data, asks for a new live
 * preview and calls refresh to rebuild the lists. refresh replaces records, so pointers into it go
 * stale, and it waits while an editor is open.
 */
#include "format_workspace/ui/matter_manager.h"

#include "common/error.h"
#include "common/ids.h"
#include "format_workspace/ui/format_ui.h"
#include "format_workspace/ui/review_host.h"
#include "publishing/book.h"
#include "publishing/edition_record.h"
#include "publishing/matter.h"
#include "publishing/print/print_layout.h"
#include "shell/prompts.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace evrelle::format_workspace {

namespace {

const QString EXCLUDED_FROM_PRINT =
    QStringLiteral("This section is excluded from print. Include it in print to preview its pages.");

// A flag counts as on unless it is stored as false, so a record without includeInPrint is printed.
bool flag_on(const Json& record, const char* key) {
    const Json& value = json_member(record, key, null_json());
    return !value.is_boolean() || value.get<bool>();
}

// The opposite default of flag_on: only a stored true counts.
bool is_true(const Json& record, const char* key) { return json_member(record, key, null_json()) == Json(true); }

bool is_title_kind(const QString& kind) {
    static const QStringList KINDS = {QStringLiteral("Title Page"), QStringLiteral("Half Title"),
                                      QStringLiteral("TitlePage"),  QStringLiteral("HalfTitle"),
                                      QStringLiteral("Title page"), QStringLiteral("Half-title")};
    return KINDS.contains(kind);
}

QString shown_type(const QString& kind) {
    static const std::pair<const char*, const char*> NAMES[] = {
        {"StandardContent", "Standard content"}, {"FrontMatterSection", "Opening material"},
        {"AboutTheAuthor", "About the Author"},  {"AlsoBy", "Also by the Author"},
        {"HalfTitle", "Half Title"},             {"TitlePage", "Title Page"}};
    for (const auto& [stored, shown] : NAMES)
        if (kind == QLatin1String(stored)) return QLatin1String(shown);
    return kind;
}

// The heading text is tried first; the classification stored with the section is used only if the
// heading matches nothing. A null section gives no suggestion, so matter_label may read the
// section wherever a suggestion exists.
std::optional<QString> suggested_kind(const publishing::Section* section) {
    if (!section) return std::nullopt;
    if (const auto found = publishing::matter::detect(section->heading.text)) return found->kind();
    if (section->suggested_classification) return section->suggested_classification->kind();
    return std::nullopt;
}

QImage grip_icon() {
    QImage image(16, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QStringLiteral("#897562")));
    for (int x : {5, 11})
        for (int y : {6, 12, 18}) painter.drawEllipse(QPointF(x, y), 1.0, 1.0);
    return image;
}

const char* const LIST_STYLE =
    "QListWidget { background: transparent; border: none; }"
    "QListWidget::item { padding: 10px; background: #fffdf9; border: 1px solid #e2d8cb; border-radius: 6px; }"
    "QListWidget::item:selected { background: #fbefe3; border: 1px solid #b9501b; color: black; }";

}  // namespace

// Builds the two lines of a list item. A null section means the manuscript has none for this
// record, and a null rendering means no page number can be given.
QString matter_label(const Json& record, const publishing::Section* section, const Json& setup,
                     const publishing::PrintLayout* rendering) {
    const QString kind = json_text(record, "kind");
    const QString type = shown_type(kind);
    QString heading;
    if (is_title_kind(kind)) heading = publishing::book_title(setup, true);
    else heading = json_text(record, "title");
    if (heading.isEmpty()) heading = type;
    if (heading.isEmpty()) heading = QStringLiteral("Untitled");

    const std::optional<QString> suggested = suggested_kind(section);
    const bool reviewed = is_true(record, "reviewed");
    // An unreviewed StandardContent record with a suggestion reads Possible below a confidence of
    // 0.9 and Detected from 0.9 up. Otherwise a record marked as reviewed or added by hand reads
    // Manual, and the rest read Manuscript.
    QString status;
    if (kind == QLatin1String("StandardContent") && suggested && !reviewed)
        status = (section->detection_confidence < 0.9 ? QStringLiteral("Possible ") : QStringLiteral("Detected ")) + *suggested;
    else if (reviewed || json_text(record, "origin") == QLatin1String("edition"))
        status = QStringLiteral("Manual");
    else
        status = QStringLiteral("Manuscript");

    QString line = type + QStringLiteral(" · ") + status;
    if (suggested && publishing::matter::QUESTION_TYPES.contains(*suggested)) {
        const int questions = publishing::matter::question_count(*section);
        if (questions > 0) line += QStringLiteral(" · ") + QString::number(questions) + QStringLiteral(" questions");
    }
    // Page numbers count from one, so a first page at index 12 reads "Starts on page 13". With no
    // rendering, or no page of this id, start stays -1 and the general wording is used.
    int start = -1;
    if (rendering) {
        const QString id = json_text(record, "id");
        const auto& pages = rendering->pages();
        const auto first =
            std::find_if(pages.begin(), pages.end(), [&](const publishing::PrintPage& page) { return page.chapter_id == id; });
        if (first != pages.end()) start = int(first - pages.begin()) + 1;
    }
    line += start > 0 ? QStringLiteral(" · Starts on page ") + QString::number(start)
                      : QStringLiteral(" · Starts on a new page");
    if (!flag_on(record, "includeInPrint") && !flag_on(record, "includeInEpub") && !flag_on(record, "includeInRead"))
        line += QStringLiteral(" · Excluded");
    if (!section && json_text(record, "origin") != QLatin1String("edition"))
        line += QStringLiteral(" · Source missing — review required");
    return heading + QLatin1Char('\n') + line;
}

// Saved records win: a section whose id is already there adds nothing, and a record whose section
// is gone is kept. Sections not saved yet are appended as manuscript records.
Json merge_matter(const Json& saved, const std::vector<publishing::Section>& sections) {
    Json merged = saved.is_array() ? saved : Json::array();
    QStringList known;
    for (const Json& record : merged) known << json_text(record, "id");
    for (const publishing::Section& section : sections) {
        if (known.contains(section.id)) continue;
        Json record = {{"id", to_std(section.id)},
                       {"sourceBlockId", section.heading.source ? Json(to_std(section.heading.source->block_id)) : Json()},
                       {"title", to_std(section.heading.text)},
                       {"kind", to_std(section.kind)},
                       {"region", to_std(section.region)},
                       {"origin", "manuscript"},
                       {"detectionSource", to_std(section.suggestion_provenance)},
                       {"detectionConfidence", section.detection_confidence}};
        merged.push_back(std::move(record));
    }
    std::vector<Json> front, rest;
    for (Json& record : merged) (json_text(record, "region") == QLatin1String("front") ? front : rest).push_back(record);
    // Front matter is put in rank order, and the stable sort leaves records of equal rank as they
    // were. The other records follow in their earlier order, which keeps what the user dragged.
    std::stable_sort(front.begin(), front.end(), [](const Json& a, const Json& b) {
        return publishing::matter::front_matter_rank(json_text(a, "kind")) <
               publishing::matter::front_matter_rank(json_text(b, "kind"));
    });
    Json ordered = Json::array();
    for (Json& record : front) ordered.push_back(std::move(record));
    for (Json& record : rest) ordered.push_back(std::move(record));
    return ordered;
}

// Lays out one section on its own and runs the generator to its end before returning. Throws if
// there is no book or the record is excluded from print.
std::unique_ptr<publishing::PrintLayout> section_layout(ReviewHost& host, const Json& record) {
    const std::optional<publishing::Book>& book = host.book();
    if (!book) throw Error("Check the manuscript before previewing a section.");
    Json setup = json_member(host.data(), "setup", null_json());
    if (!setup.is_object()) setup = Json::object();
    setup["title"] = to_std(publishing::book_title(setup, true));
    const QString author = json_text(setup, "author").trimmed();
    setup["author"] = to_std(author.isEmpty() ? QStringLiteral("Author") : author);
    Json edition = publishing::new_edition(setup, Json::array(), book->source_revision);
    edition["matterSections"] = Json::array({record});
    if (!flag_on(record, "includeInPrint")) throw Error(EXCLUDED_FROM_PRINT);
    // The copy keeps the book's other data but only the section asked for. If no manuscript
    // section has the id, the copy has none, and the record in matterSections is what the layout
    // has to work from.
    publishing::Book alone = *book;
    const QString id = json_text(record, "id");
    alone.sections.clear();
    alone.issues.clear();
    for (const publishing::Section& section : book->sections)
        if (section.id == id) alone.sections.push_back(section);
    auto layout = std::make_unique<publishing::PrintLayout>(alone, edition, host.resources());
    publishing::Generator<QString> pages = layout->build();
    while (pages.next()) {
    }
    const auto& made = layout->pages();
    // A layout can finish without a page for this id; throwing here lets preview count on finding
    // one.
    if (std::none_of(made.begin(), made.end(), [&](const publishing::PrintPage& page) { return page.chapter_id == id; }))
        throw Error(EXCLUDED_FROM_PRINT);
    return layout;
}

MatterManager::MatterManager(ReviewHost& host, const StepLinks& links, QWidget* parent)
    : QWidget(parent), drag_icon(grip_icon()), host_(host), links_(links) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    tabs = new QTabWidget;
    const std::pair<const char*, const char*> regions[] = {
        {"front", "FRONT MATTER"}, {"body", "BOOK BODY"}, {"back", "BACK MATTER"}};
    for (const auto& [region, title] : regions) {
        auto* list = new QListWidget;
        list->setObjectName(QStringLiteral("MatterList_") + QLatin1String(region));
        list->setMinimumHeight(190);
        list->setWordWrap(true);
        list->setSpacing(3);  // 6 px between items
        list->setFrameShape(QFrame::NoFrame);
        list->setStyleSheet(QLatin1String(LIST_STYLE));
        if (QLatin1String(region) == QLatin1String("front")) {
            // Front matter follows the standard order, so it is never dragged.
            list->setDragDropMode(QAbstractItemView::NoDragDrop);
        } else {
            list->setDragDropMode(QAbstractItemView::InternalMove);
            list->setDefaultDropAction(Qt::MoveAction);
            connect(list->model(), &QAbstractItemModel::rowsMoved, this, [this] { reordered(); });
        }
        connect(list, &QListWidget::itemDoubleClicked, this, [this] { edit(); });
        connect(list, &QListWidget::currentRowChanged, this, [this] { sync_buttons(); });
        lists[QLatin1String(region)] = list;
        tabs->addTab(list, QLatin1String(title));
    }
    connect(tabs, &QTabWidget::currentChanged, this, [this] { sync_buttons(); });
    column->addWidget(tabs);

    auto* grid = new QGridLayout;
    grid->addWidget(button(QStringLiteral("Edit / Set Type…"), [this] { edit(); }, nullptr), 0, 0);
    grid->addWidget(button(QStringLiteral("Preview Section"), [this] { preview(); }, nullptr), 0, 1);
    grid->addWidget(button(QStringLiteral("Exclude from Format…"), [this] { remove(); }, nullptr), 1, 0);
    grid->addWidget(button(QStringLiteral("+ Add New Section"), [this] { add(); }, nullptr), 1, 1);
    remove_entry_button = button(QStringLiteral("Remove format entry"), [this] { remove_entry(); }, nullptr);
    remove_entry_button->setToolTip(
        QStringLiteral("Remove the saved format entry of a section that no longer exists in the manuscript."));
    grid->addWidget(remove_entry_button, 2, 0);
    column->addLayout(grid);
    sync_buttons();
}

// The lists go with this widget, after the window's own state: nothing they say on the way may
// reach it.
MatterManager::~MatterManager() {
    tabs->disconnect(this);
    for (auto& [region, list] : lists) {
        list->disconnect(this);
        // rowsMoved comes from the model, which is an object of its own, so disconnecting the list
        // does not cover it.
        list->model()->disconnect(this);
    }
}

// The pointer leads into the host's book and is good only while that book stays unchanged. It is
// null if there is no book or no section with the id.
const publishing::Section* MatterManager::section_of(const QString& id) const {
    const std::optional<publishing::Book>& book = host_.book();
    if (!book) return nullptr;
    for (const publishing::Section& section : book->sections)
        if (section.id == id) return &section;
    return nullptr;
}

// Rebuilds records and the lists from the host's saved entries and book. Changes in records that
// commit has not stored are lost here, which is why edit_record puts a saved edit back.
void MatterManager::refresh() {
    if (!host_.book()) return;
    if (editing_) {
        refresh_waiting_ = true;
        return;
    }
    // Makes reordered ignore what the lists report while they are emptied and filled.
    loading = true;
    records = merge_matter(json_member(host_.data(), "matterSections", null_json()), host_.book()->sections);
    for (auto& [region, list] : lists) list->clear();
    const Json& setup = json_member(host_.data(), "setup", null_json());
    const publishing::PrintLayout* rendering = counted_pages();
    const QIcon grip(QPixmap::fromImage(drag_icon));
    for (const Json& record : records) {
        const QString region = json_text(record, "region");
        // A region with no list of its own falls to the back matter tab, so its record stays
        // reachable.
        QListWidget* list = lists.count(region) ? lists[region] : lists[QStringLiteral("back")];
        auto* item = new QListWidgetItem(grip, matter_label(record, section_of(json_text(record, "id")), setup, rendering));
        item->setSizeHint(QSize(0, 88));
        // The whole record travels with the item, because reordered rebuilds records from the
        // items.
        item->setData(Qt::UserRole, QString::fromStdString(record.dump()));
        list->addItem(item);
    }
    loading = false;
    sync_buttons();
}

// Gives null when the shown pages are reported out of date, so that labels use the general wording
// instead of an old page number. An unset pages_current counts as current.
const publishing::PrintLayout* MatterManager::counted_pages() const {
    if (pages_current && !pages_current()) return nullptr;
    return links_.rendering ? links_.rendering() : nullptr;
}

// Rewrites only the item texts, so the selection and the order survive, which they would not in a
// full refresh.
void MatterManager::relabel() {
    if (!host_.book()) return;
    const Json& setup = json_member(host_.data(), "setup", null_json());
    const publishing::PrintLayout* rendering = counted_pages();
    for (auto& [region, list] : lists) {
        for (int row = 0; row < list->count(); ++row) {
            QListWidgetItem* item = list->item(row);
            const std::optional<Json> carried = parse_json(item->data(Qt::UserRole).toString().toStdString());
            if (carried) item->setText(matter_label(*carried, section_of(json_text(*carried, "id")), setup, rendering));
        }
    }
}

// Returns a pointer into records. Look the record up again after anything that replaces or extends
// records, such as refresh.
Json* MatterManager::find(const QString& id) {
    for (Json& record : records)
        if (json_text(record, "id") == id) return &record;
    return nullptr;
}

// The item's copy supplies only the id. The pointer returned leads to the entry in records, so a
// change made through it is what commit stores.
Json* MatterManager::selected() {
    auto* list = qobject_cast<QListWidget*>(tabs->currentWidget());
    QListWidgetItem* item = list ? list->currentItem() : nullptr;
    if (!item) return nullptr;
    const std::optional<Json> carried = parse_json(item->data(Qt::UserRole).toString().toStdString());
    return carried ? find(json_text(*carried, "id")) : nullptr;
}

// Removal applies only to a manuscript record whose section is gone. An edition record has no
// manuscript section either, hence the test of its origin.
void MatterManager::sync_buttons() {
    if (!remove_entry_button) return;
    const Json* record = selected();
    remove_entry_button->setEnabled(record && json_text(*record, "origin") != QLatin1String("edition") &&
                                    !section_of(json_text(*record, "id")));
}

// records goes into the host's data first, because refresh merges from there and would otherwise
// bring back the old state.
void MatterManager::commit() {
    host_.data()["matterSections"] = records;
    host_.persist();
    host_.schedule_live_preview();
    refresh();
}

// Reads the records back from the items tab by tab, so the stored order is front, body, back.
// Items move only within their own list, so no region has to change.
void MatterManager::reordered() {
    if (loading) return;
    Json ordered = Json::array();
    for (const char* region : {"front", "body", "back"}) {
        QListWidget* list = lists[QLatin1String(region)];
        for (int row = 0; row < list->count(); ++row) {
            const std::optional<Json> carried = parse_json(list->item(row)->data(Qt::UserRole).toString().toStdString());
            if (carried) ordered.push_back(*carried);
        }
    }
    records = ordered;
    commit();
}

// Returns whether the editor saved. A second editor is refused while one is open, and an exception
// is shown to the user and counts as not saved. Callers pass a copy, since records may be rebuilt
// before this returns.
bool MatterManager::edit_record(Json& record) {
    if (!editor || editing_) return false;
    editing_ = true;
    bool saved = false;
    try {
        saved = editor(record);
    } catch (const std::exception& failure) {
        host_.error(error_text(failure));
    }
    editing_ = false;
    if (refresh_waiting_) {
        refresh_waiting_ = false;
        // The lists follow the check that ended meanwhile; the saved edit goes back in below.
        const Json edited = record;
        refresh();
        // refresh merged from the host's data, which does not hold the edit yet. A record that
        // comes from add is not found here; add appends it itself.
        if (saved)
            if (Json* again = find(json_text(edited, "id"))) *again = edited;
    }
    return saved;
}

// Edits a copy, so a cancelled or failed edit leaves the record as it was. On true the result is
// only in records, and the caller has to commit it before another refresh.
bool MatterManager::edit_by_id(const QString& id) {
    refresh();
    const Json* record = find(id);
    if (!record) return false;
    Json copy = *record;
    if (!edit_record(copy)) return false;
    // The working records may have been rebuilt while the editor was open: find the record again.
    if (Json* again = find(id)) *again = copy;
    else records.push_back(copy);
    return true;
}

// The new record joins records only after the editor has saved it. Its edition origin tells the
// label and the remove button not to expect a manuscript section.
void MatterManager::add(const QString& region) {
    Json record = {{"id", to_std(QStringLiteral("edition:matter:") + uid())},
                   {"origin", "edition"},
                   {"region", to_std(region)},
                   {"kind", region == QLatin1String("front") ? "Custom Front Matter" : "Custom Back Matter"},
                   {"title", ""},
                   {"content", ""}};
    if (!edit_record(record)) return;
    records.push_back(record);
    commit();
}

// The id is read before the editor runs, because edit_by_id refreshes records and the selected
// pointer is stale from then on. Preflight runs after commit, so it follows the stored edit.
void MatterManager::edit() {
    const Json* record = selected();
    if (!record) return;
    if (!edit_by_id(json_text(*record, "id"))) return;
    commit();
    if (links_.rerun_preflight) links_.rerun_preflight();
}

// Only Yes counts as agreement, and No is the default button.
bool MatterManager::asked(const QString& title, const QString& text) {
    shell::Message question{QMessageBox::Question, title, text};
    question.buttons = QMessageBox::Yes | QMessageBox::No;
    question.default_button = QMessageBox::No;
    return host_.prompts().message(host_.widget(), question) == QMessageBox::Yes;
}

// Turns the three outputs off but keeps the record. Deleting it would not exclude a manuscript
// section: merge_matter would add the section again, without flags, and flag_on reads absent flags
// as on.
void MatterManager::remove() {
    Json* record = selected();
    if (!record) return;
    if (!asked(QStringLiteral("Remove from formatted editions?"),
               QStringLiteral("Exclude this section from print, EPUB, and Read? The original manuscript remains "
                              "intact. You can include the section again using Edit.")))
        return;
    for (const char* key : {"includeInPrint", "includeInEpub", "includeInRead"}) (*record)[key] = false;
    commit();
}

// Deleting lasts only because the section is gone; for one that still exists, merge_matter would
// add a record again at the next refresh. The conditions of sync_buttons are therefore checked
// here too.
void MatterManager::remove_entry() {
    const Json* record = selected();
    if (!record || json_text(*record, "origin") == QLatin1String("edition")) return;
    const QString id = json_text(*record, "id");
    if (section_of(id)) return;
    if (!asked(QStringLiteral("Remove format entry?"),
               QStringLiteral("This section no longer exists in the manuscript. Remove its saved format entry? Other "
                              "sections and the manuscript stay as they are.")))
        return;
    Json kept = Json::array();
    for (const Json& each : records)
        if (json_text(each, "id") != id) kept.push_back(each);
    records = kept;
    commit();
}

// Works on a copy of the chosen record and opens the dialog at the section's first page. If the
// layout cannot be made, the user gets a warning and no dialog.
void MatterManager::preview() {
    const Json* chosen = selected();
    if (!chosen) return;
    const Json record = *chosen;
    std::shared_ptr<publishing::PrintLayout> layout;
    try {
        layout = section_layout(host_, record);
    } catch (const std::exception& failure) {
        host_.prompts().message(host_.widget(), {QMessageBox::Warning, QStringLiteral("Section preview needs attention"),
                                                 error_text(failure)});
        return;
    }
    const QString id = json_text(record, "id");
    const auto& pages = layout->pages();
    const int first = int(std::find_if(pages.begin(), pages.end(),
                                       [&](const publishing::PrintPage& page) { return page.chapter_id == id; }) -
                          pages.begin());
    const QString kind = json_text(record, "kind");
    QString title;
    if (kind == QLatin1String("Title Page") || kind == QLatin1String("Half Title"))
        title = publishing::book_title(json_member(host_.data(), "setup", null_json()), true);
    else if (record.contains("title")) title = json_text(record, "title");
    else title = kind;

    QDialog dialog(host_.widget());
    dialog.setWindowTitle(QStringLiteral("Section preview — ") + title);
    dialog.resize(650, 720);
    auto* column = new QVBoxLayout(&dialog);
    auto* scroll = new QScrollArea;
    scroll->setAlignment(Qt::AlignCenter);
    auto* canvas = new PageCanvas;
    // The canvas keeps a plain pointer; layout is declared before the dialog and so outlives it.
    canvas->rendering = layout.get();
    canvas->zoom = 0.75;
    canvas->page = first;
    scroll->setWidget(canvas);
    column->addWidget(scroll, 1);
    auto* row = new QHBoxLayout;
    auto* count = new QLabel;
    count->setTextFormat(Qt::PlainText);
    const int total = int(pages.size());
    const auto show = [canvas, count, total] {
        canvas->refresh();
        count->setText(QStringLiteral("Page ") + QString::number(canvas->page + 1) + QStringLiteral(" of ") +
                       QString::number(total));
    };
    // Both buttons clamp the index to 0 and total - 1, so they stop at either end.
    button(QStringLiteral("Previous"), [canvas, show] {
        canvas->page = std::max(0, canvas->page - 1);
        show();
    }, row);
    button(QStringLiteral("Next"), [canvas, show, total] {
        canvas->page = std::min(total - 1, canvas->page + 1);
        show();
    }, row);
    row->addWidget(count, 1, Qt::AlignCenter);
    button(QStringLiteral("Close"), [&dialog] { dialog.accept(); }, row);
    column->addLayout(row);
    show();
    host_.prompts().run(dialog);
}

}  // namespace evrelle::format_workspace
