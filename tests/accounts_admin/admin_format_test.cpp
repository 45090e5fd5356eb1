// How the administrators' page writes service data, and the request ids of repeated changes.
#include "accounts/admin/admin_format.h"

#include <QLocale>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace evrelle::accounts::admin {
namespace {

// Each row sets a field against one that ranks lower, so the table fixes the order: trimmed
// displayName, then authorName, then first and last name, then the part of the e-mail before the
// @. A blank displayName counts as missing, and "@example.com" has nothing before the @, so it
// ends at "Unnamed account".
TEST(AdminFormat, NamesInitialsAndWords) {
    struct NameCase {
        Json account;
        const char* name;
    };
    const NameCase names[] = {
        {Json{{"displayName", "  "}, {"firstName", "Ann"}}, "Ann"},
        {Json{{"displayName", " Mary Lee "}, {"authorName", "M. L."}}, "Mary Lee"},
        {Json{{"authorName", "Pen Name"}, {"firstName", "Ann"}}, "Pen Name"},
        {Json{{"firstName", " Ann "}, {"lastName", " Bell "}}, "Ann Bell"},
        {Json{{"lastName", "Bell"}}, "Bell"},
        {Json{{"email", "j.doe@example.com"}}, "j.doe"},
        {Json{{"email", "@example.com"}}, "Unnamed account"},
        {Json::object(), "Unnamed account"},
    };
    for (const NameCase& item : names) EXPECT_EQ(account_name(item.account), QString::fromUtf8(item.name)) << item.account.dump();

    // The dot splits words, and the result stops at two letters. Blank text gives an empty string.
    EXPECT_EQ(initials(QStringLiteral("mary.ann_lee")), QStringLiteral("MA"));
    EXPECT_EQ(initials(QStringLiteral("ann")), QStringLiteral("A"));
    EXPECT_EQ(initials(QStringLiteral("  ")), QString());

    // "note", "roles" and "status" have phrases of their own. Other keys have their underscores
    // turned into spaces and their words capitalised, and an empty key stays empty.
    const std::pair<const char*, const char*> words[] = {
        {"note", "Internal Note Added"}, {"roles", "Roles Updated"}, {"status", "Account Status Updated"},
        {"active", "Active"}, {"selected", "Selected"}, {"password_reset_sent", "Password Reset Sent"}, {"", ""},
    };
    for (const auto& [key, text] : words) EXPECT_EQ(readable(QString::fromLatin1(key)), QString::fromLatin1(text)) << key;

    // USER is left out, the given order is kept, and an unlisted spelling such as "editor" is
    // still shown, capitalised. With USER alone nothing remains.
    EXPECT_EQ(roles_text(Json::array({"USER", "READER", "AUTHOR", "ADMIN", "STAFF", "editor"})),
              QStringLiteral("Reader · Author · Admin · Staff · Editor"));
    EXPECT_EQ(roles_text(Json::array({"USER"})), QString());
}

TEST(AdminFormat, DatesInLocalTimeWithEnglishMonthsWhateverTheLocale) {
    const QLocale before;
    // In German the month would not read "Mar", so formatting through the default locale would
    // fail here.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // A text without offset is local time already.
    EXPECT_EQ(display_date(QStringLiteral("2025-03-05T14:07:00")), QStringLiteral("Mar 05, 2025 02:07 PM"));
    // Seconds are cut, not rounded: 02:07:59 stays 02:07.
    EXPECT_EQ(display_date(QStringLiteral("2025-03-05T02:07:59.123456")), QStringLiteral("Mar 05, 2025 02:07 AM"));
    // One instant written three ways reads the same.
    const QString utc = display_date(QStringLiteral("2025-03-05T14:07:00Z"));
    // 16:07 at +02:00 is 14:07 UTC, and the extra microsecond is below what the format shows.
    EXPECT_EQ(display_date(QStringLiteral("2025-03-05T16:07:00.000001+02:00")), utc);
    EXPECT_EQ(display_date(QStringLiteral("2025-03-05T14:07:00+00:00")), utc);
    // The hour depends on the time zone of the machine, so only the shape of the text is checked.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z][a-z]{2} \\d\\d, \\d{4} \\d\\d:\\d\\d [AP]M$")).match(utc).hasMatch()) << utc.toStdString();
    EXPECT_EQ(display_date(QString()), QStringLiteral("Not available"));
    // Text that cannot be read as a date with a time comes back unchanged, including month 13 and
    // a date alone.
    for (const char* text : {"yesterday", "2025-13-05T10:00:00Z", "2025-03-05"}) {
        EXPECT_EQ(display_date(QString::fromLatin1(text)), QString::fromLatin1(text));
    }
    // The default locale is shared by the whole process. EXPECT checks do not leave the function,
    // so this line runs even after one fails; an ASSERT above it could leave German set for later
    // tests.
    QLocale::setDefault(before);
}

TEST(AdminFormat, ActivityDetailsReadRolesFromTheirJsonTexts) {
    // The first entry holds no change and the second holds the one expected, so reading the first
    // would fail. Roles are a JSON array inside a string and need a parse of their own.
    const auto roles_event = [](Json previous, Json next) {
        return Json{{"action", "roles"}, {"note", "ignored"},
                    {"details", Json::array({Json{{"previous", Json{{"roles", "[\"USER\"]"}}}, {"next", Json{{"roles", "[\"USER\"]"}}}},
                                             Json{{"previous", std::move(previous)}, {"next", std::move(next)}}})}};
    };
    struct Case {
        Json event;
        const char* details;
    };
    // A null, missing or unreadable roles text leaves its side of the arrow empty. Without role
    // details the note is shown, and without a note the readable action.
    const Case cases[] = {
        {roles_event(Json{{"roles", "[\"USER\",\"READER\"]"}}, Json{{"roles", "[\"USER\",\"READER\",\"AUTHOR\"]"}}), "Reader → Reader · Author"},
        {roles_event(nullptr, Json{{"roles", "[\"ADMIN\"]"}}), " → Admin"},
        {roles_event(Json::object(), Json{{"roles", "not json"}}), " → "},
        {Json{{"action", "status"}, {"note", "Spam"}, {"details", Json::array()}}, "Spam"},
        {Json{{"action", "status"}, {"details", Json::array({Json{{"previous", Json{{"status", "active"}}}}})}}, "Account Status Updated"},
        {Json{{"action", "roles"}, {"details", Json::array()}}, "Roles Updated"},
    };
    for (const Case& item : cases) EXPECT_EQ(activity_details(item.event), QString::fromUtf8(item.details)) << item.event.dump();
}

TEST(AdminFormat, AnnouncementsExpireByInstantNotByText) {
    // The time is passed in, so the outcome does not depend on the day of the run. 05:00 at -02:00
    // is 07:00 UTC, an hour after it, hence "Sent" although the text sorts earlier. An expiry that
    // is unreadable, null or missing never counts as past.
    const QDateTime now = QDateTime::fromString(QStringLiteral("2025-01-01T06:00:00Z"), Qt::ISODate);
    struct Case {
        Json item;
        const char* status;
    };
    const Case cases[] = {
        // As text "2025-01-01T10:00:00+05:00" sorts after now, but it is 05:00 UTC: past.
        {Json{{"expires_at", "2025-01-01T10:00:00+05:00"}}, "Expired"},
        {Json{{"expires_at", "2025-01-01T05:00:00-02:00"}}, "Sent"},
        {Json{{"expires_at", "2024-12-31T23:59:59.999999+00:00"}}, "Expired"},
        {Json{{"expires_at", "soon"}}, "Sent"},
        {Json{{"expires_at", nullptr}}, "Sent"},
        {Json::object(), "Sent"},
    };
    for (const Case& item : cases) EXPECT_EQ(announcement_status(item.item, now), QString::fromLatin1(item.status)) << item.item.dump();
}

TEST(AdminFormat, RequestIdsAndTheirRetryMatch) {
    const QString id = new_request_id();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch()) << id.toStdString();
    EXPECT_NE(id, new_request_id());

    // Each variant starts from a copy that already has another requestId, so one further
    // difference decides the result. The order of recipients counts, and so does an added field,
    // even an empty one.
    const Json sent{{"requestId", "a"}, {"title", "T"}, {"recipients", Json::array({"x", "y"})}};
    Json again = sent;
    again["requestId"] = "b";
    EXPECT_TRUE(same_but_request_id(sent, again));
    Json reordered = again;
    reordered["recipients"] = Json::array({"y", "x"});
    EXPECT_FALSE(same_but_request_id(sent, reordered));
    Json added = again;
    added["note"] = "";
    EXPECT_FALSE(same_but_request_id(sent, added));
    EXPECT_FALSE(same_but_request_id(sent, nullptr));
}

}  // namespace
}  // namespace evrelle::accounts::admin
