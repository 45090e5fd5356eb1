/*
 * Checks the feedback inbox as a widget fed by a store: comments are written to the journal,
 * handed over as notifications, and then filtered, sorted, read and resolved through its controls.
 * The fixture itself is passed to the inbox as its host and counts the refreshes and reviews it is
 * asked for. Comments become read through what the author does while the inbox is visible, so the
 * order of handing rows over, showing and clicking matters. The last tests cover the quoted
 * context around a passage and the layout at different widths.
 */
#include "common/local_time.h"
#include "reader_integration/ui/feedback_support.h"
#include "reader_integration/ui/inbox.h"
#include "reader_integration/ui/inbox_rows.h"
#include "reader_ui/screen_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

namespace evrelle::reader::testing {
namespace {

class InboxTest : public ScreenTest {
protected:
    // A comment from `reader` on the book, submitted at `when` (empty: no usable time).
    OrderedJson comment(const QString& reader_name, const QString& when, const char* text = "Lovely start",
                        const QString& document = QString::fromLatin1(BOOK)) {
        // One id per name, so that two comments by Bob belong to one reader and fall under a
        // single entry of the reader filter.
        if (!reader_ids.contains(reader_name)) reader_ids.insert(reader_name, uid());
        const QString reader = reader_ids.value(reader_name);
        const QString snapshot = add_snapshot(reader, document, QStringLiteral("received"), QStringLiteral("The Sea"));
        OrderedJson made = add_comment(reader, document, snapshot);
        made["reader_name"] = reader_name.toStdString();
        made["document_title"] = "The Sea";
        made["comment"] = text;
        made["created_at"] = when.isEmpty() ? "not a time" : when.toStdString();
        // add_comment has already stored its own payload, and the fields changed above exist only
        // in this copy. The update writes them back under the comment's id, so that the inbox
        // reads them from the journal.
        store->write([&](SQLite::Database& database) {
            SQLite::Statement update(database, "UPDATE comments SET payload = ? WHERE id = ?");
            update.bind(1, journal_json(made));
            update.bind(2, made["comment_id"].get<std::string>());
            update.exec();
        });
        return made;
    }

    static constexpr const char* BOOK = "d0c00000-0000-4000-8000-00000000000a";
    static constexpr const char* OTHER_BOOK = "d0c00000-0000-4000-8000-00000000000b";
    QHash<QString, QString> reader_ids;

    // Plays the controller's part: reads the notifications afresh from the store and hands them to
    // the inbox. Until this is called, the inbox knows nothing of new comments.
    void hand(FeedbackInbox& inbox) { inbox.refresh(store->notifications()); }

    // filtered() holds indexes into rows(), in display order. The names therefore come out as the
    // list shows them, with filters and sorting applied.
    static QStringList listed(const FeedbackInbox& inbox) {
        QStringList names;
        for (size_t index : inbox.filtered()) names << json_text(inbox.rows()[index].comment, "reader_name");
        return names;
    }
};

TEST_F(InboxTest, SignedOutListsNothing) {
    comment(QStringLiteral("Ann"), QStringLiteral("2026-03-05T11:00:00Z"));
    // The comment is in the store, so the empty list comes from the missing sign-in and not from
    // missing data.
    login->signed_in = false;
    FeedbackInbox inbox(*this);
    hand(inbox);
    EXPECT_TRUE(inbox.rows().empty());
    EXPECT_EQ(inbox.empty_label()->text(), QStringLiteral("No reader feedback yet\nWhen readers comment on your work, "
                                                          "their feedback will appear here."));
    // There is no filter to clear here. The button is kept for the case where filters hide rows
    // that exist, as the next test shows.
    EXPECT_TRUE(inbox.clear_button()->isHidden());
    EXPECT_EQ(inbox.windowTitle(), QStringLiteral("Reader Feedback - Evrelle"));
}

TEST_F(InboxTest, FiltersTabsAndClearFilters) {
    comment(QStringLiteral("Ann"), QStringLiteral("2026-03-05T11:00:00Z"), "Possible typo\nteh");
    comment(QStringLiteral("Bob"), QStringLiteral("2026-03-06T11:00:00Z"), "Loved this\nYes");
    comment(QStringLiteral("Cy"), QStringLiteral("2026-03-07T11:00:00Z"), "Who is this?", QString::fromLatin1(OTHER_BOOK));
    // Cy's book is set as foreign, so that comment is missing from the rows and also from the tab
    // counts and figures, which say 2 and not 3.
    foreign << QString::fromLatin1(OTHER_BOOK);
    FeedbackInbox inbox(*this);
    hand(inbox);
    EXPECT_EQ(listed(inbox), (QStringList{QStringLiteral("Bob"), QStringLiteral("Ann")}));
    EXPECT_EQ(inbox.tab(0)->text(), QStringLiteral("All (2)"));
    EXPECT_EQ(inbox.tab(2)->text(), QStringLiteral("Issues (1)"));
    EXPECT_EQ(inbox.figure(0)->text(), QStringLiteral("2"));
    EXPECT_EQ(inbox.figure(3)->text(), QStringLiteral("2"));
    EXPECT_EQ(inbox.figure_caption(3)->text(), QStringLiteral("readers"));
    EXPECT_EQ(inbox.reader_combo()->itemText(0), QStringLiteral("All Readers"));
    // Index 0 is the entry for all readers. Entries carry the reader key as their data, which is
    // the id form because these comments have a reader id.
    EXPECT_EQ(inbox.reader_combo()->findData(QStringLiteral("id:") + reader_ids.value(QStringLiteral("Ann"))), 1);

    inbox.set_filter(QStringLiteral("issues"));
    EXPECT_EQ(listed(inbox), QStringList{QStringLiteral("Ann")});
    // Tab and reader filter apply together: the issues tab leaves only Ann's typo, while Bob's
    // comment is praise, so nothing remains.
    inbox.reader_combo()->setCurrentIndex(inbox.reader_combo()->findData(QStringLiteral("id:") + reader_ids.value(QStringLiteral("Bob"))));
    EXPECT_TRUE(inbox.filtered().empty());
    EXPECT_EQ(inbox.empty_label()->text(), QStringLiteral("No feedback matches these filters."));
    EXPECT_FALSE(inbox.clear_button()->isHidden());
    EXPECT_TRUE(inbox.detail_pane()->findChild<QLabel*>(QStringLiteral("detailEmpty"))->isVisibleTo(inbox.detail_pane()));

    // The filters are kept across a changed refresh, then cleared at once.
    comment(QStringLiteral("Dee"), QStringLiteral("2026-03-08T11:00:00Z"));
    // A new reader makes the inbox rebuild its combo box, where Bob's index could move. The choice
    // is therefore checked by its data and not by its position.
    hand(inbox);
    EXPECT_EQ(inbox.reader_combo()->currentData().toString(), QStringLiteral("id:") + reader_ids.value(QStringLiteral("Bob")));
    inbox.clear_button()->click();
    // One click resets the reader filter and the tab together, and Dee, who arrived while the
    // filters hid her comment, is now listed first as the newest.
    EXPECT_EQ(listed(inbox), (QStringList{QStringLiteral("Dee"), QStringLiteral("Bob"), QStringLiteral("Ann")}));
    EXPECT_EQ(inbox.tab(0)->isChecked(), true);
}

TEST_F(InboxTest, OrderSearchAndUndatedRows) {
    comment(QStringLiteral("Bob"), QStringLiteral("2026-03-05T11:00:00Z"), "The harbour scene");
    comment(QStringLiteral("Ann"), QStringLiteral("2026-03-06T11:00:00Z"), "A harbour, at NIGHT");
    comment(QStringLiteral("Bob"), QString(), "Night falls");
    comment(QStringLiteral("Bob"), QStringLiteral("2026-03-07T11:00:00+02:00"), "Later");
    FeedbackInbox inbox(*this);
    hand(inbox);
    const auto texts = [&] {
        QStringList found;
        for (size_t index : inbox.filtered()) found << json_text(inbox.rows()[index].comment, "comment");
        return found;
    };
    // Sorted by instant and not by text: 11:00 at +02:00 is 09:00 UTC on the 7th, still the
    // newest. The row without a usable time goes last here and, with the order reversed, first
    // under oldest.
    EXPECT_EQ(texts(), (QStringList{"Later", "A harbour, at NIGHT", "The harbour scene", "Night falls"}));
    inbox.sort_combo()->setCurrentIndex(inbox.sort_combo()->findData(QStringLiteral("oldest")));
    EXPECT_EQ(texts(), (QStringList{"Night falls", "The harbour scene", "A harbour, at NIGHT", "Later"}));
    inbox.sort_combo()->setCurrentIndex(inbox.sort_combo()->findData(QStringLiteral("reader")));
    // Readers go by name, and within one reader the newest comes first, so Bob's undated comment
    // ends the list at row 3, which the checks below rely on.
    EXPECT_EQ(texts(), (QStringList{"A harbour, at NIGHT", "Later", "The harbour scene", "Night falls"}));

    // The undated row shows no time in its row nor in the detail.
    inbox.listing()->setCurrentRow(3);
    EXPECT_TRUE(inbox.detail_field("detailSubmitted")->isHidden());
    EXPECT_TRUE(inbox.row_widget(3)->findChild<QLabel*>(QStringLiteral("inboxTime"))->isHidden());

    // The search text is split into words with case and extra spaces ignored, and each word has to
    // occur, in whatever order. "The harbour scene" lacks night and drops out.
    inbox.search()->setText(QStringLiteral("  night   HARBOUR "));
    EXPECT_EQ(texts(), QStringList{"A harbour, at NIGHT"});
    // Words may match in different fields: bob is found in the reader's name and night in the
    // text. Ann's comment also mentions night but fails on bob.
    inbox.search()->setText(QStringLiteral("bob night"));
    EXPECT_EQ(texts(), QStringList{"Night falls"});
}

TEST_F(InboxTest, RowsBecomeReadOnlyWhenTheAuthorMakesThemCurrent) {
    comment(QStringLiteral("Ann"), QStringLiteral("2026-03-05T11:00:00Z"));
    comment(QStringLiteral("Bob"), QStringLiteral("2026-03-06T11:00:00Z"));
    FeedbackInbox inbox(*this);
    // Rebuilt while hidden: the first row is current, nothing is read.
    hand(inbox);
    EXPECT_EQ(inbox.listing()->currentRow(), 0);
    EXPECT_EQ(inbox.figure(1)->text(), QStringLiteral("2"));
    for (const Notification& note : store->notifications()) EXPECT_TRUE(note.unread);

    inbox.show();
    QCoreApplication::processEvents();
    // Showing the inbox and handing over the same rows again must not read the row that was made
    // current automatically. That takes an act of the author.
    hand(inbox);
    EXPECT_EQ(inbox.figure(1)->text(), QStringLiteral("2"));

    InboxRow* second = inbox.row_widget(1);
    // The click goes to the row's widget and has to make its list item current. The mark is
    // written and the figure and the dot change at once, without waiting for the controller.
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_EQ(inbox.figure(1)->text(), QStringLiteral("1"));
    EXPECT_TRUE(second->dot()->isHidden());
    QCoreApplication::processEvents();
    // Read after the event loop has run, so a refresh that was only queued by the click counts
    // too. One click may ask for just one of each.
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(top_bar_refreshes, 1);
    int unread = 0;
    // Adds the flags up as 0 or 1. One of the two is left, so the read mark reached the store and
    // not just the display.
    for (const Notification& note : store->notifications()) unread += note.unread;
    EXPECT_EQ(unread, 1);

    // The controller hands the rows back: rebuilt, the same comment stays current and nothing else is read.
    const QString current = inbox.selected_comment_id();
    // The read state has changed, so the rows are rebuilt. The selection is restored by comment
    // id, and restoring it must not count as the author choosing a row.
    hand(inbox);
    EXPECT_EQ(inbox.selected_comment_id(), current);
    EXPECT_EQ(inbox.listing()->currentRow(), 1);
    EXPECT_EQ(inbox.figure(1)->text(), QStringLiteral("1"));

    // Unchanged rows rebuild nothing and leave the selection alone.
    InboxRow* kept = inbox.row_widget(0);
    hand(inbox);
    // The same pointer proves that the widget was kept and not made again, so handing over
    // unchanged rows costs no rebuild.
    EXPECT_EQ(inbox.row_widget(0), kept);
    EXPECT_EQ(inbox.listing()->currentRow(), 1);

    // Moving back with the button is an act of the author as well, so the first row, current
    // earlier but left unread, is read now.
    inbox.previous_button()->click();
    EXPECT_EQ(inbox.figure(1)->text(), QStringLiteral("0"));
    EXPECT_EQ(inbox.detail_field("detailPosition")->text(), QStringLiteral("1 of 2"));
    EXPECT_FALSE(inbox.previous_button()->isEnabled());
}

TEST_F(InboxTest, RowsInViewHaveTheirWidgetsAfterAScroll) {
    for (int n = 0; n < 30; ++n)
        comment(QStringLiteral("Reader %1").arg(n), QStringLiteral("2026-03-05T11:%1:00Z").arg(n, 2, 10, QLatin1Char('0')));
    FeedbackInbox inbox(*this);
    inbox.resize(1180, 800);
    hand(inbox);
    inbox.show();
    QCoreApplication::processEvents();
    QListWidget& list = *inbox.listing();
    // Probes a point 4 px inside the top and another 4 px above the bottom of the viewport. It is
    // false if there is no item at a point or the item has no widget yet.
    const auto made_in_view = [&list] {
        const QRect area = list.viewport()->rect();
        for (const QPoint& at : {area.topLeft() + QPoint(4, 4), QPoint(4, area.bottom() - 4)}) {
            QListWidgetItem* item = list.itemAt(at);
            if (!item || !list.itemWidget(item)) return false;
        }
        return true;
    };
    EXPECT_TRUE(made_in_view());
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
    // The events are processed before the check, so that widgets for rows scrolled into view may
    // be made after the scroll itself.
    QCoreApplication::processEvents();
    EXPECT_TRUE(made_in_view());
    // A search refills the list: the rows in view get widgets again, drawn as the list shows them.
    inbox.search()->setText(QStringLiteral("reader 2"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(made_in_view());
    // The widget is new after the refill and has to take over the selected look from the list,
    // since no selection change tells it later.
    EXPECT_TRUE(inbox.row_widget(0)->selected());
}

TEST_F(InboxTest, ACommentAskedForIsReadOnceShown) {
    comment(QStringLiteral("Ann"), QStringLiteral("2026-03-05T11:00:00Z"));
    const OrderedJson asked = comment(QStringLiteral("Bob"), QStringLiteral("2026-03-04T11:00:00Z"));
    FeedbackInbox inbox(*this);
    // The wish comes before the rows are there. The inbox has to remember it and use it when
    // hand() brings them, instead of making the first row current.
    inbox.select_comment(to_qstring(asked["comment_id"].get<std::string>()));
    hand(inbox);
    EXPECT_EQ(inbox.listing()->currentRow(), 1);
    // Bob's comment is current but the inbox is still hidden, so both stay unread. Showing it
    // completes the request and reads that one, unlike a row that became current by default.
    EXPECT_EQ(inbox.figure(1)->text(), QStringLiteral("2"));
    inbox.show();
    EXPECT_EQ(inbox.figure(1)->text(), QStringLiteral("1"));
}

TEST_F(InboxTest, MarkupFromReadersShowsAsTyped) {
    const OrderedJson made = comment(QStringLiteral("<img src=\"/etc/hostname\">"), QStringLiteral("2026-03-05T11:00:00Z"),
                                     "<img src=\"/etc/hostname\"> <b>bold</b>");
    FeedbackInbox inbox(*this);
    hand(inbox);
    inbox.listing()->setCurrentRow(0);
    // With AutoText Qt guesses the format from the content, so a reader's tags would be rendered
    // and the image loaded. The context label is left out because it shows markup built by the
    // program, and is checked separately below.
    for (QLabel* label : inbox.findChildren<QLabel*>()) {
        if (label->objectName() == u"detailContext") continue;
        EXPECT_NE(label->textFormat(), Qt::AutoText) << label->objectName().toStdString();
        EXPECT_NE(label->textFormat(), Qt::RichText) << label->objectName().toStdString();
    }
    EXPECT_EQ(inbox.detail_field("detailComment")->text(), QStringLiteral("<img src=\"/etc/hostname\"> <b>bold</b>"));
    EXPECT_TRUE(inbox.detail_field("detailReader")->text().startsWith(u"<img src=\"/etc/hostname\"> · Beta Reader"));
    EXPECT_FALSE(inbox.detail_field("detailContext")->text().contains(u"<img"));
    EXPECT_TRUE(inbox.row_widget(0)->accessibleName().startsWith(u"<img src=\"/etc/hostname\">, The Sea, COMMENT"));
    // A tooltip has no format setting and Qt guesses for it, so the name must be escaped there,
    // while labels and accessible names carry it as typed.
    EXPECT_TRUE(inbox.row_widget(0)->findChild<QLabel*>(QStringLiteral("inboxReader"))->toolTip().contains(u"&lt;img"));
    // One comment of one reader reads in the singular.
    EXPECT_EQ(inbox.figure_caption(0)->text(), QStringLiteral("piece of feedback"));
    EXPECT_EQ(inbox.figure_caption(3)->text(), QStringLiteral("reader"));
    (void)made;
}

TEST_F(InboxTest, DetailRulesAndResolving) {
    OrderedJson made = comment(QStringLiteral("Ann"), QStringLiteral("2026-03-05T09:05:00Z"), "Needs work");
    FeedbackInbox inbox(*this);
    hand(inbox);
    inbox.listing()->setCurrentRow(0);
    // The text holds nothing but the kind line, so the body is empty. The detail then builds a
    // sentence from the kind instead of showing a blank.
    EXPECT_EQ(inbox.detail_field("detailComment")->text(), QStringLiteral("The reader flagged this passage as Needs work."));
    EXPECT_EQ(inbox.detail_field("detailBadge")->text(), QStringLiteral("ISSUE"));
    // The expected value is converted to local time as well, so the test holds in whatever time
    // zone it runs.
    const QDateTime local = QDateTime::fromString(QStringLiteral("2026-03-05T09:05:00Z"), Qt::ISODate).toLocalTime();
    EXPECT_EQ(inbox.detail_field("detailSubmitted")->text(), submitted_line(local));
    // Times read as on the bell and the final review, in the author's locale.
    EXPECT_EQ(submitted_line(local), QStringLiteral("Submitted ") + local_time_text(local));
    EXPECT_EQ(row_time(local), (std::pair{local_clock_text(local), local_date_text(local)}));
    EXPECT_EQ(inbox.detail_field("detailResolution")->text(), QStringLiteral("● Unresolved"));

    // The action fails and the journal holds no resolve: a warning, and nothing else.
    action_failure = [] { throw Error("Network down"); };
    QString warning;
    // The first callable triggers the dialog and the second looks at it, which lets the test get
    // past a warning that would otherwise wait for a user.
    on_next_dialog([&] { inbox.toggle_resolved(); }, [&](QDialog& dialog) { warning = dialog.windowTitle(); });
    EXPECT_EQ(warning, QStringLiteral("Feedback status"));
    EXPECT_TRUE(reviews.empty());

    // Committed but not sent: saved on this device, and the review is written.
    store->queue_comment_action(action_on(made, "resolve"));
    // The action still throws, as action_failure is unchanged. The difference is that the journal
    // now holds the resolve, so the inbox reports it as saved here instead of warning.
    inbox.toggle_resolved();
    EXPECT_EQ(inbox.status_line()->text(), QStringLiteral("Saved on this device. Feedback sync will retry when connected."));
    ASSERT_EQ(reviews.size(), 1u);
    EXPECT_EQ(reviews[0]["status"], "resolved");
    // Resolving carries no reply text, and the review has to say so with null.
    EXPECT_TRUE(reviews[0]["reply"].is_null());
    hand(inbox);
    // The state turns over once the rows are handed in again, and the button then offers the
    // opposite step.
    EXPECT_EQ(inbox.detail_field("detailResolution")->text(), QStringLiteral("✓ Resolved"));
    EXPECT_EQ(inbox.resolve_button()->text(), QStringLiteral("Mark unresolved"));
}

TEST_F(InboxTest, ContextComesFromTheSnapshotLineAndBoundedAt240) {
    Snapshot snapshot;
    snapshot.snapshot_id = uid();
    snapshot.document_id = QStringLiteral("doc-1");
    snapshot.author_id = store->author_id();
    snapshot.reader_id = QStringLiteral("r-1");
    snapshot.document_title = QStringLiteral("The Sea");
    snapshot.push_type = QStringLiteral("whole");
    snapshot.created_at = QString::fromLatin1(STAMP);
    // The passage starts at offset 311: 11 characters for the first line with its break, then 300
    // letters. Both sides are longer than 240 within their line, so the limit cuts them before a
    // line break does.
    const QString before = QStringLiteral("First line\n") + QString(300, u'b');
    const QString after = QString(300, u'a') + QStringLiteral("\nlast");
    snapshot.content = before + QStringLiteral("PASSAGE") + after;
    snapshot.source_version = uid();
    // The chapter is the last titled marker at or before the passage. Three markers lie before
    // 311, but c3 has no title and is passed over, and c4 at 900 comes later, which leaves Two.
    snapshot.chapter_markers = OrderedJson::array({OrderedJson{{"id", "c1"}, {"title", "One"}, {"offset", 0}},
                                                   OrderedJson{{"id", "c2"}, {"title", "Two"}, {"offset", 5}},
                                                   OrderedJson{{"id", "c3"}, {"title", ""}, {"offset", 6}},
                                                   OrderedJson{{"id", "c4"}, {"title", "Late"}, {"offset", 900}}});
    commit_snapshot(*store, snapshot, QStringLiteral("received"));

    Json comment{{"snapshot_id", snapshot.snapshot_id.toStdString()}, {"document_id", "doc-1"}, {"reader_id", "r-1"},
                 {"selected_text", "PASSAGE"}, {"start_offset", before.size()}, {"end_offset", before.size() + 7},
                 {"text_before", "own before"}, {"text_after", "own after"}};
    AnchorDetails details = anchor_details(*store, comment);
    EXPECT_EQ(details.before, QString(240, u'b'));
    EXPECT_EQ(details.after, QString(240, u'a'));
    EXPECT_EQ(details.chapter, QStringLiteral("Two"));

    struct Case {
        const char* key;
        Json value;
    };
    // Each case breaks one condition: the text at the offsets differs, the snapshot belongs to
    // another reader, the end lies past the content, or the start is no number. The snapshot's
    // context is then not used and the comment's own text_before and text_after stand in.
    const Case mismatches[] = {{"selected_text", "OTHER"}, {"reader_id", "r-2"}, {"end_offset", 99999}, {"start_offset", "x"}};
    for (const Case& row : mismatches) {
        Json changed = comment;
        changed[row.key] = row.value;
        details = anchor_details(*store, changed);
        EXPECT_EQ(details.before, QStringLiteral("own before")) << row.key;
        EXPECT_EQ(details.after, QStringLiteral("own after")) << row.key;
    }
    // The context and the passage are escaped before the highlight is put around the passage, so
    // the span is the sole markup. An empty part after it adds nothing.
    EXPECT_EQ(context_html(QStringLiteral("<a>"), QStringLiteral("&"), QString()),
              QStringLiteral("&lt;a&gt;<span style=\"background-color:#f6ceb0; font-weight:600;\">&amp;</span>"));
}

TEST_F(InboxTest, ReflowsAtTheWidthSteps) {
    comment(QStringLiteral("Ann"), QStringLiteral("2026-03-05T11:00:00Z"));
    FeedbackInbox inbox(*this);
    hand(inbox);
    inbox.setMinimumSize(0, 0);  // as the hub hosts it, beside its sidebar
    inbox.show();
    struct Case {
        int width;
        int columns;
        bool narrow;
        int summary_columns;
    };
    // The widths sit on both sides of the steps at 980 and 720. Going from 719 back up to 1180
    // checks that the layout also unfolds again, and 460 then crosses both steps in one resize.
    for (const Case& row : {Case{980, 5, false, 4}, Case{979, 3, true, 4}, Case{720, 3, true, 4}, Case{719, 2, true, 2},
                            Case{1180, 5, false, 4}, Case{460, 2, true, 2}}) {
        inbox.resize(row.width, 700);
        QCoreApplication::processEvents();
        EXPECT_EQ(inbox.filter_columns(), row.columns) << row.width;
        EXPECT_EQ(inbox.summary_columns(), row.summary_columns) << row.width;
        if (row.summary_columns == 2) {
            // Beside the hub's sidebar in a 700 px window the inbox has about 460 px.
            EXPECT_LE(inbox.figure_caption(0)->parentWidget()->parentWidget()->minimumSizeHint().width(), 460);
        }
        // Every figure's caption and every tab shows its whole text.
        for (int index = 0; index < 4; ++index) {
            // A width below the size hint would cut the text off, so this fails as soon as a
            // column gets too small for its caption.
            EXPECT_GE(inbox.figure_caption(index)->width(), inbox.figure_caption(index)->sizeHint().width()) << row.width;
            EXPECT_GE(inbox.tab(index)->width(), inbox.tab(index)->sizeHint().width()) << row.width;
        }
        EXPECT_EQ(inbox.narrow(), row.narrow) << row.width;
        EXPECT_EQ(inbox.filters_button()->isVisible(), row.narrow) << row.width;
        EXPECT_EQ(inbox.splitter()->orientation(), row.narrow ? Qt::Vertical : Qt::Horizontal) << row.width;
    }
    inbox.resize(800, 700);
    QCoreApplication::processEvents();
    // At 800 px the inbox is narrow, so the filters and the feedback take turns: opening the
    // filters hides the splitter, and the same button, now called Done, closes them.
    inbox.filters_button()->click();
    EXPECT_EQ(inbox.filters_button()->text(), QStringLiteral("Done"));
    EXPECT_TRUE(inbox.filter_grid_holder()->isVisible());
    EXPECT_FALSE(inbox.splitter()->isVisible());
    inbox.filters_button()->click();
    EXPECT_FALSE(inbox.filter_grid_holder()->isVisible());
}

}  // namespace
}  // namespace evrelle::reader::testing
