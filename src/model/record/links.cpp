/*
 * Reads link targets from text runs and sorts them into places in the book and web addresses. The
 * other functions go through of_run, so a damaged link value counts as no link for them all.
 */
#include "model/record/links.h"

#include <QUrl>

namespace evrelle::model::links {

std::optional<QString> of_run(const Json& run) {
    if (!run.is_object()) return std::nullopt;
    const auto found = run.find(KEY);
    if (found == run.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) return std::nullopt;
    return json_text(*found);
}

void carry(const Json& run, Json& into) {
    // Erasing matters when the target object already holds a link, which would otherwise outlive
    // the run it came from.
    if (of_run(run)) into[KEY] = run[KEY];
    else into.erase(KEY);
}

bool is_internal(const QString& link) { return link.startsWith(QLatin1Char('#')); }

QString target_block(const QString& link) { return is_internal(link) ? link.mid(1) : QString(); }

QString to_block(const QString& block_id) { return QLatin1Char('#') + block_id; }

bool may_open(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    // A mailto address has no host, so its path, the recipient, must be there instead.
    if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

std::optional<QString> destination(const Json& run, const std::function<std::optional<QString>(const QString& block)>& place) {
    const std::optional<QString> link = of_run(run);
    if (!link) return std::nullopt;
    if (is_internal(*link)) return place(target_block(*link));
    const QUrl url(*link);
    if (!may_open(url)) return std::nullopt;
    // The encoded form is plain ASCII, so reading it as Latin-1 loses nothing.
    return QString::fromLatin1(url.toEncoded());
}

// Several links to one block give a single id, and blocks without a runs array are passed over.
std::set<std::string> targets(const Json& blocks) {
    std::set<std::string> result;
    if (!blocks.is_array()) return result;
    for (const Json& block : blocks) {
        const Json& runs = json_member(block, "runs", null_json());
        if (!runs.is_array()) continue;
        for (const Json& run : runs)
            if (const auto link = of_run(run); link && is_internal(*link)) result.insert(to_std(target_block(*link)));
    }
    return result;
}

}  // namespace evrelle::model::links
