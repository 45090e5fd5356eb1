// The help article reader against hostile files: it ends with articles or issues, every article it
// keeps passes its own check, and searches over what it kept stay consistent.
#include "help/content/help_content.h"
#include "require.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

using namespace evrelle;
using evrelle::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("articles.json")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();
    const help::HelpContent content(folder.path());
    for (const QString& id : content.ids()) {
        const std::optional<Json> article = content.get(id);
        require(article && help::HelpContent::valid(*article), "a kept article is valid");
    }
    require(!content.ids().empty() || !content.issues().isEmpty(), "an empty result says why");
    // Every article matches an empty search, once; a category lists only its own.
    require(content.search().size() == content.ids().size(), "an empty search lists every article");
    for (const QString& category : content.categories()) {
        for (const Json* article : content.search(QString(), category))
            require(json_text(*article, "category") == category, "a category search keeps to its category");
    }
    return 0;
}
