/*
 * Tallies a content check's findings by category and reads the lexicon version from a scan's
 * result. The scan and the version lookup go through one function, so a scan passed in replaces
 * the installed checker for both.
 */
#include "publish/checks/content_declaration.h"

#include "content_checks/scan.h"

#include <algorithm>

namespace evrelle::publish {

OrderedJson _content_check_result(const QString& text, const ContentScan& scan) {
    return scan ? scan(text) : content_checks::scan(text);
}

Json category_counts(const Json& findings) {
    Json counts = Json::object();
    if (!findings.is_array()) return counts;
    for (const Json& finding : findings) {
        if (!finding.is_object()) continue;
        const Json& category = json_member(finding, "category", null_json());
        const QString key = category.is_string() ? json_text(finding, "category").trimmed() : QString();
        if (key.isEmpty()) continue;
        long long amount = 1;
        const Json& occurrences = json_member(finding, "occurrenceCount", null_json());
        // Only an integer counts: a boolean or a written-out decimal is not a count.
        if (occurrences.is_number_integer()) amount = std::max<long long>(1, occurrences.get<long long>());
        // Looking up a new key creates it as null, which is taken as 0. A finding " violence "
        // with 3 occurrences and a "violence" with 0 meet under one key and give 3 + 1 = 4.
        Json& count = counts[to_std(key)];
        count = (count.is_null() ? 0LL : count.get<long long>()) + amount;
    }
    return counts;
}

QString installed_lexicon_version(const ContentScan& scan) {
    const OrderedJson result = _content_check_result(QString(), scan);
    const auto found = result.find("lexiconVersion");
    return found != result.end() && found->is_string() ? to_qstring(found->get_ref<const std::string&>()) : QString();
}

}  // namespace evrelle::publish
