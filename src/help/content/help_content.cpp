#include "help/content/help_content.h"

#include "common/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace evrelle::help {

namespace {

// White space as the help data's own tools count it: Unicode spaces and the four separators
// below the space character.
bool help_blank(const QString& text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.isSpace() || (c.unicode() >= 0x1c && c.unicode() <= 0x1f); });
}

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

bool text_list(const Json& record, const char* key) {
    const auto found = record.find(key);
    if (found == record.end()) return true;
    return found->is_array() && std::all_of(found->begin(), found->end(), [](const Json& item) { return item.is_string(); });
}

QString context_of(const Json& record) { return json_text(record, "context_id"); }

}  // namespace

QString resource_directory() { return asset_path(QStringLiteral("help")); }

HelpContent::HelpContent(const QString& directory) {
    QStringList files;
    const QDir folder(directory);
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
        const QByteArray bytes = file.read(MAX_HELP_FILE_BYTES + 1);
        // UTF-8 without a byte-order mark; the parser checks the UTF-8 of every string.
        if (bytes.size() <= MAX_HELP_FILE_BYTES && !bytes.startsWith("\xEF\xBB\xBF")) list = parse_json(bytes);
    }
    if (!list || !list->is_array()) {
        issues_ << QString::fromLatin1(INVALID_RESOURCE);
        return;
    }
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
    articles_.emplace(id, record);
    order_.push_back(id);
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

std::optional<Json> HelpContent::get(const QString& ident) const {
    const auto context = contexts_.find(ident);
    const auto article = articles_.find(context != contexts_.end() ? context->second : ident);
    if (article == articles_.end()) return std::nullopt;
    return article->second;
}

}  // namespace evrelle::help
