/*
 * Runs the reader's popup dialogs and checks their texts, their input rules and what they give
 * back. Each dialog is started through on_next_dialog, which hands the open dialog to a callback
 * that inspects and operates it. Results are copied into locals of the test, because the dialog's
 * widgets are not to be used once the call has returned. Several texts are HTML on purpose, to
 * show that they are displayed as written.
 */
#include "common/local_time.h"
#include "reader_integration/ui/popups.h"
#include "reader_ui/screen_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

namespace evrelle::reader::testing {
namespace {

// The texts come in child order, which the exact list comparisons depend on; an unknown name gives
// an empty list.
QStringList label_texts(QDialog& dialog, const char* name) {
    QStringList texts;
    for (QLabel* label : dialog.findChildren<QLabel*>(QString::fromLatin1(name))) texts << label->text();
    return texts;
}

// Gives null when no button has this exact text. Callers use the result unchecked, so a changed
// caption crashes the test instead of failing an expectation.
QPushButton* button_named(QDialog& dialog, const QString& text) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

using PopupTest = ScreenTest;

TEST_F(PopupTest, MessageToneChoosesTheIconAndTextStaysPlain) {
    for (const char* tone : {"info", "warning"}) {
        QString icon, subtitle, title;
        // The starting values are the opposite of what is expected, so the test also fails if the
        // callback never runs.
        Qt::TextFormat format = Qt::AutoText;
        bool selectable = true;
        const auto show = [tone] {
            _evrelle_message(nullptr, QStringLiteral("Delivery unavailable"), QStringLiteral("<img src=\"/etc/hostname\">"), false,
                             QString::fromLatin1(tone));
        };
        on_next_dialog(show, [&](QDialog& dialog) {
            icon = dialog.findChild<QLabel*>(QStringLiteral("popupAccentIcon"))->property("iconName").toString();
            // With value(0) a missing subtitle becomes an empty string and a failed expectation,
            // not an access outside the list.
            subtitle = label_texts(dialog, "popupSubtitle").value(0);
            title = dialog.windowTitle();
            QLabel* message = dialog.findChild<QLabel*>(QStringLiteral("popupMessage"));
            format = message->textFormat();
            selectable = message->textInteractionFlags() & Qt::TextSelectableByMouse;
            EXPECT_EQ(dialog.size(), QSize(560, 330));
            button_named(dialog, QStringLiteral("Close"))->click();
        });
        // The tone is a C string, and a plain == would compare addresses; the string_view makes it
        // compare letters.
        EXPECT_EQ(icon, QString::fromLatin1(std::string_view(tone) == "info" ? "beta-message" : "beta-zap"));
        EXPECT_EQ(subtitle, QStringLiteral("Evrelle Reader"));
        EXPECT_EQ(title, QStringLiteral("Delivery unavailable"));
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_FALSE(selectable);
    }
}

TEST_F(PopupTest, AddReaderNeedsAnAddressAndReturnsTheTextsAsTyped) {
    ReaderInput accepted;
    on_next_dialog([&] { accepted = _evrelle_reader_input(nullptr); }, [](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add Reader — Evrelle"));
        // Both fields share one object name, so they are told apart by order alone: address first,
        // name second.
        const QList<QLineEdit*> fields = dialog.findChildren<QLineEdit*>(QStringLiteral("popupInput"));
        ASSERT_EQ(fields.size(), 2);
        QLineEdit* email = fields[0];
        QLineEdit* name = fields[1];
        EXPECT_TRUE(email->placeholderText().endsWith(u"@example.com"));
        QPushButton* add = button_named(dialog, QStringLiteral("Add Reader"));
        QLabel* hint = dialog.findChild<QLabel*>(QStringLiteral("popupHint"));
        EXPECT_FALSE(add->isEnabled());

        // Blanks alone do not count as an address, so the button stays disabled.
        QTest::keyClicks(email, QStringLiteral("   "));
        EXPECT_FALSE(add->isEnabled());
        QTest::keyClicks(name, QStringLiteral(" Ann "));
        // Return submits from the name field even while the button is disabled, so the dialog has
        // to repeat the address check itself, show the hint and stay open.
        QTest::keyClick(name, Qt::Key_Return);
        EXPECT_EQ(hint->text(), QStringLiteral("Email address is required."));
        EXPECT_TRUE(dialog.isVisible());

        // The three blanks are still in the field and the address is typed after them. The hint
        // has to vanish as soon as the input is acceptable.
        QTest::keyClicks(email, QStringLiteral("ann@example.org "));
        EXPECT_TRUE(hint->text().isEmpty());
        EXPECT_TRUE(add->isEnabled());
        QTest::keyClick(email, Qt::Key_Return);
        EXPECT_FALSE(dialog.isVisible());
    });
    EXPECT_TRUE(accepted.accepted);
    // Blanks are ignored when checking the address but kept in the result, so a caller that needs
    // a trimmed address must trim it.
    EXPECT_EQ(accepted.email, QStringLiteral("   ann@example.org "));
    EXPECT_EQ(accepted.name, QStringLiteral(" Ann "));

    ReaderInput cancelled;
    on_next_dialog([&] { cancelled = _evrelle_reader_input(nullptr); }, [](QDialog& dialog) {
        QTest::keyClicks(dialog.findChildren<QLineEdit*>(QStringLiteral("popupInput"))[0], QStringLiteral("x@example.org"));
        button_named(dialog, QStringLiteral("Cancel"))->click();
    });
    EXPECT_FALSE(cancelled.accepted);
    // A cancelled dialog still returns what was typed; callers have to look at accepted before
    // using the texts.
    EXPECT_EQ(cancelled.email, QStringLiteral("x@example.org"));
}

TEST_F(PopupTest, CommentWindowMarksReadFirstAndShowsTheStoredTexts) {
    const QString snapshot = add_snapshot(QStringLiteral("reader-1"), QStringLiteral("doc-1"));
    OrderedJson comment = add_comment(QStringLiteral("reader-1"), QStringLiteral("doc-1"), snapshot);
    // The reader's own time, not when a sync fetched the comment.
    comment["created_at"] = "2026-03-05T11:00:00.250000+00:00";
    // The two times differ by 40 seconds, and the line labelled "Submitted" is expected to show
    // created_at.
    comment["submitted_at"] = "2026-03-05T11:00:40.000000+00:00";
    comment["reader_name"] = "<img src=\"/etc/hostname\">";
    comment["source_version"] = "v7";
    comment["document_title"] = "Book";
    // The edits above touch this copy and not the stored record, so the window has to take these
    // texts from the row it is given.
    const Json row{{"annotation", to_sorted(comment)}};

    // The value -1 means the callback never ran. Reading the counter inside the dialog is what
    // proves that the refresh came before the window was shown, not after it closed.
    int refreshed_when_shown = -1;
    QStringList meta, boxes;
    on_next_dialog([&] { reader_comment_window(nullptr, *store, row, [this] { refresh(); }); }, [&](QDialog& dialog) {
        refreshed_when_shown = refreshes;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Reader Comment — Evrelle"));
        meta = label_texts(dialog, "popupMeta");
        for (QLabel* label : dialog.findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
        for (QPlainTextEdit* box : dialog.findChildren<QPlainTextEdit*>(QStringLiteral("popupText"))) {
            EXPECT_TRUE(box->isReadOnly());
            boxes << box->toPlainText();
        }
    });

    EXPECT_EQ(refreshed_when_shown, 1);
    for (const Notification& note : store->notifications()) EXPECT_FALSE(note.unread);
    // The expected time goes through local_time_text as well, so the comparison holds in whatever
    // time zone the test runs.
    EXPECT_EQ(meta, (QStringList{QStringLiteral("<img src=\"/etc/hostname\">"), QStringLiteral("Book"),
                                 QStringLiteral("Submitted: ") + local_time_text(QDateTime(QDate(2026, 3, 5), QTime(11, 0), QTimeZone::utc())),
                                 QStringLiteral("Snapshot: ") + snapshot, QStringLiteral("Source version: v7")}));
    EXPECT_EQ(boxes, (QStringList{QStringLiteral("Once"), QStringLiteral("Lovely start")}));
}

}  // namespace
}  // namespace evrelle::reader::testing
