/*
 * Vets an archive in passes over its entry list, so the cheap checks on counts, sizes and names
 * finish before any content is inflated. Only XML parts in XML mode are read at all.
 */
#include "model/storage/archive_preflight.h"

#include "common/error.h"
#include "model/record/entry_names.h"

#include <set>
#include <string_view>

namespace evrelle::model {

namespace {

// Only `name` is folded, and only its ASCII letters, so `suffix` must be given in lower case:
// "A.XML" matches ".xml".
bool ends_with_lower(const std::string& name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = name[name.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

bool is_xml_part(const std::string& name) { return ends_with_lower(name, ".xml") || ends_with_lower(name, ".rels"); }

}  // namespace

// NUL bytes are dropped and letters upper-cased first, so "<!\0E\0N…" and "<!entity" count too.
bool declares_dtd(const QByteArray& content) {
    QByteArray folded;
    folded.reserve(content.size());
    for (char c : content) {
        // UTF-16 puts a NUL beside each ASCII letter; without them one byte search covers that
        // encoding too.
        if (c == '\0') continue;
        folded.append(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
    }
    return folded.contains("<!DOCTYPE") || folded.contains("<!ENTITY");
}

std::vector<zip::Entry> validate_archive(const zip::Archive& archive, bool xml, quint64 max_entries) {
    if (archive.entry_count() > max_entries) throw Error(LIMITS_MESSAGE);
    std::vector<zip::Entry> entries = archive.entries();
    // Stays at or below the limit, so the subtraction below cannot wrap: at 200000000, an entry
    // above 68435456 is refused.
    quint64 total = 0;
    for (const zip::Entry& entry : entries) {
        // Compared before adding so that a lying size cannot wrap the sum around.
        if (entry.size > MAX_ARCHIVE_BYTES - total) throw Error(LIMITS_MESSAGE);
        total += entry.size;
    }
    // The views borrow the names held in `entries`, which must not change while this set is in
    // use.
    std::set<std::string_view> names;
    for (const zip::Entry& entry : entries)
        if (!names.insert(entry.name).second) throw Error(DUPLICATE_COMPONENTS_MESSAGE);

    for (const zip::Entry& entry : entries) {
        safe_member_name(entry.name);
        if (entry.is_symlink() || entry.encrypted) throw Error(LINKED_OR_ENCRYPTED_MESSAGE);
        if (!xml || !is_xml_part(entry.name)) continue;
        // Must come before the read below, which inflates the entry.
        if (entry.size > MAX_XML_ENTRY_BYTES) throw Error(XML_TOO_LARGE_MESSAGE);
        if (declares_dtd(archive.read(entry))) throw Error(XML_DECLARATIONS_MESSAGE);
    }
    return entries;
}

}  // namespace evrelle::model
