// Direct formatting commands of `pmqtool edit`, the format state, and the formatting marks of a
// page of a manuscript package.
#include "editor/core/editing_core.h"
#include "pmqtool.h"

#include "common/error.h"
#include "common/fonts/fonts.h"
#include "common/paths.h"
#include "editor/core/formatting_commands.h"
#include "editor/core/formatting_marks.h"
#include "editor/paged_editor.h"
#include "layout/book_layout.h"
#include "model/mapping/document.h"
#include "model/storage/package.h"

#include <QTextDocument>
#include <utility>

namespace evrelle::pmqtool {
namespace {

// Turns the words after an editing command's name into typed values and passes them to the
// FormattingCommands of the editor that `pmqtool edit` has opened. Most entries change the
// document and leave the capture of the record to that command; `state` sets the context's output
// instead, which is written in place of the record. `marks` stands apart: it loads a package, lays
// it out without an editor and prints the marks of one page.
editor::FormattingCommands& formatting(EditContext& context) { return context.editor.core().formatting(); }

// The whole text must be a number with a point for decimals, whatever the system's locale: "1.5"
// is accepted, "1,5" and "12pt" are not.
double number_of(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok) throw Error(QStringLiteral("%1 is not a number.").arg(text));
    return value;
}

// A command value: JSON when it reads as JSON (14, null, "x"), else the text itself (#aa0000,
// EB Garamond, or nothing at all).
Json value_of(const QString& text) {
    // JSON goes first, so 14 becomes a number and true a boolean. To pass such a word as text it
    // needs its own quotes, as in "14".
    if (std::optional<Json> value = parse_json(text.toUtf8())) return *value;
    return to_std(text);
}

const RegisterEdit edit_format{{"format", "format NAME [VALUE]", 1, [](EditContext& c, const QStringList& a) {
    // Leaving the value out is the same as writing null. The 1 after the function is the count of
    // optional arguments.
    formatting(c).format_text(a[0], a.size() > 1 ? value_of(a[1]) : null_json());
}, 1}};

const RegisterEdit edit_size_step{{"size-step", "size-step DELTA", 1, [](EditContext& c, const QStringList& a) {
    formatting(c).change_size(number_of(a[0]));
}}};

const RegisterEdit edit_indent{{"indent", "indent DELTA", 1, [](EditContext& c, const QStringList& a) {
    const double delta = number_of(a[0]);
    // The cast drops the fraction, so 1.5 compares with 1 and is refused, while 2.0 passes as 2.
    if (delta != int(delta)) throw Error(QStringLiteral("%1 is not a whole number of steps.").arg(a[0]));
    formatting(c).change_indent(int(delta));
}}};

const RegisterEdit edit_align{{"align", "align left|center|right|justify", 1, [](EditContext& c, const QStringList& a) {
    const std::pair<const char*, Qt::Alignment> alignments[] = {
        {"left", Qt::AlignLeft}, {"center", Qt::AlignHCenter}, {"right", Qt::AlignRight}, {"justify", Qt::AlignJustify}};
    // The return leaves the command at the first match, so the error below is reached only by a
    // name that is not in the table.
    for (const auto& [name, alignment] : alignments)
        if (a[0] == QLatin1String(name)) return formatting(c).align(alignment);
    throw Error(QStringLiteral("Unknown alignment %1: left, center, right or justify.").arg(a[0]));
}}};

// The state record, keys in the order callers show them.
const RegisterEdit edit_state{{"state", "state", 0, [](EditContext& c, const QStringList&) {
    const Json& state = formatting(c).state();
    OrderedJson record = OrderedJson::object();
    for (const char* key : editor::STATE_KEYS) append_member(record, key, to_ordered(state[key]));
    c.output = std::move(record);
}}};

constexpr const char* MARKS_USAGE = "marks IN.pmq PAGE   (pages counted from 0)";

const Register marks_command{{"marks", MARKS_USAGE, [](const QStringList& args) {
    if (args.size() != 2) usage_error(MARKS_USAGE);
    bool ok = false;
    const int page = args[1].toInt(&ok);
    // Must come before the layout, since line and page breaks depend on the fonts' measurements.
    fonts::register_bundled_fonts(asset_path(QStringLiteral("fonts")));
    const model::ProjectRecord project = model::load(args[0]);
    QTextDocument document;
    // The document is filled before the layout is built over it, as the layout takes both the
    // document and the project.
    model::populate(document, project);
    layout::BookLayout book(document, project);
    // The page can be checked only now, when the layout knows its page count. `ok` matters because
    // a failed toInt() gives 0, which would pass for the first page.
    if (!ok || page < 0 || page >= book.pages())
        throw Error(QStringLiteral("There is no page %1 in this manuscript.").arg(args[1]));
    OrderedJson marks = OrderedJson::array();
    for (const auto& mark : editor::formatting_marks::items(book, page)) {
        OrderedJson item = OrderedJson::object();
        append_member(item, "text", to_std(mark.text));
        append_member(item, "x", mark.point.x());
        append_member(item, "y", mark.point.y());
        append_member(item, "size", mark.size);
        marks.push_back(std::move(item));
    }
    print(ordered_text(marks));
    return 0;
}}};

}  // namespace
}  // namespace evrelle::pmqtool
