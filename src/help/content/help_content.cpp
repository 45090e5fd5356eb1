/*
 * Loads help articles from a folder of JSON files and answers lookups, category lists and ranked
 * searches from memory. The constructor sorts the paths, load_file parses each file, and add
 * checks each record and stores it with case-folded copies of its texts, so a search folds only
 * the query. Articles are held by id, and a second map leads from a context to an id. A bad file,
 * a bad record or a duplicate adds a note to issues_, and loading goes on with the next.
 */
#include "help/content/help_content.h"

#include "common/paths.h"
#include "common/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace evrelle::help {

namespace {

// White space as the help data's own tools count it: Unicode spaces and the four separators
// below the space character.
bool help_space(QChar c) { return c.isSpace() || (c.unicode() >= 0x1c && c.unicode() <= 0x1f); }

// An empty text counts as blank too, since all_of is true for an empty range.
bool help_blank(const QString& text) { return std::all_of(text.begin(), text.end(), help_space); }

// Items are read as strings without a check, and get_ref throws on any other type, so the record
// must have passed valid() first. A missing list gives an empty one.
QStringList folded_list(const Json& record, const char* key) {
    QStringList folded;
    const auto found = record.find(key);
    if (found == record.end()) return folded;
    for (const Json& item : *found) folded << casefold(to_qstring(item.get_ref<const std::string&>()));
    return folded;
}

bool any_contains(const QStringList& texts, const QString& key) {
    return std::any_of(texts.begin(), texts.end(), [&](const QString& text) { return text.contains(key); });
}

// Accepts only lower-case ASCII letters, digits and underscores: "page_size2" passes, "Page-Size"
// does not.
bool article_id(const Json& value) {
    if (!value.is_string()) return false;
    const std::string& text = value.get_ref<const std::string&>();
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

bool filled_text(const Json& record, const char* key) {
    const auto found = record.find(key);
    return found != record.end() && found->is_string() && !help_blank(to_qstring(found->get_ref<const std::string&>()));
}

// A missing list is fine, but one that is present must be an array of strings; a null fails.
bool text_list(const Json& record, const char* key) {
    const auto found = record.find(key);
    if (found == record.end()) return true;
    return found->is_array() && std::all_of(found->begin(), found->end(), [](const Json& item) { return item.is_string(); });
}

QString context_of(const Json& record) { return json_text(record, "context_id"); }

}  // namespace

// Trims with help_space because QString's own trimming would leave the separators 0x1c to 0x1f in
// place. A query of nothing but white space becomes an empty key, which search takes as a match
// for every article.
QString search_key(const QString& query) {
    qsizetype begin = 0;
    qsizetype end = query.size();
    while (begin < end && help_space(query[begin])) ++begin;
    while (end > begin && help_space(query[end - 1])) --end;
    return casefold(query.mid(begin, end - begin));
}

QString resource_directory() { return asset_path(QStringLiteral("help")); }

HelpContent::HelpContent(const QString& directory) {
    QStringList files;
    const QDir folder(directory);
    // Hidden files are read as well, and subfolders are not entered. The ending is compared with
    // case, so "guide.JSON" is passed over.
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (entry.fileName().endsWith(QLatin1String(".json"))) files << entry.filePath();
    }
    if (files.isEmpty()) {
        issues_ << QString::fromLatin1(NO_RESOURCES);
        return;
    }
    // Code-point order of the paths decides which of two colliding records wins.
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    for (const QString& path : files) load_file(path);
}

void HelpContent::load_file(const QString& path) {
    QFile file(path);
    std::optional<Json> list;
    if (file.open(QIODevice::ReadOnly) && file.size() <= MAX_HELP_FILE_BYTES) {
        // Asks for one byte more than allowed: if the file grew after the size check, the extra
        // byte shows that it is too long, and it is refused instead of being parsed cut short.
        const QByteArray bytes = file.read(MAX_HELP_FILE_BYTES + 1);
        // UTF-8 without a byte-order mark; the parser checks the UTF-8 of every string.
        if (bytes.size() <= MAX_HELP_FILE_BYTES && !bytes.startsWith("\xEF\xBB\xBF")) list = parse_json(bytes);
    }
    if (!list || !list->is_array()) {
        issues_ << QString::fromLatin1(INVALID_RESOURCE);
        return;
    }
    // A file is refused as a whole only when it is no readable array. Within one, each record is
    // judged alone, so a bad one does not cost its neighbours.
    for (const Json& record : *list) add(record);
}

void HelpContent::add(const Json& record) {
    if (!valid(record)) {
        issues_ << QString::fromLatin1(INVALID_ARTICLE);
        return;
    }
    const QString id = json_text(record, "id");
    const QString context = context_of(record);
    // The first record wins, with its id and its context alike.
    if (articles_.count(id) || (!context.isEmpty() && contexts_.count(context))) {
        issues_ << QString::fromLatin1(DUPLICATE_ARTICLE);
        return;
    }
    Article article{record,
                    json_text(record, "category"),
                    casefold(json_text(record, "title")),
                    {},
                    casefold(json_text(record, "summary")),
                    folded_list(record, "keywords"),
                    folded_list(record, "body")};
    // The code points are kept for sorting because QString compares UTF-16 units, which would put
    // characters beyond U+FFFF before those from U+E000 up. This has to happen before the article
    // is moved into the map.
    const QList<uint> points = article.title.toUcs4();
    article.title_order.assign(points.begin(), points.end());
    articles_.emplace(id, std::move(article));
    order_.push_back(id);
    // An empty context counts as none, so any number of articles may have one without colliding.
    if (!context.isEmpty()) contexts_.emplace(context, id);
}

bool HelpContent::valid(const Json& record) {
    if (!record.is_object()) return false;
    const auto id = record.find("id");
    if (id == record.end() || !article_id(*id)) return false;
    for (const char* key : {"title", "category", "summary"}) {
        if (!filled_text(record, key)) return false;
    }
    for (const char* key : {"body", "keywords", "related"}) {
        if (!text_list(record, key)) return false;
    }
    const auto context = record.find("context_id");
    return context == record.end() || context->is_string();
}

// A context takes precedence: if a text is both one article's context and another's id, the first
// is returned. The result is a copy, which the caller may keep or change.
std::optional<Json> HelpContent::get(const QString& ident) const {
    const auto context = contexts_.find(ident);
    const auto article = articles_.find(context != contexts_.end() ? context->second : ident);
    if (article == articles_.end()) return std::nullopt;
    return article->second.record;
}

QStringList HelpContent::categories() const {
    // A set, so that a folder of many categories costs no more than its length.
    QSet<QString> distinct;
    for (const auto& [id, article] : articles_) distinct.insert(article.category);
    QStringList names(distinct.begin(), distinct.end());
    std::sort(names.begin(), names.end(), code_point_less);
    return names;
}

// The pointers lead into articles_, so they are good only as long as this object lives. The
// category must match exactly, case included, and an empty one lets all through.
std::vector<const Json*> HelpContent::search(const QString& query, const QString& category) const {
    const QString key = search_key(query);
    struct Match {
        int rank;
        const Article* article;
        const QString* id;
    };
    std::vector<Match> matches;
    for (const auto& [id, article] : articles_) {
        if (!category.isEmpty() && article.category != category) continue;
        int rank = -1;
        // The first test that holds sets the rank, so an article counts by its best match. For the
        // query " Export ", the title "Export" ranks 0, "Export a book" 1, and an article with the
        // word only in its body 4.
        if (key.isEmpty() || article.title == key) rank = 0;
        else if (article.title.contains(key)) rank = 1;
        else if (any_contains(article.keywords, key)) rank = 2;
        else if (article.summary.contains(key)) rank = 3;
        else if (any_contains(article.body, key)) rank = 4;
        if (rank >= 0) matches.push_back({rank, &article, &id});
    }
    // Equal ranks go by title and equal titles by id. Ids are unique, so the order is the same on
    // every run although std::sort is not stable.
    std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.article->title_order != b.article->title_order) return a.article->title_order < b.article->title_order;
        return code_point_less(*a.id, *b.id);
    });
    std::vector<const Json*> found;
    found.reserve(matches.size());
    for (const Match& match : matches) found.push_back(&match.article->record);
    return found;
}

}  // namespace evrelle::help
