// The library's text helpers: plain labels, dates, author names and the beta notes of a message.
#include "library/library_text.h"
#include "library/records_fixture.h"
#include "library/ui/library_label.h"

#include <QLabel>
#include <QLocale>
#include <gtest/gtest.h>

namespace evrelle::library {
namespace {

TEST(LibraryText, LabelIsPlainWrappingText) {
    // Markup and an ampersand go in, and the same text must come out, so a book title cannot
    // format itself. The unique_ptr owns the label, which has no parent to delete it.
    std::unique_ptr<QLabel> made(label(QStringLiteral("<b>bold</b> & more"), QStringLiteral("BookTitle")));
    EXPECT_EQ(made->textFormat(), Qt::PlainText);
    EXPECT_EQ(made->text(), "<b>bold</b> & more");
    EXPECT_TRUE(made->wordWrap());
    EXPECT_EQ(made->minimumWidth(), 0);
    EXPECT_EQ(made->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    EXPECT_EQ(made->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(made->objectName(), "BookTitle");
}

TEST(LibraryText, HumanDates) {
    const QLocale before;
    // A French default locale shows that the English month names do not depend on the user's
    // settings. It is restored at the end, since the default is shared by the whole process.
    QLocale::setDefault(QLocale(QLocale::French));
    const QTimeZone denver("America/Denver");
    const QTimeZone tokyo("Asia/Tokyo");
    struct Case {
        OrderedJson value;
        std::optional<QTimeZone> zone;
        const char* shown;
    };
    // The zone decides the day: 02:00 UTC is 19:00 the evening before in Denver, hence Mar 3, and
    // 20:00 UTC is 05:00 the next morning in Tokyo, hence Mar 5. Unreadable text, numbers and null
    // give an empty string.
    const std::vector<Case> cases{
        {"2026-03-04T12:00:00.250Z", QTimeZone::utc(), "Mar 4, 2026"},
        {"2026-03-04T02:00:00Z", denver, "Mar 3, 2026"},
        {"2026-03-04T20:00:00+00:00", tokyo, "Mar 5, 2026"},
        {"2026-12-09T08:00:00", std::nullopt, "Dec 9, 2026"},  // a bare date-time is local time
        {"yesterday", std::nullopt, ""},
        {12345, std::nullopt, ""},
        {nullptr, denver, ""},
    };
    for (const Case& test : cases) EXPECT_EQ(human_date(test.value, test.zone), test.shown) << test.value.dump();
    QLocale::setDefault(before);
}

TEST(LibraryText, AuthorNames) {
    using testing::book;
    struct Case {
        OrderedJson extra;
        const char* name;
    };
    // `authorName` comes first and is trimmed. Otherwise `author` counts if it is an object with a
    // `name`; other shapes give an empty name.
    const std::vector<Case> cases{
        {{{"authorName", "  Ann Lee "}, {"author", "Other"}}, "Ann Lee"},
        {{{"author", {{"name", "Bo"}}}}, "Bo"},
        {{{"author", {{"pen", "Bo"}}}}, ""},
        {{{"author", 7}}, ""},
        {OrderedJson::object(), ""},
    };
    for (const Case& test : cases)
        EXPECT_EQ(author_name(*book(QStringLiteral("p"), QStringLiteral("B"), author_hub::AuthorProjectStatus::DRAFT, test.extra)),
                  test.name)
            << test.extra.dump();
}

TEST(LibraryText, SplitNoticesTakesTheBetaNotesOut) {
    const QString cloud = QString::fromUtf8(CLOUD_BETA_NOTE);
    const QString local = QString::fromUtf8(LOCAL_BETA_NOTE);
    // The input has the local note first, but the notes come back with the cloud note first,
    // whatever their order in the message.
    EXPECT_EQ(split_notices(QStringLiteral("Main. ") + local + u' ' + cloud), std::make_pair(QStringLiteral("Main."), cloud + u' ' + local));
    EXPECT_EQ(split_notices(QStringLiteral(" Only this ")), std::make_pair(QStringLiteral("Only this"), QString()));
    EXPECT_EQ(split_notices(local), std::make_pair(QString(), local));
}

}  // namespace
}  // namespace evrelle::library
