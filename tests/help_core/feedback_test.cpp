// Problem reports without widgets: the texts and bytes a report becomes, the draft's acceptance
// rules, the submission log, and the sender against a real service and its scripted faults.
#include "common/error.h"
#include "common/ids.h"
#include "help/core/feedback.h"
#include "help/core/feedback_sender.h"
#include "help/core/submission_log.h"
#include "support/hostile_corpus.h"
#include "support/service/test_service.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace evrelle::help {
namespace {

using testing::TestService;

// A list of pairs, not a map: the report text, the request and the draft show the facts in this
// order.
const Diagnostics FACTS{{QStringLiteral("Evrelle version"), QStringLiteral("1.0.3")},
                        {QStringLiteral("Theme"), QStringLiteral("Dark; night mode on")}};

TEST(ProblemReportText, FormatsLineForLineWithAndWithoutDiagnostics) {
    // Everything after the diagnostics is the same in both reports, so one tail serves both and
    // only the opening differs.
    const QString tail = QStringLiteral(
        "\n\nArea: Export\n\nWhat I was trying to do:\nExport\n\nWhat happened:\nIt stopped\n\n"
        "Recent errors: Not collected. Existing logs may contain private information.\n\nPrivacy:\n") +
        QString::fromUtf8(PRIVACY) +
        QStringLiteral("\nNo document, notes, comments, files or screenshots were attached automatically.");
    EXPECT_EQ(format_report(QStringLiteral("Export"), QStringLiteral("Export"), QStringLiteral("It stopped"), FACTS),
              QStringLiteral("EVRELLE PROBLEM REPORT\n\nEvrelle version: 1.0.3\nTheme: Dark; night mode on") + tail);
    EXPECT_EQ(format_report(QStringLiteral("Export"), QStringLiteral("Export"), QStringLiteral("It stopped"), std::nullopt),
              QStringLiteral("EVRELLE PROBLEM REPORT\n\nDiagnostics not included.") + tail);
}

TEST(ProblemReportText, EncodesTheRequestTheSignatureAndTheDraftByteForByte) {
    const QString trying = QStringLiteral("Café 𝄞");
    // The spaces around " as typed " must reach the request; nothing is trimmed when it is built.
    const OrderedJson request = report_request(QStringLiteral("Other"), trying, QStringLiteral(" as typed "), FACTS);
    // The body keeps the keys in the order they were added, writes characters outside ASCII as
    // UTF-8 and puts a space after each comma and colon.
    EXPECT_EQ(encode_request(request).toStdString(),
              "{\"schemaVersion\": 1, \"area\": \"Other\", \"trying\": \"Café 𝄞\", \"happened\": \" as typed \", "
              "\"diagnostics\": {\"Evrelle version\": \"1.0.3\", \"Theme\": \"Dark; night mode on\"}}");
    EXPECT_EQ(request_signature(request).toStdString(),
              "{\"area\": \"Other\", \"diagnostics\": {\"Evrelle version\": \"1.0.3\", \"Theme\": \"Dark; night mode on\"}, "
              "\"happened\": \" as typed \", \"schemaVersion\": 1, \"trying\": \"Caf\\u00e9 \\ud834\\udd1e\"}");
    // Without diagnostics the key stays and holds an empty object.
    EXPECT_EQ(encode_request(report_request(QStringLiteral("Other"), trying, trying, std::nullopt)).toStdString(),
              "{\"schemaVersion\": 1, \"area\": \"Other\", \"trying\": \"Café 𝄞\", \"happened\": \"Café 𝄞\", \"diagnostics\": {}}");
    // `include` is false here, yet the facts are still written: the draft keeps them whatever the
    // choice. The null QString for the signature must come out as "" and not as null, which
    // accept_draft refuses.
    FeedbackDraft draft{QStringLiteral("é"), QStringLiteral("b"), QStringLiteral("Other"), false, FACTS,
                        QStringLiteral("0b7c6d5e-4f3a-4b2c-9d1e-0f1a2b3c4d5e"), QString(), true};
    EXPECT_EQ(encode_draft(draft).toStdString(),
              "{\"trying\": \"é\", \"happened\": \"b\", \"area\": \"Other\", \"include\": false, \"facts\": "
              "{\"Evrelle version\": \"1.0.3\", \"Theme\": \"Dark; night mode on\"}, "
              "\"id\": \"0b7c6d5e-4f3a-4b2c-9d1e-0f1a2b3c4d5e\", \"signature\": \"\", \"submitted\": true}");
}

TEST(ProblemReportText, KeepsTheIdWhileTheReportIsUnchangedAndBoundsItsSize) {
    const OrderedJson request = report_request(QStringLiteral("Other"), QStringLiteral("abc"), QStringLiteral("def"), FACTS);
    // With no earlier signature or id there is nothing to match, so a new id is made.
    const PreparedRequest first = prepare_request(request, QString(), QString());
    EXPECT_TRUE(is_random_uuid(first.id));
    // The same request with the signature and id from before gets the same id back, so sending an
    // unchanged report again keeps its reference.
    EXPECT_EQ(prepare_request(request, first.signature, first.id).id, first.id);
    // Each variant differs from the first request in one thing: a letter of the description, the
    // area, or the diagnostics left out. Any of these must give a new signature and a new id.
    for (const OrderedJson& changed :
         {report_request(QStringLiteral("Other"), QStringLiteral("abd"), QStringLiteral("def"), FACTS),
          report_request(QStringLiteral("Export"), QStringLiteral("abc"), QStringLiteral("def"), FACTS),
          report_request(QStringLiteral("Other"), QStringLiteral("abc"), QStringLiteral("def"), std::nullopt)}) {
        const PreparedRequest other = prepare_request(changed, first.signature, first.id);
        EXPECT_NE(other.id, first.id);
        EXPECT_NE(other.signature, first.signature);
    }
    // The id is the last key of the body, added after the fields of the request.
    EXPECT_TRUE(first.body.endsWith(QByteArray("\"id\": \"") + first.id.toUtf8() + "\"}"));
}

// The lower limit counts the trimmed text and the upper limit the text as typed. "  ab  " has six
// characters but two after trimming, so it fails; "abc" with 3998 spaces is 4001 long and fails
// although only three characters are left after trimming; "abc" padded to exactly 4000 passes.
TEST(ProblemReportText, DescriptionsHoldThreeToFourThousandCodePoints) {
    const std::vector<std::pair<QString, bool>> cases{
        {QStringLiteral("ab"), false},
        {QStringLiteral("abc"), true},
        {QStringLiteral("  ab  "), false},
        {QString(4000, u'a'), true},
        {QString(4001, u'a'), false},
        {QStringLiteral("abc") + QString(3998, u' '), false},
        {QString(4000, u' ').replace(0, 3, QStringLiteral("abc")), true},
        // 4000 characters outside the basic plane are 8000 UTF-16 units.
        {QStringLiteral("𝄞").repeated(4000), true},
    };
    // The number printed on failure is in UTF-16 units, so the last case would show 8000, not
    // 4000.
    for (const auto& [text, acceptable] : cases) EXPECT_EQ(description_acceptable(text), acceptable) << text.size();
}

TEST(ProblemReportText, CollectsTheNineDiagnosticsInOrder) {
    const Diagnostics facts = collect_diagnostics(QStringLiteral("Sepia"), true);
    QStringList keys;
    for (const auto& fact : facts) keys << fact.first;
    EXPECT_EQ(keys, diagnostic_keys());
    // The version is written out here and in `FACTS`; this check has to change along with the
    // program's version.
    EXPECT_EQ(facts[0].second, QStringLiteral("1.0.3"));
    // The time is in UTC, to the second, with the offset written as +00:00 and not as Z.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\+00:00$")).match(facts[1].second).hasMatch());
    EXPECT_TRUE(facts[4].second.startsWith(QStringLiteral("Qt Widgets 6.")));
    EXPECT_EQ(facts[5].second, QStringLiteral("64-bit"));
    // "Sepia" is reported as "System", while "Dark" below is kept as it is. That call also leaves
    // out the second argument, which then means night mode off.
    EXPECT_EQ(facts[6].second, QStringLiteral("System; night mode on"));
    EXPECT_EQ(facts[8].second, QStringLiteral("Source"));
    EXPECT_EQ(collect_diagnostics(QStringLiteral("Dark"))[6].second, QStringLiteral("Dark; night mode off"));
}

TEST(ProblemReportText, OnlyPublicHttpsEndpointsAreAccepted) {
    EXPECT_TRUE(public_https_endpoint(QStringLiteral("https://reports.example/v1/problem-reports")));
    for (const char* refused : {"http://reports.example/v1", "https:///v1", "https://ann@reports.example/v1",
                                "https://ann:pw@reports.example/v1", "ftp://reports.example", ""})
        EXPECT_FALSE(public_https_endpoint(QString::fromLatin1(refused))) << refused;
}

// A draft that passes every rule, as text, so that each case breaks exactly one.
std::string sound_draft(const std::string& replace_from = {}, const std::string& replace_to = {}) {
    std::string text = R"({"trying": "a", "happened": "b", "area": "Other", "include": true, "facts": {"GUI": "Qt"}, )"
                       R"("id": "0b7c6d5e-4f3a-4b2c-9d1e-0f1a2b3c4d5e", "signature": "", "submitted": false})";
    // Replaces the first match only. If `replace_from` does not occur, find gives npos and replace
    // throws std::out_of_range, so a mistyped case fails instead of testing the unchanged draft.
    if (!replace_from.empty()) text.replace(text.find(replace_from), replace_from.size(), replace_to);
    return text;
}

TEST(ProblemReportDraft, AcceptsOnlyDraftsThatKeepEveryRule) {
    // Each row is the text to replace, its replacement and the expected reason. The first row
    // changes nothing and expects no reason, which shows that the base draft itself is accepted.
    // The row with 6fa459ea-ee8a-11ca still makes a well-formed UUID, but its third group starts
    // with 1 instead of 4: it is a time-based id, not a random one.
    const std::vector<std::tuple<std::string, std::string, QString>> cases{
        {"", "", QString()},
        {R"("trying": "a")", R"("trying": 1)", QStringLiteral("Invalid draft")},
        {R"("happened": "b", )", "", QStringLiteral("Invalid draft")},
        {R"({"GUI": "Qt"})", R"({"GUI": 1})", QStringLiteral("Invalid draft diagnostics")},
        {R"({"GUI": "Qt"})", R"(["Qt"])", QStringLiteral("Invalid draft diagnostics")},
        {R"("submitted": false)", R"("submitted": 0)", QStringLiteral("Invalid draft state")},
        {R"("include": true)", R"("include": "true")", QStringLiteral("Invalid draft state")},
        {R"("signature": "")", R"("signature": null)", QStringLiteral("Invalid draft state")},
        {R"("area": "Other")", R"("area": "Elsewhere")", QStringLiteral("Invalid draft state")},
        {"0b7c6d5e-4f3a-4b2c", "6fa459ea-ee8a-11ca", QStringLiteral("Invalid draft identity")},
        {"0b7c6d5e-4f3a-4b2c-9d1e-0f1a2b3c4d5e", "draft", QStringLiteral("Invalid draft identity")},
    };
    for (const auto& [from, to, reason] : cases) {
        const DraftReading reading = accept_draft(QByteArray::fromStdString(sound_draft(from, to)));
        EXPECT_EQ(reading.failure, reason) << to;
        // A reading has either a draft or a reason, never both and never neither.
        EXPECT_EQ(reading.draft.has_value(), reason.isEmpty()) << to;
    }
    EXPECT_EQ(accept_draft("[]").failure, QStringLiteral("Invalid draft"));
    // The byte 0xff cannot occur in UTF-8, and the object is not closed either. Such bytes give
    // the same reason as JSON of the wrong shape.
    EXPECT_EQ(accept_draft("{\"trying\": \"\xff\"").failure, QStringLiteral("Invalid draft"));
}

TEST(ProblemReportDraft, EveryKeptHostileDraftIsUnreadableAndStaysAsItWas) {
    QTemporaryDir folder;
    const auto files = testing::hostile_files(QStringLiteral("feedback"));
    // Keeps the loop from passing on an empty corpus.
    ASSERT_GE(files.size(), 5u);
    for (const auto& [name, bytes] : files) {
        const QString path = folder.filePath(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        const DraftReading reading = read_draft(path);
        EXPECT_TRUE(reading.unreadable()) << name.toStdString();
        EXPECT_FALSE(reading.draft) << name.toStdString();
        // Reads the file again through a new handle: reading a bad draft must not delete, empty or
        // rewrite it, since it may be the only copy of what the user typed.
        QFile again(path);
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        EXPECT_EQ(again.readAll(), bytes) << name.toStdString();
    }
}

TEST(ProblemReportDraft, SavesWholeAndLeavesAnUnreadableDraftUntouched) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("feedback/draft.json"));
    // A file that does not exist is a third result: no draft, but not unreadable either. Callers
    // must check both to tell a first start from a damaged draft.
    EXPECT_FALSE(read_draft(path).draft);
    EXPECT_FALSE(read_draft(path).unreadable());
    FeedbackDraft draft{QStringLiteral("typed"), QStringLiteral("seen"), QStringLiteral("Export"), true, FACTS, new_id(),
                        QStringLiteral("sig"), false};
    // The "feedback" folder does not exist yet, so save_draft has to make it.
    save_draft(path, draft);
    const DraftReading reading = read_draft(path);
    ASSERT_TRUE(reading.draft);
    // Comparing the encoded bytes covers every field that is written, without naming each one.
    EXPECT_EQ(encode_draft(*reading.draft), encode_draft(draft));

    QFile file(path);
    // Opening with WriteOnly empties the file first, so the good draft is fully replaced by one
    // whose `submitted` is 0 instead of false.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(sound_draft("\"submitted\": false", "\"submitted\": 0").c_str());
    file.close();
    EXPECT_EQ(read_draft(path).failure, QStringLiteral("Invalid draft state"));
    // The recovery path has a different file name in the same folder, so a draft saved there
    // leaves the unreadable one in place.
    const QString recovered = recovered_draft_path(path);
    EXPECT_TRUE(QFileInfo(recovered).fileName().startsWith(QStringLiteral("draft-recovered-")));
    EXPECT_EQ(QFileInfo(recovered).absolutePath(), QFileInfo(path).absolutePath());

    // A folder that cannot be made: the draft is not written and the sentence says which step failed.
    QFile blocker(folder.filePath(QStringLiteral("blocked")));
    // A plain file now has the name that the folder would need, so the folder cannot be made on
    // any platform or with any rights.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        save_draft(folder.filePath(QStringLiteral("blocked/draft.json")), draft);
        ADD_FAILURE() << "saved under a file";
    } catch (const Error& failure) {
        EXPECT_TRUE(failure.message().startsWith(QStringLiteral("Cannot open feedback draft"))) << failure.message().toStdString();
    }
}

TEST(SubmissionLogFile, RotatesBeforeTheLimitAndKeepsTwoEarlierFiles) {
    QTemporaryDir folder;
    SubmissionLog& log = submission_logger(folder.path());
    // Another spelling of the same folder must return the same object, so that one log file is not
    // written and rotated by two loggers.
    EXPECT_EQ(&log, &submission_logger(folder.path() + QStringLiteral("/.")));
    const QString line(1000, u'x');
    // 800 lines of 1000 characters come to more than 800,000 bytes with their time stamps, enough
    // for the log to rotate at least twice, as the .1 and .2 files below require.
    for (int index = 0; index < 800; ++index) log.info(line);
    log.warning(QStringLiteral("last"));
    for (const char* suffix : {"", ".1", ".2"}) {
        const QFileInfo info(log.path() + QLatin1String(suffix));
        EXPECT_TRUE(info.exists()) << suffix;
        // Strictly less: the log must rotate before the line that would reach the limit, not after
        // it.
        EXPECT_LT(info.size(), SubmissionLog::MAX_BYTES) << suffix;
    }
    EXPECT_FALSE(QFileInfo::exists(log.path() + QStringLiteral(".3")));
    QFile current(log.path());
    ASSERT_TRUE(current.open(QIODevice::ReadOnly));
    // Trimming removes the final line break, which would otherwise leave an empty last entry after
    // the split.
    const QList<QByteArray> lines = current.readAll().trimmed().split('\n');
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} WARNING last$"))
                    .match(QString::fromUtf8(lines.last()))
                    .hasMatch())
        << lines.last().toStdString();
}

// Each test gets its own service, log folder and prepared report. The payload already holds its
// id, so each send within one test carries the same reference.
class Sending : public ::testing::Test {
protected:
    TestService service;
    QTemporaryDir logs;
    OrderedJson payload;
    QString id;

    void SetUp() override {
        const PreparedRequest prepared = prepare_request(
            report_request(QStringLiteral("Other"), QStringLiteral("Typing"), QStringLiteral("Ünïcode"), FACTS), {}, {});
        payload = prepared.payload;
        id = prepared.id;
    }
    QString endpoint() const { return service.url() + QStringLiteral("/v1/problem-reports"); }
    std::pair<bool, QString> send(const QString& to) {
        // The sender is given the test service's own certificate authority, without which the
        // HTTPS connection to it would not be accepted.
        FeedbackSender sender(nullptr, to, logs.path(), TestService::ca());
        // The spy must be in place before send(), because a refused address can end the attempt
        // before send() returns.
        QSignalSpy finished(&sender, &FeedbackSender::finished);
        sender.send(payload);
        if (sender.pending()) sender.send(payload);  // ignored while the first is pending
        // Waits only if no signal has come yet. QSignalSpy::wait looks for a new signal, so after
        // an early finish it would run for the full 30 seconds and fail.
        if (finished.isEmpty()) {
            EXPECT_TRUE(finished.wait(30000));
        }
        EXPECT_EQ(finished.size(), 1);
        if (finished.isEmpty()) return {};
        return {finished[0][0].toBool(), finished[0][1].toString()};
    }
    // Sets up the service's next answer on the report path. By default it is used once, so the
    // next case starts from its own answer.
    void answer_with(int status, const QByteArray& body, int times = 1) {
        service.fault(Json{{"path", "/v1/problem-reports"}, {"status", status}, {"body", body.toStdString()}, {"times", times}});
    }
    QByteArray log_text() const {
        QFile file(QDir(logs.path()).filePath(QStringLiteral("feedback-submission.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(Sending, ConfirmsDeliveryToTheServiceAndLogsNoText) {
    const auto [ok, message] = send(endpoint());
    EXPECT_TRUE(ok) << message.toStdString();
    EXPECT_EQ(message, QStringLiteral("Report submitted successfully. Reference: ") + id + QStringLiteral(". Thank you."));
    const Json requests = service.requests();
    // send() called the sender twice while the first request was pending, so a count of one also
    // shows that the second call was ignored.
    ASSERT_EQ(requests.size(), 1u);
    const QString body = json_text(requests[0], "body");
    EXPECT_TRUE(body.startsWith(QStringLiteral("{\"schemaVersion\": 1, \"area\": \""))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("\"happened\": \"Ünïcode\""))) << body.toStdString();
    const QByteArray log = log_text();
    EXPECT_TRUE(log.contains("INFO POST " + endpoint().toUtf8() + " report=" + id.toUtf8()));
    EXPECT_TRUE(log.contains("INFO Delivery confirmed report=" + id.toUtf8()));
    // "Typing" is the user's description and 1.0.3 a diagnostic value. The log may hold the
    // address and the report id, but neither of these.
    EXPECT_FALSE(log.contains("Typing"));
    EXPECT_FALSE(log.contains("1.0.3"));
}

TEST_F(Sending, ConfirmsOnlyAnExactAnswer) {
    // Every failure message in this test ends with this sentence, so the user learns that the text
    // is not lost and how else to send it.
    const QString kept = QStringLiteral(" Your report is kept. Copy Report is also available; email ") + support_address() + u'.';
    const QString unconfirmed = QStringLiteral("Could not confirm delivery. Check your internet connection and try again.") + kept;
    const QByteArray right_id = id.toUtf8();
    // Each row is a name, a status, a body, whether delivery counts as confirmed, and the message.
    // Confirmation needs status 200 or 201, `ok` as the JSON value true and the id that was sent.
    // The message is empty for the 201 row because it is compared only on failure. The 5000-byte
    // row has the right `ok` and id but goes over the 4096-byte limit, so it fails too.
    const std::vector<std::tuple<const char*, int, QByteArray, bool, QString>> cases{
        {"201", 201, "{\"ok\": true, \"id\": \"" + right_id + "\"}", true, {}},
        {"another id", 200, "{\"ok\": true, \"id\": \"0b7c6d5e-4f3a-4b2c-9d1e-0f1a2b3c4d5e\"}", false, unconfirmed},
        {"ok as text", 200, "{\"ok\": \"true\", \"id\": \"" + right_id + "\"}", false, unconfirmed},
        {"ok as 1", 200, "{\"ok\": 1, \"id\": \"" + right_id + "\"}", false, unconfirmed},
        {"not JSON", 200, "<html>", false, unconfirmed},
        {"302", 302, "{\"ok\": true, \"id\": \"" + right_id + "\"}", false, unconfirmed},
        {"5000 bytes", 200, "{\"ok\": true, \"id\": \"" + right_id + "\", \"pad\": \"" + QByteArray(5000, 'x') + "\"}", false, unconfirmed},
        {"400", 400, "{}", false, QStringLiteral("Check both descriptions: each needs 3–4000 characters.") + kept},
        {"409", 409, "{}", false,
         QStringLiteral("This report reference conflicts with an earlier submission. Use Copy Report and email support.") + kept},
        {"429", 429, "{}", false, QStringLiteral("The daily submission limit was reached. Try tomorrow or email support.") + kept},
        {"503", 503, "{}", false,
         QStringLiteral("The feedback service is not ready or is temporarily unavailable. Try again later.") + kept},
    };
    for (const auto& [name, status, body, confirmed, message] : cases) {
        // The redirect needs a Location header, which answer_with cannot set. It points at another
        // path of the same service, so following it would show up in the list of requests.
        if (status == 302) {
            service.fault(Json{{"path", "/v1/problem-reports"}, {"status", 302}, {"headers", {{"Location", "/v1/health"}}},
                               {"body", body.toStdString()}});
        } else {
            answer_with(status, body);
        }
        const auto [ok, said] = send(endpoint());
        EXPECT_EQ(ok, confirmed) << name;
        if (!confirmed) {
            EXPECT_EQ(said, message) << name;
        }
    }
    // The redirect was not followed: every request went to the report path.
    for (const Json& request : service.requests()) EXPECT_EQ(json_text(request, "target"), QStringLiteral("/v1/problem-reports"));
    // The user sees the same message for both of these cases; only the log tells an oversized
    // answer from one that is not JSON.
    EXPECT_TRUE(log_text().contains("WARNING Response exceeded 4096 bytes; aborting request"));
    EXPECT_TRUE(log_text().contains("WARNING Response was not valid JSON report=" + id.toUtf8()));
}

TEST_F(Sending, NeverSendsToAnEndpointThatIsNotPublicHttps) {
    QString with_user = endpoint();
    // This address still leads to the running service over HTTPS, so only the check on the user
    // name keeps the report from arriving.
    with_user.replace(QStringLiteral("https://"), QStringLiteral("https://ann@"));
    QString plain = endpoint();
    plain.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    for (const QString& refused : {plain, with_user}) {
        const auto [ok, message] = send(refused);
        EXPECT_FALSE(ok);
        EXPECT_EQ(message, QStringLiteral("Submission is unavailable. Keep your report, try later, or use Copy Report and email ") +
                               support_address() + u'.');
    }
    // The refusal has to come before anything is sent: the service must not have seen a single
    // request.
    EXPECT_EQ(service.requests().size(), 0u);
    EXPECT_TRUE(log_text().contains("WARNING Could not start feedback submission: Feedback needs a public HTTPS endpoint"));
}

}  // namespace
}  // namespace evrelle::help
