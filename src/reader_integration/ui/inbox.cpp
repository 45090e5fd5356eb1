/*
 * Shows stored reader comments as a filtered list with a detail pane. refresh keeps the
 * notifications of the current owner's documents and, when something differs, derives the rows and
 * goes on to fill_filters and rebuild. rebuild narrows rows_ through scoped_rows, the chosen tab
 * and the sort order into filtered_, whose entries are indices into rows_ and run parallel to the
 * list items; make_current then fills the detail pane. Read marks and resolutions go to the
 * service first, after which the host is asked to refresh. Row widgets are made late, for the
 * visible stretch and the current row.
 */
#include "reader_integration/ui/inbox.h"

#include "common/error.h"
#include "common/text.h"
#include "reader_integration/reader_service.h"
#include "reader_integration/ui/feedback_support.h"
#include "reader_integration/ui/inbox_rows.h"
#include "reader_integration/ui/popups.h"
#include "reader_integration/ui/screen_host.h"
#include "reader_integration/cloud/cloud_delivery.h"
#include "theme/author_theme.h"
#include "theme/icons.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <string>
#include <set>

namespace evrelle::reader {

namespace {

using namespace workspace::author_theme;

const char* const NO_FEEDBACK = "No reader feedback yet\nWhen readers comment on your work, their feedback will appear here.";
const char* const NO_MATCH = "No feedback matches these filters.";

// Fills a filter list again: its "All" entry, then the entries by folded label, keeping the
// entry chosen before.
void fill_filter(QComboBox* box, const QString& all, const std::map<QString, QString>& entries) {
    // The choice must be read before clear(), which drops the entries and their data.
    const QString kept = box->currentData().toString();
    std::vector<std::pair<QString, QString>> sorted(entries.begin(), entries.end());
    // The map hands the entries over in key order, so entries with equal labels stay in that order
    // from one refill to the next.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return code_point_less(casefold(a.second), casefold(b.second));
    });
    // Emptying and refilling the box would emit index changes while it is half filled; the blocker
    // holds them back until the choice is restored.
    const QSignalBlocker hold(box);
    box->clear();
    box->addItem(all, QString());
    for (const auto& [data, label] : sorted) box->addItem(label, data);
    // findData gives -1 when the kept entry is gone, and the max turns that into 0, the "All"
    // entry.
    const int found = kept.isEmpty() ? 0 : box->findData(kept);
    box->setCurrentIndex(std::max(0, found));
}

}  // namespace

// Drops what belonged to the previous owner: message, selection, pending request and filters. It
// rebuilds nothing itself; refresh calls it before it works out the new rows.
void FeedbackInbox::reset_for_owner() {
    status_->clear();
    status_->hide();
    filters_open_ = false;
    view_ = QStringLiteral("list");
    selected_comment_id_.clear();
    asked_ = false;
    reset_filter_controls();
}

// Signals are held back for each control, so the list doesn't follow by itself; clear_filters
// calls rebuild afterwards.
void FeedbackInbox::reset_filter_controls() {
    active_filter_ = QStringLiteral("all");
    for (QComboBox* box : {book_combo_, reader_combo_, source_combo_, sort_combo_}) {
        const QSignalBlocker hold(box);
        box->setCurrentIndex(0);
    }
    const QSignalBlocker hold(search_);
    search_->clear();
}

namespace {

// Whether two stored comments write the same JSON: members in the same order, numbers of the same
// kind. Anything it cannot vouch for counts as different.
bool same_json(const OrderedJson& a, const OrderedJson& b) {
    // The type check comes first because == finds 1 and 1.0 equal, although they are written
    // differently.
    if (a.type() != b.type()) return false;
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        // Both iterators advance together, which the size check above makes possible. Comparing by
        // position also tells {"a":1,"b":2} from {"b":2,"a":1}.
        for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right)
            if (left.key() != right.key() || !same_json(left.value(), right.value())) return false;
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (size_t index = 0; index < a.size(); ++index)
            if (!same_json(a[index], b[index])) return false;
        return true;
    }
    return a == b;
}

}  // namespace

// Works in stages, the cheap ones first: pick the owned notes, look up which are resolved, compare
// with the rows last signed, then compare the written signature. Only when both comparisons find a
// difference are the rows replaced and the view rebuilt. Without an owner the list is empty.
void FeedbackInbox::refresh(const std::vector<Notification>& notifications) {
    const std::optional<QString> owner = host_.current_owner();
    std::vector<const Notification*> owned;
    std::vector<const std::string*> documents;
    if (owner) {
        std::map<std::string, bool, std::less<>> owns;  // read once per document and refresh
        for (const Notification& note : notifications) {
            // The reference points into the caller's notifications, or to the static empty text,
            // so the pointers kept in `documents` last for the whole call.
            const std::string& document = stored_text(note.annotation, "document_id");
            auto known = owns.find(document);
            if (known == owns.end()) known = owns.emplace(document, host_.owns(*owner, to_qstring(document))).first;
            if (!known->second) continue;
            owned.push_back(&note);
            documents.push_back(&document);
        }
    }
    // owner_ has two levels: the outer one is empty before the first refresh, the inner one when
    // nobody is the current owner. A first refresh without an owner therefore counts as a change
    // too.
    if (!owner_ || *owner_ != owner) {
        owner_.emplace(owner);
        reset_for_owner();
    }
    std::map<std::string, IdSet, std::less<>> resolved_ids;
    std::vector<bool> resolved;
    resolved.reserve(owned.size());
    for (size_t index = 0; index < owned.size(); ++index) {
        // The journal is asked once per document: fifty comments on one manuscript cost one
        // lookup.
        auto found = resolved_ids.find(*documents[index]);
        if (found == resolved_ids.end()) {
            IdSet ids;
            try {
                ids = host_.service().store().resolved_comments(to_qstring(*documents[index]));
            } catch (const std::exception&) {
                // A document the journal cannot answer for lists its comments as open.
            }
            // The set is stored after a failure as well, empty, so a document that cannot be read
            // isn't tried again for each of its comments.
            found = resolved_ids.emplace(*documents[index], std::move(ids)).first;
        }
        const IdSet& ids = found->second;
        resolved.push_back(!ids.empty() && ids.count(to_qstring(stored_text(owned[index]->annotation, "comment_id"))) > 0);
    }
    // The rows last signed, compared as stored: equal rows give an equal signature, so the
    // signature is written again only when something differs.
    if (key_ && signed_.size() == owned.size()) {
        bool same = true;
        for (size_t index = 0; same && index < owned.size(); ++index)
            same = signed_[index].unread == owned[index]->unread && signed_[index].resolved == resolved[index] &&
                   same_json(signed_[index].annotation, owned[index]->annotation);
        if (same) return;
    }

    std::vector<Row> rows;
    rows.reserve(owned.size());
    Json signature = Json::array();
    for (size_t index = 0; index < owned.size(); ++index) {
        Row row;
        row.comment = to_sorted(owned[index]->annotation);
        row.unread = owned[index]->unread;
        row.resolved = resolved[index];
        signature.push_back(Json{{"annotation", row.comment}, {"unread", row.unread}, {"resolved", row.resolved}});
        rows.push_back(std::move(row));
    }
    std::string key = signature.dump();
    // The signed rows are renewed even if the key below turns out equal, so that the next refresh
    // can stop at the cheaper comparison.
    signed_.clear();
    for (size_t index = 0; index < owned.size(); ++index)
        signed_.push_back({owned[index]->annotation, owned[index]->unread, resolved[index]});
    // Rows that same_json told apart may still give the same text after conversion; the view then
    // stays as it is.
    if (key_ && *key_ == key) return;
    key_ = std::move(key);
    for (Row& row : rows) {
        row.book_key = _book_key(row.comment);
        row.reader_key = _reader_key(row.comment);
        row.source = feedback_source(row.comment);
        row.issue = _is_issue(row.comment);
        row.time = submitted_time(row.comment);
        // One folded text holds name, title, passage and comment, so a search can match one word
        // in the reader's name and another in the comment.
        row.haystack = casefold(QStringList{_reader_name(row.comment), _book_title(row.comment),
                                            json_text(row.comment, "selected_text"), json_text(row.comment, "comment")}
                                    .join(u' '));
    }
    // From here until rebuild, filtered_ still holds indices into the old rows. fill_filters has
    // to come in between, because rebuild reads the filter boxes, and its blocked signals start no
    // work on those stale indices.
    rows_ = std::move(rows);
    fill_filters();
    rebuild();
}

// Books come from two sources: the owner's hub projects, so that a book without feedback can be
// chosen too, and the comments themselves.
void FeedbackInbox::fill_filters() {
    std::map<QString, QString> books, readers, sources;
    if (owner_ && *owner_) {
        const Json projects = host_.hub_projects();
        for (const Json& project : projects) {
            const QString id = json_text(project, "project_id");
            const Json& extra = json_member(project, "extra", null_json());
            if (id.isEmpty()) continue;
            if (host_.owns(**owner_, id) || json_text(extra, "ownerUserId") == **owner_ || json_text(extra, "authorId") == **owner_)
                books[id] = json_text(project, "title");
        }
    }
    for (const Row& row : rows_) {
        // A project and its comments share a key when the document id is the project id, so the
        // book is listed once, under the title in the comment. When rows disagree on a title or
        // name, the last row decides.
        books[row.book_key] = _book_title(row.comment);
        readers[row.reader_key] = _reader_name(row.comment);
        sources[row.source] = row.source == u"published" ? QStringLiteral("Published / regular reading")
                                                         : QStringLiteral("Beta Reading");
    }
    if (rows_.empty()) sources[QStringLiteral("beta")] = QStringLiteral("Beta Reading");
    fill_filter(book_combo_, QStringLiteral("All Books"), books);
    fill_filter(reader_combo_, QStringLiteral("All Readers"), readers);
    fill_filter(source_combo_, QStringLiteral("All"), sources);
}

// Applies the three filter boxes and the search, but not the tab, because recount needs the rows
// of every tab. The result is in the order of rows_.
std::vector<size_t> FeedbackInbox::scoped_rows() const {
    const QString book = book_combo_->currentData().toString();
    const QString reader = reader_combo_->currentData().toString();
    const QString source = source_combo_->currentData().toString();
    static const QRegularExpression space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const QStringList words = casefold(search_->text()).split(space, Qt::SkipEmptyParts);
    std::vector<size_t> scoped;
    for (size_t index = 0; index < rows_.size(); ++index) {
        const Row& row = rows_[index];
        if (!book.isEmpty() && row.book_key != book) continue;
        if (!reader.isEmpty() && row.reader_key != reader) continue;
        if (!source.isEmpty() && row.source != source) continue;
        // Every word has to occur somewhere in the row, in any order and also inside longer words.
        // An empty search has no words and lets each row through.
        if (std::all_of(words.begin(), words.end(), [&row](const QString& word) { return row.haystack.contains(word); }))
            scoped.push_back(index);
    }
    return scoped;
}

// The figures describe all rows whatever the filters say, while the tab counts cover only the
// scoped ones.
void FeedbackInbox::recount(const std::vector<size_t>& scoped) {
    std::set<QString> readers;
    int unread = 0, issues = 0;
    for (const Row& row : rows_) {
        unread += row.unread;
        issues += row.issue;
        readers.insert(row.reader_key);
    }
    const int values[] = {int(rows_.size()), unread, issues, int(readers.size())};
    static constexpr const char* CAPTIONS[4][2] = {
        {"piece of feedback", "pieces of feedback"}, {"unread", "unread"}, {"issue", "issues"}, {"reader", "readers"}};
    for (int index = 0; index < 4; ++index) {
        figures_[size_t(index)]->setText(QString::number(values[index]));
        figure_captions_[size_t(index)]->setText(QString::fromLatin1(CAPTIONS[index][values[index] == 1 ? 0 : 1]));
    }

    // Comments and issues split the first count between them; resolved overlaps both. Five scoped
    // rows with two issues and one resolved give 5, 3, 2 and 1.
    int counts[4] = {int(scoped.size()), 0, 0, 0};
    for (size_t index : scoped) {
        const Row& row = rows_[index];
        counts[1] += !row.issue;
        counts[2] += row.issue;
        counts[3] += row.resolved;
    }
    for (int index = 0; index < 4; ++index) {
        QPushButton* tab = tabs_[size_t(index)];
        const bool chosen = active_filter_ == QLatin1String(INBOX_TABS[index]);
        tab->setText(QStringLiteral("%1 (%2)").arg(QString::fromLatin1(INBOX_TAB_TITLES[index])).arg(counts[index]));
        tab->setChecked(chosen);
        tab->setIcon(workspace::icon(QString::fromLatin1(INBOX_TAB_ICONS[index]),
                                     chosen ? QStringLiteral("white") : QString::fromLatin1(ACCENT)));
    }
}

void FeedbackInbox::set_filter(const QString& filter) {
    active_filter_ = filter;
    rebuild();
}

// Refills the list from rows_ and picks a current row: the selected comment if it is still listed,
// else the row at the old position. It changes no read state, since it calls make_current with
// by_author false.
void FeedbackInbox::rebuild() {
    const std::vector<size_t> scoped = scoped_rows();
    recount(scoped);
    filtered_.clear();
    for (size_t index : scoped) {
        const Row& row = rows_[index];
        if ((active_filter_ == u"comments" && row.issue) || (active_filter_ == u"issues" && !row.issue) ||
            (active_filter_ == u"resolved" && !row.resolved))
            continue;
        filtered_.push_back(index);
    }
    const QString sort = sort_combo_->currentData().toString();
    const bool oldest = sort == u"oldest";
    // Undated rows count as earlier than any dated one.
    std::stable_sort(filtered_.begin(), filtered_.end(), [&](size_t a, size_t b) {
        const auto& left = rows_[a].time;
        const auto& right = rows_[b].time;
        // Two undated rows compare as equal in both directions, as a sort needs, and keep their
        // order in rows_.
        if (!left || !right) return oldest ? (!left && right) : (left && !right);
        return oldest ? *left < *right : *left > *right;
    });
    // A second stable sort on top of the first leaves each reader's or book's comments newest
    // first. The names are folded once per row beforehand rather than at each comparison.
    if (sort == u"reader" || sort == u"book") {
        std::vector<QString> names(rows_.size());
        for (size_t index : filtered_)
            names[index] = casefold(sort == u"reader" ? _reader_name(rows_[index].comment) : _book_title(rows_[index].comment));
        std::stable_sort(filtered_.begin(), filtered_.end(),
                         [&](size_t a, size_t b) { return code_point_less(names[a], names[b]); });
    }

    // Has to be read before clear(), which leaves the list without a current row.
    const int remembered = std::max(0, list_->currentRow());
    // Clearing the list and setting its current row emit selection changes. The flag is up for
    // that stretch, and the detail pane is filled by the direct make_current call further down.
    rebuilding_ = true;
    list_->clear();
    // The rows' widgets follow as they come into view (`row_widget`): a list of a thousand
    // comments is refilled while the author types a search.
    const QSize size(std::max(280, list_->viewport()->width()), InboxRow::HEIGHT);
    for (size_t position = 0; position < filtered_.size(); ++position) {
        auto* item = new QListWidgetItem;
        item->setSizeHint(size);
        // The id on the item lets mark_read find it again without going through filtered_.
        item->setData(Qt::UserRole, json_text(rows_[filtered_[position]].comment, "comment_id"));
        list_->addItem(item);
    }
    int current = -1;
    if (!filtered_.empty()) {
        for (size_t position = 0; position < filtered_.size(); ++position)
            if (json_text(rows_[filtered_[position]].comment, "comment_id") == selected_comment_id_) current = int(position);
        // When the selected comment is filtered out, the position is kept as far as possible: with
        // row 4 remembered and three rows left, min(4, 2) selects row 2, the last.
        if (current < 0) current = std::min(remembered, int(filtered_.size()) - 1);
        list_->setCurrentRow(current);
    }
    rebuilding_ = false;
    // The sizes are checked once control is back in the event loop, since the viewport can change
    // width when the refilled list gains or loses its scroll bar.
    QTimer::singleShot(0, this, &FeedbackInbox::fit_rows);

    const bool any = !filtered_.empty();
    list_->setVisible(any);
    empty_->setVisible(!any);
    // The button to clear filters makes sense only if there are rows for them to hide.
    clear_->setVisible(!any && !rows_.empty());
    if (any) {
        make_current(current, false);
    } else {
        selected_comment_id_.clear();
        empty_->setText(QString::fromUtf8(rows_.empty() ? NO_FEEDBACK : NO_MATCH));
        clear_detail();
        view_ = QStringLiteral("list");
        apply_narrow_view();
    }
}

// Brings the items to the present viewport width, at least 280, and then makes the rows that came
// into view. Items that already have the size are left alone, which spares the list needless
// layout work.
void FeedbackInbox::fit_rows() {
    const QSize size(std::max(280, list_->viewport()->width()), InboxRow::HEIGHT);
    for (int index = 0; index < list_->count(); ++index)
        if (QListWidgetItem* item = list_->item(index); item->sizeHint() != size) item->setSizeHint(size);
    make_rows_in_view();
}

// Never creates a widget: it gives null for a row not yet made and for an index outside the list.
InboxRow* FeedbackInbox::existing_row(int index) const {
    QListWidgetItem* item = list_->item(index);
    return item ? qobject_cast<InboxRow*>(list_->itemWidget(item)) : nullptr;
}

// Returns the row's widget and makes it on first use. The index caught by the click handler stays
// right because rebuild clears the whole list, widgets included, instead of moving rows about.
InboxRow* FeedbackInbox::row_widget(int index) {
    QListWidgetItem* item = list_->item(index);
    if (!item || index < 0 || index >= int(filtered_.size())) return nullptr;
    if (InboxRow* made = existing_row(index)) return made;
    const Row& row = rows_[filtered_[size_t(index)]];
    auto* widget = new InboxRow(row.comment, row.unread);
    widget->set_selected(index == list_->currentRow());
    connect(widget, &InboxRow::clicked, this, [this, index] {
        // Setting the row that is already current would emit no change, so a click on it goes to
        // make_current directly. That is how an unread comment which rebuild merely restored
        // becomes read.
        if (list_->currentRow() == index) {
            make_current(index, true);
        } else {
            list_->setCurrentRow(index);
        }
    });
    connect(widget, &InboxRow::activated, this, [this] { open_current(); });
    // From here on the list owns the widget and discards it with its item.
    list_->setItemWidget(item, widget);
    return widget;
}

void FeedbackInbox::make_rows_in_view() {
    if (list_->count() == 0) return;
    const QRect area = list_->viewport()->rect();
    const int first = std::max(0, list_->indexAt(area.topLeft()).row());
    int last = list_->indexAt(QPoint(area.left(), area.bottom())).row();
    // Below the last item indexAt finds nothing and gives -1. The last row is then estimated from
    // the area's height, with one to spare for a row cut off at the edge, and limited to the end
    // of the list.
    if (last < 0) last = std::min(list_->count() - 1, first + area.height() / InboxRow::HEIGHT + 1);
    for (int index = first; index <= last; ++index) row_widget(index);
}

bool FeedbackInbox::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == list_->viewport()) QTimer::singleShot(0, this, &FeedbackInbox::fit_rows);
    return QDialog::eventFilter(watched, event);
}

void FeedbackInbox::clear_detail() {
    detail_empty_->show();
    detail_body_->hide();
    // Labels named sectionTitle are fixed headings that show_detail doesn't write again, so they
    // keep their text.
    for (QLabel* label : detail_pane_->findChildren<QLabel*>())
        if (label != detail_empty_ && label->objectName() != u"sectionTitle") label->clear();
    cover_->hide();
}

// Shows one position of filtered_ in the detail pane and updates the markers, counter and step
// buttons. Callers set the list's current row first, because row_widget reads it to decide whether
// a new widget is drawn selected.
void FeedbackInbox::make_current(int index, bool by_author) {
    if (index < 0 || index >= int(filtered_.size())) return;
    const size_t row_index = filtered_[size_t(index)];
    const Row& row = rows_[row_index];
    selected_comment_id_ = json_text(row.comment, "comment_id");
    view_ = QStringLiteral("detail");
    show_detail(row);
    // Only widgets already made need the marker changed; a later one takes its state from the list
    // when row_widget creates it.
    for (int each = 0; each < list_->count(); ++each)
        if (InboxRow* widget = existing_row(each)) widget->set_selected(each == index);
    row_widget(index);
    position_->setText(QStringLiteral("%1 of %2").arg(index + 1).arg(filtered_.size()));
    previous_->setEnabled(index > 0);
    next_->setEnabled(index + 1 < int(filtered_.size()));
    apply_narrow_view();
    // A comment counts as read only once the author looked at it: a rebuild of a hidden inbox,
    // or one that merely restores the current row, marks nothing.
    if (by_author && isVisible() && rows_[row_index].unread) mark_read(row_index);
}

void FeedbackInbox::show_detail(const Row& row) {
    const Json& comment = row.comment;
    detail_empty_->hide();
    detail_body_->show();
    detail_field("detailTitle")->setText(_book_title(comment));
    QLabel* badge = detail_field("detailBadge");
    badge->setText(row.issue ? QStringLiteral("ISSUE") : QStringLiteral("COMMENT"));
    badge->setProperty("issue", row.issue);
    // A style sheet rule that depends on a property isn't applied again when the property changes;
    // unpolish and polish make the style look at the badge afresh.
    badge->style()->unpolish(badge);
    badge->style()->polish(badge);
    detail_field("detailReader")->setText(_reader_name(comment) + QStringLiteral(" · ") +
                                          (row.source == u"beta" ? QStringLiteral("Beta Reader") : QStringLiteral("Reader")));
    AnchorDetails anchor;
    // If the details cannot be worked out from the store, the pane falls back on the chapter and
    // surrounding text the comment itself carries.
    try {
        anchor = anchor_details(host_.service().store(), comment);
    } catch (const std::exception&) {
        anchor = {json_text(comment, "chapter_title"), json_text(comment, "text_before"), json_text(comment, "text_after")};
    }
    QStringList location;
    if (!anchor.chapter.isEmpty()) location << anchor.chapter;
    const Json& place = json_member(comment, "location", null_json());
    // A location that isn't text is shown as its JSON, so the number 12 reads "Location 12".
    if (!place.is_null()) location << QStringLiteral("Location ") + (place.is_string() ? json_text(place) : to_qstring(place.dump()));
    QLabel* location_line = detail_field("detailLocation");
    location_line->setText(location.join(QStringLiteral(" · ")));
    location_line->setVisible(!location.isEmpty());

    const QString selected = json_text(comment, "selected_text");
    detail_field("detailSelected")->setText(selected);
    detail_pane_->findChild<QWidget*>(QStringLiteral("selectedSection"))->setVisible(!selected.isEmpty());
    detail_field("detailContext")->setText(context_html(anchor.before, selected, anchor.after));
    detail_pane_->findChild<QWidget*>(QStringLiteral("contextSection"))
        ->setVisible(!selected.isEmpty() && (!anchor.before.isEmpty() || !anchor.after.isEmpty()));

    const auto [kind, body] = _split_feedback(comment);
    QString shown = body;
    // A comment may consist of its kind line alone. "Typo" leaves an empty body and is shown as
    // "The reader flagged this passage as Possible typo."
    if (shown.isEmpty())
        shown = kind.compare(u"comment", Qt::CaseInsensitive) == 0
                    ? QStringLiteral("No comment text was included.")
                    : QStringLiteral("The reader flagged this passage as ") + kind + QStringLiteral(".");
    detail_field("detailComment")->setText(shown);
    QLabel* submitted = detail_field("detailSubmitted");
    submitted->setText(row.time ? submitted_line(*row.time) : QString());
    submitted->setVisible(row.time.has_value());
    resolution_->setText(row.resolved ? QStringLiteral("✓ Resolved") : QStringLiteral("● Unresolved"));
    resolve_->setText(row.resolved ? QStringLiteral("Mark unresolved") : QStringLiteral("Mark resolved"));

    QImage cover;
    const QString document = json_text(comment, "document_id");
    // The project whose id is the comment's document supplies the cover: the embedded bytes first,
    // the file at cover_path when those are missing or don't decode. Without either, the cover is
    // hidden.
    for (const Json& project : host_.hub_projects()) {
        if (json_text(project, "project_id") != document) continue;
        const QByteArray bytes = QByteArray::fromBase64(json_text(json_member(project, "extra", null_json()), "cover_bytes").toLatin1());
        if (!bytes.isEmpty()) cover.loadFromData(bytes);
        const QString path = json_text(project, "cover_path");
        if (cover.isNull() && !path.isEmpty() && QFile::exists(path)) cover.load(path);
        break;
    }
    cover_->setVisible(!cover.isNull());
    // The picture is fitted into 48 by 70 with its proportions kept: 1200 by 1600 becomes 48 by
    // 64.
    if (!cover.isNull())
        cover_->setPixmap(QPixmap::fromImage(cover.scaled(48, 70, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    scroll_->verticalScrollBar()->setValue(0);
}

// Writes to the store before touching the row, so after a failure the row still shows as unread
// and a message says why. On success the row, its widget and the counts are updated in place,
// without a rebuild.
void FeedbackInbox::mark_read(size_t index) {
    Row& row = rows_[index];
    const QString id = json_text(row.comment, "comment_id");
    try {
        host_.service().store().mark_read(id);
    } catch (const std::exception& failure) {
        show_status(QStringLiteral("Could not update read state: ") + error_text(failure));
        return;
    }
    // signed_ keeps the old unread value, so a refresh that brings the note back as read sees a
    // difference and renews the signature.
    row.unread = false;
    for (int each = 0; each < list_->count(); ++each)
        if (list_->item(each)->data(Qt::UserRole).toString() == id)
            if (InboxRow* widget = existing_row(each)) widget->set_unread(false);
    recount(scoped_rows());
    // The controller hands the rows back at once; that rebuild waits until this selection is done.
    QTimer::singleShot(0, this, [this] {
        host_.refresh();
        host_.refresh_notifications();
    });
}

// Selects a comment from outside. With `asked` set and the inbox visible, a listed comment is
// opened and marked read at once; otherwise the request stays in asked_ for showEvent, and rebuild
// finds the selection through selected_comment_id_.
void FeedbackInbox::select_comment(const QString& comment_id, bool asked) {
    selected_comment_id_ = comment_id;
    asked_ = asked && !comment_id.isEmpty();
    if (asked_ && isVisible()) {
        for (int index = 0; index < int(filtered_.size()); ++index) {
            if (json_text(rows_[filtered_[size_t(index)]].comment, "comment_id") != comment_id) continue;
            asked_ = false;
            // The flag is up while the row changes, as in rebuild; make_current follows directly
            // with by_author true.
            rebuilding_ = true;
            list_->setCurrentRow(index);
            rebuilding_ = false;
            make_current(index, true);
        }
    }
}

void FeedbackInbox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A request made while the inbox was hidden is carried out now, because make_current marks
    // nothing as read before the window is visible. The id is compared since rebuild may have
    // settled on another row when the comment wasn't listed.
    if (asked_) {
        asked_ = false;
        const int index = list_->currentRow();
        if (index >= 0 && json_text(rows_[filtered_[size_t(index)]].comment, "comment_id") == selected_comment_id_)
            make_current(index, true);
    }
    QTimer::singleShot(0, this, &FeedbackInbox::reflow);
}

// A step past either end does nothing; the selection doesn't wrap round.
void FeedbackInbox::move(int step) {
    const int index = list_->currentRow() + step;
    if (index >= 0 && index < list_->count()) list_->setCurrentRow(index);
}

void FeedbackInbox::open_current() {
    const int index = list_->currentRow();
    if (index < 0 || index >= int(filtered_.size())) return;
    // A copy, because a refresh during the call would replace rows_ and leave a reference
    // dangling. The inbox closes only if the host reports that it opened the comment.
    const Json comment = rows_[filtered_[size_t(index)]].comment;
    if (host_.open_comment(comment)) accept();
}

// Turns the resolved state round through the host. An exception doesn't settle the matter: the
// store is asked whether the change was recorded all the same, and only if it wasn't does the
// author get a warning and the method stop.
void FeedbackInbox::toggle_resolved() {
    const int index = list_->currentRow();
    if (index < 0 || index >= int(filtered_.size())) return;
    const Row row = rows_[filtered_[size_t(index)]];
    const bool wanted = !row.resolved;
    const QString id = json_text(row.comment, "comment_id");
    const QString document = json_text(row.comment, "document_id");
    try {
        host_.comment_action(id, wanted ? QStringLiteral("resolve") : QStringLiteral("reopen"));
    } catch (const std::exception& failure) {
        bool committed = false;
        try {
            // Committed means the store agrees with the wish: the id is present after "resolve"
            // (true == true) or absent after "reopen" (false == false).
            committed = (host_.service().store().resolved_comments(document).count(id) > 0) == wanted;
        } catch (const std::exception&) {
            committed = false;
        }
        if (!committed) {
            _evrelle_message(this, QStringLiteral("Feedback status"), error_text(failure), false, QStringLiteral("warning"));
            return;
        }
        show_status(QStringLiteral("Saved on this device. Feedback sync will retry when connected."));
    }
    const Json& replies = json_member(row.comment, "replies", null_json());
    // The review is recorded with the id of the last reply, or null when the comment has none.
    const Json last = replies.is_array() && !replies.empty() ? json_member(replies.back(), "id", null_json()) : Json();
    host_.record_review(document, id, wanted ? QStringLiteral("resolved") : QStringLiteral("open"), last);
    // Without a key both shortcuts in refresh are off, so the next one rebuilds the rows in any
    // case. This has to happen before the host is asked to refresh.
    key_.reset();
    signed_.clear();
    host_.refresh();
}

void FeedbackInbox::clear_filters() {
    reset_filter_controls();
    rebuild();
}

void FeedbackInbox::show_status(const QString& text) {
    status_->setText(text);
    status_->show();
}

}  // namespace evrelle::reader

#include "moc_inbox.cpp"
