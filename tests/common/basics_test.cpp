/*
 * Holds the time, digest, identifier and text helpers to fixed expected values. The tests share no
 * state and can run in any order. Where many inputs follow one rule, a table or list is walked in
 * a loop and the failing input is streamed into the message. Several cases sit right at a
 * boundary, such as one microsecond either side of a whole second or the limits of a 64-bit
 * number.
 */
#include "common/clock.h"
#include "common/digest.h"
#include "common/ids.h"
#include "common/local_time.h"
#include "common/text.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <limits>
#include <utility>

using namespace evrelle;
using namespace std::chrono;

TEST(Clock, IsoTimeForm) {
    const SystemTime whole{seconds(1700000000)};
    EXPECT_EQ(iso_time(whole), "2023-11-14T22:13:20+00:00");
    EXPECT_EQ(iso_time(whole + microseconds(1)), "2023-11-14T22:13:20.000001+00:00");
    // The fraction is either absent or exactly six digits, so trailing zeros stay.
    EXPECT_EQ(iso_time(whole + microseconds(250000)), "2023-11-14T22:13:20.250000+00:00");
    // A whole second without fraction still sorts before any later moment.
    EXPECT_LT(iso_time(whole), iso_time(whole + microseconds(1)));
    // Text order can stand for time order because '+' sorts before '.' and the fields run from
    // year to fraction. Here 22:13:19.999999 already differs from 22:13:20 in the seconds.
    EXPECT_LT(iso_time(whole - microseconds(1)), iso_time(whole));
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{6})?\\+00:00$").match(now()).hasMatch());
}

// One style for every page: the date and the clock a row shows apart are the parts of the whole.
TEST(Clock, LocalTimesReadInTheAuthorsLocale) {
    // A fixed locale keeps the expected texts independent of the machine's settings.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime evening(QDate(2026, 3, 5), QTime(21, 5));
    EXPECT_EQ(local_date_text(evening, english), QStringLiteral("3/5/26"));
    EXPECT_TRUE(local_clock_text(evening, english).startsWith(QStringLiteral("9:05"))) << local_clock_text(evening, english).toStdString();
    EXPECT_EQ(local_time_text(evening, english),
              local_date_text(evening, english) + QLatin1Char(' ') + local_clock_text(evening, english));
    // A moment given in another zone is read in this computer's.
    const QDateTime utc = evening.toUTC();
    // Makes sure the value really is held in UTC, or the next check would compare like with like.
    EXPECT_EQ(utc.timeSpec(), Qt::UTC);
    EXPECT_EQ(local_time_text(utc, english), local_time_text(evening, english));
}

// The published test vectors, including one longer than any internal block.
TEST(Digest, Sha256HexMatchesTheStandardVectors) {
    const std::pair<QByteArray, QByteArray> vectors[] = {
        {QByteArray(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {QByteArray(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // Only the size is streamed, since one input is a million bytes long.
    for (const auto& [data, hex] : vectors) EXPECT_EQ(sha256_hex(data), hex) << data.size();
}

TEST(Ids, UidAndNormalizedForms) {
    const QString id = uid();
    // The fixed 4 and the [89ab] are the version and variant digits of a random UUID; the form is
    // lower case without braces.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$").match(id).hasMatch());
    EXPECT_NE(id, uid());

    const QString canonical = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // Case, braces, the urn prefix and the places of the hyphens don't matter as long as 32 hex
    // digits remain; the result is hyphenated anew as 8-4-4-4-12.
    for (const QString& spelling : {canonical, QString("{0F8FAD5B-D9CB-469F-A165-70867728950E}"),
                                    QString("urn:uuid:0f8fad5bd9cb469fa16570867728950e"),
                                    QString("0f8f-ad5bd9cb469fa165-70867728950e")})
        EXPECT_EQ(normalized_uuid(spelling), canonical) << spelling.toStdString();
    // In turn: empty, no hex digits, 31 digits, a letter past f, and 32 good digits behind a
    // space, which is not trimmed.
    for (const QString& bad : {QString(""), QString("xyz"), QString("0f8fad5b-d9cb-469f-a165-70867728950"),
                               QString("0f8fad5b-d9cb-469f-a165-70867728950g"), QString(" 0f8fad5bd9cb469fa16570867728950e")})
        EXPECT_FALSE(normalized_uuid(bad)) << bad.toStdString();
}

TEST(Text, FullCaseFoldingAndCodePointOrder) {
    // Full folding may lengthen the text: six characters become seven here, which plain
    // lower-casing would not do.
    EXPECT_EQ(casefold("Straße"), "strasse");
    // The final sigma folds to the same letter as the others, so a word matches its capitals.
    EXPECT_EQ(casefold("ΣΊΣΥΦΟΣ"), casefold("σίσυφος"));
    EXPECT_EQ(casefold("ﬁne"), "fine");
    // U+FFFF comes before U+1D11E by code point, but in UTF-16 the latter starts with 0xD834,
    // which is below 0xFFFF. The next line shows that QString's own order gets this pair the other
    // way round.
    EXPECT_TRUE(code_point_less(QString::fromUtf8("\xef\xbf\xbf"), QString::fromUtf8("\xf0\x9d\x84\x9e")));
    EXPECT_FALSE(QString::fromUtf8("\xef\xbf\xbf") < QString::fromUtf8("\xf0\x9d\x84\x9e"));
}

TEST(Text, CodePointCountTakesAPairOnceAndAnyStrayUnitOnce) {
    // The two halves of U+1D11E, used below both as a pair and astray.
    const QChar high(0xD834), low(0xDD1E);
    const struct {
        QString text;
        qsizetype expected;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("Straße"), 6},
        {QString::fromUtf8("a\xf0\x9d\x84\x9e" "b"), 3},  // one character outside the first plane
        {QString(high), 1},
        {QString(low), 1},
        {QString(low) + high, 2},  // the wrong order is no pair
        {QString(high) + high + low, 2},
        {QString(high) + low + low, 2},
    };
    for (const auto& one : cases) {
        EXPECT_EQ(code_point_count(one.text), one.expected) << one.text.toStdString();
        EXPECT_EQ(code_point_count(one.text), one.text.toUcs4().size()) << "toUcs4 counts the same";
    }
}

TEST(Text, GroupedCommasEveryWholeNumber) {
    // The sign takes no part in the grouping. The smallest value has no positive counterpart in
    // long long, so it can't simply be negated first.
    const std::pair<long long, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {12345, "12,345"},
        {1234567, "1,234,567"},
        {-1234, "-1,234"},
        {std::numeric_limits<long long>::max(), "9,223,372,036,854,775,807"},
        {std::numeric_limits<long long>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const auto& [number, text] : cases) EXPECT_EQ(grouped(number), text) << number;
}
