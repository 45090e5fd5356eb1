// The context menu's "Format" and "Paragraph" submenus and their colour choosers. Checks and
// current values come from the caret; an entry whose command this editor does not have yet is
// shown disabled, never as an entry that does nothing.
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"

#include "common/fonts/fonts.h"
#include "editor/core/document_state.h"
#include "editor/core/formatting_commands.h"
#include "model/mapping/document_format.h"

#include <QColorDialog>
#include <QMenu>
#include <QTextBlock>
#include <QTextList>
#include <cmath>

namespace evrelle::editor {

namespace {

// Fills two submenus on a parent menu that the caller passes in, and returns each of them.
// Formats, list and settings are read once while filling, so check marks show the caret's state at
// that moment and do not follow later changes. Choosing an entry goes through the editing core's
// guarded_slot to FormattingCommands, or to the host for the paragraph dialog. The two colour
// entries ask a chooser first and format nothing when it gives back no colour.
constexpr int FONT_SIZES[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 36, 48};

// A checkable entry; `run` is its command, and without one (or read-only) it is disabled.
QAction* add_entry(QMenu& menu, const QString& title, bool checked, bool editable,
                   const std::function<void()>& run) {
    QAction* action = menu.addAction(title);
    action->setCheckable(true);
    // Setting the mark emits toggled, not triggered, so filling the menu runs no command.
    action->setChecked(checked);
    action->setEnabled(editable && bool(run));
    // With the menu as context object the connection ends when that menu is destroyed. An empty
    // function is left unconnected, since calling one throws std::bad_function_call.
    if (run) QObject::connect(action, &QAction::triggered, &menu, run);
    return action;
}

// "bullet" for a list of discs, circles or squares, "number" for any other list, none outside one.
std::optional<QString> list_kind(const QTextBlock& block) {
    const QTextList* list = block.textList();
    if (!list) return std::nullopt;
    switch (list->format().style()) {
    case QTextListFormat::ListDisc:
    case QTextListFormat::ListCircle:
    case QTextListFormat::ListSquare: return QStringLiteral("bullet");
    // Letters and Roman numerals land here too, so a list counted a, b, c checks Numbering.
    default: return QStringLiteral("number");
    }
}

}  // namespace

QMenu* PagedEditor::build_context_format_menu(QMenu& parent) {
    QMenu* format = parent.addMenu(QStringLiteral("Format"));
    const bool editable = !core().read_only();
    // Qt gives the format at the cursor's position, not a merge over the selection, so a selection
    // of mixed formats shows the checks of one end only.
    const QTextCharFormat caret = core().cursor().charFormat();
    const Json& settings = core().project().settings;

    FormattingCommands& formatting = core().formatting();
    EditingCore& core = this->core();
    // The slot keeps `name` as a bare pointer, which holds because every caller below passes a
    // string literal. `value` is copied and so outlives this call.
    const auto command = [&core, &formatting](const char* name, Json value = null_json()) {
        return core.guarded_slot(
            [&formatting, name, value] { formatting.format_text(QString::fromLatin1(name), value); });
    };
    // Weights above Bold, such as Black, check this entry as well; a demibold run does not.
    add_entry(*format, QStringLiteral("Bold"), caret.fontWeight() >= QFont::Bold, editable, command("bold"));
    add_entry(*format, QStringLiteral("Italic"), caret.fontItalic(), editable, command("italic"));
    add_entry(*format, QStringLiteral("Underline"), caret.fontUnderline(), editable, command("underline"));
    add_entry(*format, QStringLiteral("Strikethrough"), caret.fontStrikeOut(), editable, command("strike"));
    format->addSeparator();

    const QStringList families = caret.fontFamilies().toStringList();
    // Just the first family counts; fallback families after it check nothing. Text without a
    // family of its own shows the project's font setting.
    const QString family = families.isEmpty() ? json_text(settings, "font") : families.front();
    QMenu* fonts = format->addMenu(QStringLiteral("Font"));
    // Names are compared exactly, so text in a font that is not among the available ones leaves
    // the whole submenu unchecked.
    for (const QString& available : fonts::available_font_families())
        add_entry(*fonts, available, available == family, editable, command("font", to_std(available)))
            ->setFont(QFont(available));

    // Pixel sizes hold points × 96 / 72 unrounded; halves go to the even neighbour.
    double size = manuscript_font_size(settings);
    // The pixel size wins where a format holds both: 16 pixels give 12 points. With neither
    // property the manuscript's size from the settings stays.
    if (caret.hasProperty(QTextFormat::FontPixelSize))
        size = model::pixels_to_points(caret.doubleProperty(QTextFormat::FontPixelSize));
    else if (caret.hasProperty(QTextFormat::FontPointSize))
        size = caret.fontPointSize();
    // A size of 10.5 checks the 10 entry and 11.5 the 12 entry, while 13 checks none because the
    // list has no such size.
    const long current = std::lrint(size);
    QMenu* sizes = format->addMenu(QStringLiteral("Font Size"));
    for (int entry : FONT_SIZES)
        add_entry(*sizes, QStringLiteral("%1 pt").arg(entry), entry == current, editable, command("size", entry));
    format->addSeparator();

    QAction* text_color = format->addAction(QStringLiteral("Text Color…"));
    text_color->setEnabled(editable);
    connect(text_color, &QAction::triggered, this, core.guarded_slot([this, &formatting] {
        if (auto color = choose_context_text_color()) formatting.format_text(QStringLiteral("color"), to_std(*color));
    }));
    QAction* highlight = format->addAction(QStringLiteral("Highlight Color…"));
    highlight->setEnabled(editable);
    connect(highlight, &QAction::triggered, this, core.guarded_slot([this, &formatting] {
        if (auto color = choose_context_highlight_color())
            formatting.format_text(QStringLiteral("highlight"), to_std(*color));
    }));
    format->addSeparator();
    QAction* clear = format->addAction(QStringLiteral("Clear Character Formatting"));
    clear->setEnabled(editable);
    connect(clear, &QAction::triggered, this, command("clear"));
    return format;
}

QMenu* PagedEditor::build_context_paragraph_menu(QMenu& parent) {
    QMenu* paragraph = parent.addMenu(QStringLiteral("Paragraph"));
    const bool editable = !core().read_only();
    // The whole value is compared below, so a paragraph that combines two alignment flags checks
    // no entry. Qt reports left for a paragraph with no alignment set, which therefore checks
    // Align Left.
    const int alignment = int(core().cursor().blockFormat().alignment());
    FormattingCommands& formatting = core().formatting();
    const auto align = [this, &formatting](Qt::Alignment to) {
        return core().guarded_slot([&formatting, to] { formatting.align(to); });
    };
    add_entry(*paragraph, QStringLiteral("Align Left"), alignment == Qt::AlignLeft, editable, align(Qt::AlignLeft));
    add_entry(*paragraph, QStringLiteral("Center"), alignment == Qt::AlignHCenter, editable, align(Qt::AlignHCenter));
    add_entry(*paragraph, QStringLiteral("Align Right"), alignment == Qt::AlignRight, editable, align(Qt::AlignRight));
    add_entry(*paragraph, QStringLiteral("Justify"), alignment == Qt::AlignJustify, editable, align(Qt::AlignJustify));
    paragraph->addSeparator();
    // Outside a list the optional is empty and compares unequal to both names, so neither entry is
    // checked.
    const std::optional<QString> kind = list_kind(core().cursor().block());
    // The empty command keeps this entry and the next one grey even in an editable manuscript, yet
    // their marks still tell the kind of list.
    add_entry(*paragraph, QStringLiteral("Bullets"), kind == QLatin1String("bullet"), editable, {});
    add_entry(*paragraph, QStringLiteral("Numbering"), kind == QLatin1String("number"), editable, {});
    paragraph->addSeparator();
    QAction* settings = paragraph->addAction(QStringLiteral("Paragraph Settings…"));
    settings->setEnabled(editable && host_ && host_->has_paragraph_dialog());
    // The lambda holds the editor, not the host, so the host is looked up and tested again when
    // the entry is chosen.
    connect(settings, &QAction::triggered, this, core().guarded_slot([this] {
        if (host_) host_->paragraph_dialog();
    }));
    return paragraph;
}

// A function set in color_chooser_ takes the place of the Qt dialog and must answer like it: an
// invalid QColor means cancelled.
std::optional<QString> PagedEditor::choose_color(const QString& title, const QColor& initial) {
    const QColor chosen = color_chooser_ ? color_chooser_(this, title, initial)
                                         : QColorDialog::getColor(initial, this, title);
    if (!chosen.isValid()) return std::nullopt;
    // HexRgb drops any transparency, and the result is lower case in the form "#ffe49a".
    return chosen.name(QColor::HexRgb).toLower();
}

std::optional<QString> PagedEditor::choose_context_text_color() {
    // Tested before the dialog opens: a read-only manuscript yields no colour, and the caller then
    // formats nothing.
    if (core().read_only()) return std::nullopt;
    const QTextCharFormat caret = core().cursor().charFormat();
    return choose_color(QStringLiteral("Text Color"),
                        caret.hasProperty(QTextFormat::ForegroundBrush) ? caret.foreground().color() : look_.text);
}

std::optional<QString> PagedEditor::choose_context_highlight_color() {
    if (core().read_only()) return std::nullopt;
    const QTextCharFormat caret = core().cursor().charFormat();
    // The property is tested first because a format without a background brush would report black
    // as its colour, and the dialog would start there instead of at the default.
    return choose_color(QStringLiteral("Highlight Color"), caret.hasProperty(QTextFormat::BackgroundBrush)
                                                               ? caret.background().color()
                                                               : QColor(QStringLiteral("#ffe49a")));
}

}  // namespace evrelle::editor
