// The shipped articles describe the program as it is: every command of the window, as the program
// registers it, is named in some article; and the categories are the help centre's.
#include "help/help_center.h"
#include "help/help_service.h"
#include "help_window_fixture.h"
#include "shell/command_registry.h"

#include <QStringList>

namespace evrelle::help {
namespace {

// The text a reader sees in a menu: the mnemonic's "&" before a letter and the dialog's "…" left
// out; "&&" and an "&" before a space stay an ampersand.
QString shown_title(const QString& title) {
    QString shown;
    for (qsizetype at = 0; at < title.size(); ++at) {
        if (title[at] == u'&' && at + 1 < title.size() && title[at + 1] != u' ') {
            if (title[at + 1] == u'&') shown += u'&';
            if (title[at + 1] == u'&') ++at;
            continue;
        }
        if (title[at] != QChar(0x2026)) shown += title[at];
    }
    return shown.trimmed();
}

QString article_text(const Json& article) {
    QStringList parts{json_text(article, "title"), json_text(article, "summary")};
    for (const char* key : {"body", "keywords"})
        for (const Json& text : article.value(key, Json::array())) parts << json_text(text);
    return parts.join(u'\n');
}

TEST_F(HelpWindowTest, EveryCommandOfTheWindowIsNamedInAnArticle) {
    shell::MainWindow& window = make_window();
    HelpService* service = help_service(window);
    ASSERT_NE(service, nullptr);
    const HelpContent& content = service->content();
    QString all;
    for (const QString& id : content.ids()) all += article_text(*content.get(id)) + u'\n';
    QStringList missing;
    for (const auto& [title, action] : window.commands().actions()) {
        const QString shown = shown_title(title);
        if (!shown.isEmpty() && !all.contains(shown)) missing << shown;
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral(" | ")).toStdString();

    QStringList known{QStringLiteral("Evrelle Read"), QStringLiteral("Account")};
    for (const char* name : CATEGORY_ORDER) known << QString::fromUtf8(name);
    for (const QString& category : content.categories()) EXPECT_TRUE(known.contains(category)) << category.toStdString();
}

}  // namespace
}  // namespace evrelle::help
