/*
 * Checks display runs against the plain text they describe, cuts them down to a selection, and
 * words delivery states for display. selected_runs walks the runs once, in order, and hands each
 * to check_run together with the end of the run before it; that running end is what keeps the
 * ranges sorted and free of overlap. A broken rule throws Error, so a caller gets a fully checked
 * list or none at all.
 */
#include "reader_integration/formatting_runs.h"

#include "common/base64.h"
#include "common/error.h"
#include "reader_integration/validators.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace evrelle::reader {

namespace {

// A closed list: check_run rejects a run with any other key, so a key newly written by
// capture_runs has to be added here too.
constexpr std::array<std::string_view, 12> RUN_KEYS{
    "start", "end", "bold", "italic", "underline", "strike", "font", "vertical", "image", "alt",
    "firstLineIndentEm", "paragraphStyle"};
constexpr std::array<std::string_view, 4> STYLE_KEYS{"kind", "alignment", "leftIndentEm", "rightIndentEm"};
constexpr std::array<std::string_view, 4> ALIGNMENTS{"left", "right", "center", "justify"};
constexpr std::array<std::string_view, 4> FLAGS{"bold", "italic", "underline", "strike"};
// Limits the Base64 text, not the picture: 2,800,000 characters stand for at most 2,100,000 bytes.
constexpr qsizetype MAX_IMAGE_TEXT = 2800000;

template <size_t N>
bool listed(std::string_view key, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), key) != names.end();
}

const OrderedJson* run_member(const OrderedJson& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// An integer offset, never a boolean or a real number; nullopt for anything else.
std::optional<qint64> run_offset(const OrderedJson& value) {
    // Tested first because an unsigned number also counts as an integer. A value above INT64_MAX
    // is pinned there instead of wrapping to a negative offset, and check_run then refuses it as
    // out of range.
    if (value.is_number_unsigned()) {
        const auto big = value.get<quint64>();
        return big > quint64(INT64_MAX) ? std::optional<qint64>(INT64_MAX) : qint64(big);
    }
    if (!value.is_number_integer()) return std::nullopt;
    return value.get<qint64>();
}

// Both ends are allowed, matching the 0 to 8 that clamped_em produces on capture; NaN fails both
// comparisons. The pointer must not be null, so callers test for the member first.
bool em_value(const OrderedJson* value) {
    if (!value->is_number()) return false;
    const double number = value->get<double>();
    return number >= 0 && number <= 8;
}


void check_style(const OrderedJson& style) {
    if (!style.is_object()) throw Error("Invalid beta paragraph style.");
    for (const auto& [key, value] : style.items())
        if (!listed(key, STYLE_KEYS)) throw Error("Invalid beta paragraph style.");
    // Each style member may be absent. The kind is free text of up to 100 code points, while the
    // alignment has to be one of the four listed words.
    if (const OrderedJson* kind = run_member(style, "kind")) {
        if (!kind->is_string()) throw Error("Invalid beta paragraph kind.");
        const auto characters = code_points(to_qstring(kind->get_ref<const std::string&>()));
        if (!characters || *characters > 100) throw Error("Invalid beta paragraph kind.");
    }
    if (const OrderedJson* alignment = run_member(style, "alignment"))
        if (!alignment->is_string() || !listed(alignment->get_ref<const std::string&>(), ALIGNMENTS))
            throw Error("Invalid beta paragraph alignment.");
    for (const char* inset : {"leftIndentEm", "rightIndentEm"})
        if (const OrderedJson* value = run_member(style, inset); value && !em_value(value))
            throw Error("Invalid beta paragraph inset.");
}

// Checks one run after `previous_end`; gives its range.
Range check_run(const OrderedJson& run, qint64 previous_end, const QString& content) {
    if (!run.is_object()) throw Error("Invalid beta formatting fields.");
    for (const auto& [key, value] : run.items())
        if (!listed(key, RUN_KEYS)) throw Error("Invalid beta formatting fields.");
    const OrderedJson* start_value = run_member(run, "start");
    const OrderedJson* end_value = run_member(run, "end");
    const auto start = start_value ? run_offset(*start_value) : std::nullopt;
    const auto end = end_value ? run_offset(*end_value) : std::nullopt;
    // Runs may touch or leave gaps but not overlap or be empty: after a run ending at 5, [5, 8)
    // passes while [4, 8) and [5, 5) throw. Offsets count UTF-16 units, as QString does.
    if (!start || !end || *start < previous_end || *start >= *end || *end > content.size())
        throw Error("Invalid beta formatting range.");
    for (std::string_view flag : FLAGS)
        if (const OrderedJson* value = run_member(run, std::string(flag).c_str()); value && !value->is_boolean())
            throw Error("Invalid beta style.");
    if (const OrderedJson* indent = run_member(run, "firstLineIndentEm"); indent && !em_value(indent))
        throw Error("Invalid paragraph indent.");
    if (const OrderedJson* style = run_member(run, "paragraphStyle")) check_style(*style);
    // Called for its checks alone; the returned string is dropped.
    if (const OrderedJson* font = run_member(run, "font")) text(*font, 200);
    if (const OrderedJson* vertical = run_member(run, "vertical"))
        if (!vertical->is_string() || (vertical->get_ref<const std::string&>() != "superscript" &&
                                       vertical->get_ref<const std::string&>() != "subscript"))
            throw Error("Invalid beta vertical style.");
    if (const OrderedJson* alt = run_member(run, "alt")) text(*alt, 2000);
    if (const OrderedJson* image = run_member(run, "image")) {
        const QString data = text(*image, MAX_IMAGE_TEXT, false);
        if (!strict_base64(data.toLatin1())) throw Error("Invalid beta image data.");
        // A picture run covers exactly one character, the object replacement character that Qt
        // keeps in the text for an inline object. The range check above has already made this
        // index valid.
        if (*end - *start != 1 || content[*start] != QChar(0xFFFC)) throw Error("Invalid beta image anchor.");
    }
    return {*start, *end};
}

}  // namespace

OrderedJson selected_runs(const OrderedJson& runs, const QString& content, const std::optional<Range>& selection) {
    if (!runs.is_array()) throw Error("Invalid beta formatting fields.");
    if (runs.size() > MAX_RUNS) throw Error("This beta has too many formatting runs. Send a smaller selection.");
    const Range range = selection.value_or(Range{0, content.size()});
    if (range.first < 0 || range.first > range.second || range.second > content.size())
        throw Error("Invalid selection range");
    OrderedJson kept = OrderedJson::array();
    qint64 previous_end = 0;
    for (const OrderedJson& run : runs) {
        const auto [start, end] = check_run(run, previous_end, content);
        previous_end = end;
        // Comes after check_run and the update of previous_end, so skipped runs still take part in
        // the order check. For a selection [10, 20), a run ending at 10 or starting at 20 shares
        // no character with it.
        if (end <= range.first || start >= range.second) continue;
        OrderedJson clipped = run;
        // With the selection [10, 20), a run [8, 14) becomes [0, 4) and a run [18, 25) becomes [8,
        // 10).
        clipped["start"] = std::max(range.first, start) - range.first;
        clipped["end"] = std::min(range.second, end) - range.first;
        // capture_runs puts these keys on a paragraph's first run, so here they belong to a
        // paragraph start that has been cut away.
        if (start < range.first) {
            clipped.erase("firstLineIndentEm");
            clipped.erase("paragraphStyle");
        }
        kept.push_back(std::move(clipped));
    }
    return kept;
}

// A "sent" delivery still reads as waiting; it becomes "received" when ReaderService::acknowledge
// records the reader's receipt.
QString delivery_label(const QString& state) {
    if (state == u"pending") return QStringLiteral("Waiting for reader");
    if (state == u"sent") return QStringLiteral("Waiting for receipt");
    if (state == u"received") return QStringLiteral("Received by reader");
    if (state == u"failed") return QStringLiteral("Delivery needs attention");
    if (state == u"sending") return QStringLiteral("Sending");
    return state;
}

}  // namespace evrelle::reader
