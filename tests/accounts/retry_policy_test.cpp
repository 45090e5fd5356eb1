/*
 * Pins the rules that decide how long a failed account request waits and whether it is tried
 * again. A header or a count of earlier failures becomes a wait in seconds, and an error becomes
 * one of three state names. The functions under test are called directly with plain values, so no
 * service takes part.
 */
#include "accounts/account_error.h"
#include "accounts/reliability.h"

#include <gtest/gtest.h>

#include <QTimeZone>
#include <stdexcept>

using namespace evrelle;
using namespace evrelle::accounts;

namespace {

// A fixed clock for the date headers: 12:01:30 less 12:00:00 gives the 90 seconds expected below,
// while 11:00 lies in the past and gives 0.
const QDateTime NOW(QDate(2024, 3, 1), QTime(12, 0, 0), QTimeZone::utc());

TEST(RetryAfter, ReadsSecondsAndDatesAndClampsBothToADay) {
    struct Case {
        std::optional<QString> header;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {QStringLiteral("120"), 120},
        {QStringLiteral("0"), 0},
        {QStringLiteral("-5"), 0},
        {QStringLiteral(" +30 "), 30},
        {QStringLiteral("86401"), 86400},
        {QStringLiteral("999999999999999999999999"), 86400},
        {QStringLiteral("1.5"), std::nullopt},
        {QStringLiteral("soon"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {std::nullopt, std::nullopt},
        {QStringLiteral("Fri, 01 Mar 2024 12:01:30 GMT"), 90},
        {QStringLiteral("Friday, 01-Mar-24 12:01:30 GMT"), 90},
        {QStringLiteral("01 Mar 2024 13:01:30 +0100"), 90},
        {QStringLiteral("Fri, 01 Mar 2024 11:00:00 GMT"), 0},
        // Two days ahead would park a queued write; a date waits at most a day too.
        {QStringLiteral("Sun, 03 Mar 2024 12:00:00 GMT"), 86400},
        // No zone (the asctime form) or no such day: no answer.
        {QStringLiteral("Fri Mar  1 12:01:30 2024"), std::nullopt},
        {QStringLiteral("Fri, 01 Mar 2024 12:01:30"), std::nullopt},
        {QStringLiteral("Fri, 31 Feb 2024 12:01:30 GMT"), std::nullopt},
        {QStringLiteral("Fri, 01 Mar 2024 25:01:30 GMT"), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(retry_after(c.header, NOW), c.seconds) << (c.header ? c.header->toStdString() : "none");
    }
}

TEST(RetryAfter, WithoutNowMeasuresFromTheClock) {
    // The RFC 2822 text has whole seconds, so the wait read back may fall a little short of 60 but
    // not pass it.
    const QString in_a_minute = QDateTime::currentDateTimeUtc().addSecs(60).toString(Qt::RFC2822Date);
    const std::optional<double> wait = retry_after(in_a_minute);
    ASSERT_TRUE(wait.has_value()) << in_a_minute.toStdString();
    EXPECT_GT(*wait, 55);
    EXPECT_LE(*wait, 60);
}

TEST(RetryDelay, DoublesFromThirtySecondsUpToFiveMinutesOrTheServersWait) {
    struct Case {
        int failures;
        std::optional<double> server;
        double wait;
    };
    // The wait is 30 doubled per failure and cut at 300: three failures give 240, four would give
    // 480. A server wait wins when it is longer, even past the cut (600), and loses when shorter
    // (60 against 120). A negative count acts as 0, and 1 << 30 must not overflow the doubling.
    const Case cases[] = {{0, {}, 30},   {1, {}, 60},  {2, {}, 120},  {3, {}, 240}, {4, {}, 300},
                          {9, {}, 300},  {-3, {}, 30}, {2, 600, 600}, {2, 60, 120}, {1 << 30, {}, 300}};
    for (const Case& c : cases) EXPECT_EQ(retry_delay(c.failures, c.server), c.wait) << c.failures;
}

TEST(FailureState, SortsErrorsIntoSignInRejectedAndRetried) {
    const auto state = [](std::optional<int> status) { return failure_state(AccountError(QStringLiteral("x"), status)); };
    EXPECT_EQ(state(401), u"auth_required");
    for (int status : {400, 403, 404, 409, 413, 499}) EXPECT_EQ(state(status), u"rejected") << status;
    // Three of these are 4xx codes that count as retryable, so sorting by the range 400 to 499
    // alone would be wrong.
    for (int status : {408, 425, 429, 500, 503}) EXPECT_EQ(state(status), u"failed") << status;
    EXPECT_EQ(state(std::nullopt), u"failed");
    EXPECT_EQ(failure_state(ValueError(QStringLiteral("Unknown invitation action."))), u"rejected");
    EXPECT_EQ(failure_state(std::runtime_error("disk full")), u"failed");
}

}  // namespace
