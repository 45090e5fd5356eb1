#pragma once
// The offline help articles: every ".json" article list of one folder, read and checked once.
// No widgets, so the help centre, context help and the account dialog's terms review read the
// same records through it.

#include "common/json.h"

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace evrelle::help {

// What `issues` records, in the order met.
inline constexpr const char* NO_RESOURCES = "Help resources unavailable";
inline constexpr const char* INVALID_RESOURCE = "Invalid help resource";
inline constexpr const char* INVALID_ARTICLE = "Invalid help article";
inline constexpr const char* DUPLICATE_ARTICLE = "Duplicate help ID or context";

// A help file larger than this is refused as unreadable: the shipped lists are a few hundred
// kilobytes, and a file is read whole before it is parsed.
inline constexpr qint64 MAX_HELP_FILE_BYTES = 16 * 1024 * 1024;

class HelpContent {
public:
    // Reads the folder; never throws for a missing folder or bad files, which only add issues.
    explicit HelpContent(const QString& directory);

    // Whether `record` is an article: an object with a well-formed `id`, non-blank `title`,
    // `category` and `summary`, string lists where `body`, `keywords` and `related` are given,
    // and a text `context_id` where given.
    static bool valid(const Json& record);

    // The article for a help context id, else for an article id; none when neither is known.
    std::optional<Json> get(const QString& ident) const;

    // The distinct categories of the articles, in code-point order.
    QStringList categories() const;

    // The articles that match `query` (trimmed, case-folded) in `category` (none or empty: all),
    // best first: rank 0 for an empty query or the whole title, then a title, a keyword, the
    // summary and a body paragraph that contains it; ties by folded title in code-point order,
    // then by id. The pointers stay valid while the content lives.
    std::vector<const Json*> search(const QString& query = {}, const QString& category = {}) const;

    const QStringList& issues() const { return issues_; }
    // Article ids in load order.
    const std::vector<QString>& ids() const { return order_; }

private:
    // An article with the case-folded texts that search compares, folded once at load.
    struct Article {
        Json record;
        QString category;
        QString title;
        std::u32string title_order;
        QString summary;
        QStringList keywords;
        QStringList body;
    };

    void load_file(const QString& path);
    void add(const Json& record);

    std::vector<QString> order_;
    std::map<QString, Article> articles_;
    std::map<QString, QString> contexts_;
    QStringList issues_;
};

// The query as search compares it: without surrounding white space, fully case-folded.
QString search_key(const QString& query);

// The default folder: "assets/help" under the resource root.
QString resource_directory();

}  // namespace evrelle::help
