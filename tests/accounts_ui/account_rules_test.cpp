// The rules without a window: when an account is ready for Author features, the password rules of
// a new account, and the terms reader that never loads a file or an address.
#include "accounts/account_ready.h"
#include "accounts/ui/terms_review.h"
#include "common/json.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <gtest/gtest.h>

namespace evrelle::accounts {
namespace {

TEST(PublishingAccountReady, NeedsAnIdAVerifiedAddressAndAcceptedTerms) {
    const Json ready = {{"account", {{"accountId", "a1"}, {"emailVerified", true}, {"termsAcceptance", {{"acceptedAt", "2026-01-01"}}}}}};
    const auto without = [&ready](const char* key, Json value) {
        Json changed = ready;
        changed["account"][key] = std::move(value);
        return changed;
    };
    const struct {
        const char* name;
        std::optional<Json> profile;
        bool ready;
    } cases[] = {
        {"ready", ready, true},
        {"offline copy", Json{{"account", ready["account"]}, {"offlineCached", true}}, true},
        {"none", std::nullopt, false},
        {"no account", Json::object(), false},
        {"empty id", without("accountId", ""), false},
        {"unverified", without("emailVerified", false), false},
        {"verified as text", without("emailVerified", "true"), false},
        {"terms null", without("termsAcceptance", nullptr), false},
        {"terms without date", without("termsAcceptance", Json::object()), false},
        {"empty date", without("termsAcceptance", {{"acceptedAt", ""}}), false},
    };
    for (const auto& each : cases) EXPECT_EQ(publishing_account_ready(each.profile), each.ready) << each.name;
}

TEST(PasswordProblem, FirstBrokenRuleCountingCodePoints) {
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const struct {
        QString secret;
        const char* problem;  // empty: none
    } cases[] = {
        // Nine code points in fifteen UTF-16 units are still too short.
        {emoji + emoji + emoji + emoji + emoji + emoji + QStringLiteral("Ab1"), "Password must be at least 10 characters long."},
        {QStringLiteral("Ab1") + QString(125, u'x'), ""},
        {QStringLiteral("Ab1") + QString(126, u'x'), "Password cannot be longer than 128 characters."},
        {QStringLiteral("abcdefghi1"), "Password must contain at least one uppercase letter."},
        {QStringLiteral("ωωωωωωωωω1Ω"), ""},
        {QStringLiteral("ABCDEFGHI1"), "Password must contain at least one lowercase letter."},
        {QStringLiteral("Abcdefghij"), "Password must contain at least one number."},
        {QStringLiteral("Abcdefghi٣"), ""},
        {QStringLiteral("Abcdefghi²"), "Password must contain at least one number."},
    };
    for (const auto& each : cases) {
        const std::optional<QString> problem = _password_problem(each.secret);
        EXPECT_EQ(problem.value_or(QString()), QString::fromUtf8(each.problem)) << each.secret.toStdString();
    }
}

// A document that records every resource it is asked for.
class WatchedDocument : public QTextDocument {
public:
    QStringList asked;

protected:
    QVariant loadResource(int type, const QUrl& name) override {
        asked << name.toString();
        return QTextDocument::loadResource(type, name);
    }
};

TEST(TermsReader, LoadsNoPictureAndKeepsRawHtmlAsText) {
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("secret.png"));
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(picture));
    const QString markdown = QStringLiteral("# Terms\n\n## Rights\n\nText ![x](/etc/hostname) and ![y](%1) and ![z](%2).\n\n"
                                            "<img src=\"%1\"> <b>bold?</b>\n\n<div>block</div>\n\n[a link](https://example.com)\n")
                                 .arg(picture, QUrl::fromLocalFile(picture).toString());
    WatchedDocument document;
    load_terms(document, markdown);
    QImage canvas(600, 800, QImage::Format_RGB32);
    QPainter painter(&canvas);
    document.drawContents(&painter);
    painter.end();
    EXPECT_TRUE(document.asked.isEmpty()) << document.asked.join(u' ').toStdString();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) EXPECT_FALSE(it.fragment().charFormat().isImageFormat());
    }
    const QString text = document.toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("<b>bold?</b>"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<div>block</div>"))) << text.toStdString();
    const QTextBlock heading = document.begin();
    EXPECT_EQ(heading.blockFormat().headingLevel(), 1);
    EXPECT_EQ(heading.begin().fragment().charFormat().font().pointSizeF(), 22);
    EXPECT_EQ(heading.next().begin().fragment().charFormat().foreground().color(), QColor(QStringLiteral("#b9501b")));
}

}  // namespace
}  // namespace evrelle::accounts
