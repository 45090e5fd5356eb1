// `pmqtool edit`: a record opened in an offscreen editor as the program opens a manuscript, the
// caret placed, one editing command run through the program's own command code, and the
// resulting record captured.
#include "editor/core/editing_core.h"
#include "pmqtool.h"

#include "common/error.h"
#include "editor/paged_editor.h"
#include "model/mapping/document.h"
#include "model/storage/style_library.h"

#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>
#include <optional>

namespace evrelle::pmqtool {

// Holds the table of editing commands and runs one of them on a record. The list is created on the
// first call, so commands defined in other files can join it during static initialisation in
// whatever order that happens. The `edit` command parses its options, finds the named entry, opens
// the record in an editor, places the cursor and hands over an EditContext. Afterwards it writes
// either the output the command left in that context or the record captured from the document.
std::vector<EditCommand>& edit_commands() {
    static std::vector<EditCommand> all;
    return all;
}

namespace {

constexpr const char* EDIT_USAGE =
    "edit IN.json OUT.json [--select FROM:TO | --caret AT] [--library DIR] [--undo] COMMAND [ARG...]";

// "P" or "P.K": paragraph P counted from 0, UTF-16 offset K inside it.
int document_position(const QTextDocument& document, const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    bool paragraph_ok = parts.size() <= 2;
    const int paragraph = parts.value(0).toInt(&paragraph_ok);
    bool offset_ok = true;
    const int offset = parts.size() == 2 ? parts[1].toInt(&offset_ok) : 0;
    const QTextBlock block = document.findBlockByNumber(paragraph);
    // toInt() has overwritten paragraph_ok, so the number of parts is tested again. A block's
    // length includes its paragraph separator: "Hello" has length 6, so offsets 0 to 5 are
    // accepted and 5 is the end of the paragraph. A negative or too large paragraph number gives
    // an invalid block.
    if (parts.size() > 2 || !paragraph_ok || !offset_ok || !block.isValid() || offset < 0 || offset >= block.length())
        throw Error(QStringLiteral("There is no position %1 in this manuscript.").arg(text));
    return block.position() + offset;
}

[[noreturn]] void edit_usage_error() {
    std::string usage = EDIT_USAGE;
    usage += "\ncommands:";
    // The list is read when the error occurs, so it shows the commands registered by then.
    for (const EditCommand& command : edit_commands()) usage += std::string("\n  ") + command.usage;
    usage_error(usage.c_str());
}

const Register edit_command{{"edit", EDIT_USAGE, [](const QStringList& given) {
    QStringList args = given;
    if (args.size() < 3) edit_usage_error();
    const QString in = args.takeFirst();
    const QString out = args.takeFirst();
    std::optional<QString> select, caret, library_folder;
    bool undo = false;
    // Options end at the first word without "--". What follows the command name is left alone, so
    // an argument such as -1 reaches the command.
    while (!args.isEmpty() && args.front().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--undo")) undo = true;
        else if (option == QLatin1String("--select") && !args.isEmpty() && !caret) select = args.takeFirst();
        else if (option == QLatin1String("--caret") && !args.isEmpty() && !select) caret = args.takeFirst();
        else if (option == QLatin1String("--library") && !args.isEmpty()) library_folder = args.takeFirst();
        else edit_usage_error();
    }
    if (args.isEmpty()) edit_usage_error();
    const QString name = args.takeFirst();
    const EditCommand* command = nullptr;
    for (const EditCommand& candidate : edit_commands())
        if (name == QLatin1String(candidate.name)) command = &candidate;
    // Commands index their arguments without checking, so the count must be settled here. "format"
    // requires one and allows one more, so it takes one or two.
    if (!command || args.size() < command->arguments || args.size() > command->arguments + command->optional_arguments)
        edit_usage_error();

    // As the program opens a manuscript: a valid record, installed in an editor.
    const model::ProjectRecord project = model::validate(read_record(in));
    editor::PagedEditor editor;
    editor.set_project(project);
    QTextDocument& document = *editor.core().document();
    QTextCursor cursor(&document);
    if (select) {
        const QStringList ends = select->split(QLatin1Char(':'));
        if (ends.size() != 2) edit_usage_error();
        // The first end becomes the anchor and the second the moving end, so "1.4:1.0" selects
        // backwards. With neither option the cursor stays at the start of the document.
        cursor.setPosition(document_position(document, ends[0]));
        cursor.setPosition(document_position(document, ends[1]), QTextCursor::KeepAnchor);
    } else if (caret) {
        cursor.setPosition(document_position(document, *caret));
    }
    editor.core().set_cursor(cursor);
    editor.core().cursor_updated();

    std::optional<model::StyleLibrary> library;
    if (library_folder) library.emplace(*library_folder);
    // The context holds a bare pointer into `library`, which therefore has to live until the
    // command has run.
    EditContext context{editor, library ? &*library : nullptr};
    command->run(context, args);
    // A command that sets an output is a query: its JSON takes the place of the record, and --undo
    // has no effect.
    if (context.output) {
        write_file(out, ordered_text(*context.output));
        return 0;
    }
    if (undo) editor.commands().undo();

    model::ProjectRecord captured;
    {
        // As a snapshot captures: no change signals while ids are repaired.
        const QSignalBlocker blocker(&document);
        captured = model::capture(document, editor.core().project());
    }
    write_file(out, record_text(captured));
    return 0;
}}};

}  // namespace
}  // namespace evrelle::pmqtool
