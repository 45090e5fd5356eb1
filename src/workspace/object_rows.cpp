// The rows that replace the format row while an object on the page is selected: the image row and
// the text-box row.
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "shell/command_registry.h"
#include "shell/main_window.h"
#include "workspace/command_rows.h"
#include "editor/core/image_commands.h"
#include "editor/text_box_view.h"
#include "editor/image_view.h"

#include <QAction>
#include <QLabel>
#include <QToolBar>
#include <QToolButton>
#include <functional>

namespace evrelle::workspace {

namespace {

// The label is created without a parent; the tool bar it is added to takes ownership of it.
QLabel* row_label(const QString& text, int width, int height) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    set_row_size(label, width, height);
    label->setStyleSheet(QStringLiteral("font-weight:700;color:#245b55;letter-spacing:1px;"));
    return label;
}

}  // namespace

// Builds the row once and keeps its buttons in members, which refresh_image_row() later checks and
// enables to match the selected image. The handlers ask read_only() when they are clicked rather
// than when they are built, because a pane can change state after the row exists.
void CommandRows::build_image_row() {
    QToolBar* row = image_toolbar;
    row->addWidget(row_label(QStringLiteral("IMAGE"), 64, ROW_HEIGHT));
    row->addSeparator();
    const struct {
        const char* mode;
        const char* text;
        int width;
        const char* tooltip;
    } layouts[] = {{"inline", "Inline", 68, "Keep the image in line with text"},
                   {"square", "Wrap", 68, "Wrap text around the image"},
                   {"topbottom", "Top/Bottom", 92, "Keep text above and below the image"},
                   {"front", "Front", 68, "Place the image in front of text"},
                   {"behind", "Behind", 72, "Place the image behind text"}};
    // The mode string has three uses: key of the button map, argument of the layout command, and
    // the value refresh_image_row() compares with the image's layout. A spelling changed here
    // alone would leave its button unchecked. The handler captures a copy, since the table is gone
    // once this function returns.
    for (const auto& layout : layouts) {
        const QString mode = QString::fromLatin1(layout.mode);
        const QString text = QString::fromLatin1(layout.text);
        image_layout_buttons[mode] = add_plain_button(
            row, text, [this, mode] { if (!read_only()) window.editor()->core().images().set_selected_image_layout(mode); },
            layout.width, QString::fromLatin1(layout.tooltip), true, QStringLiteral("Image layout ") + text);
    }
    row->addSeparator();
    const struct {
        const char* text;
        const char* direction;
        Qt::Alignment alignment;
    } aligns[] = {{"L", "left", Qt::AlignLeft}, {"C", "center", Qt::AlignHCenter}, {"R", "right", Qt::AlignRight}};
    // The flag stored beside each button is the one its handler applies, and refresh_image_row()
    // tests the image's alignment against that same flag, so the two cannot drift apart.
    for (const auto& align : aligns) {
        const QString direction = QString::fromLatin1(align.direction);
        const Qt::Alignment alignment = align.alignment;
        image_align_buttons.emplace_back(
            alignment, add_plain_button(
                           row, QString::fromLatin1(align.text),
                           [this, alignment] { if (!read_only()) window.editor()->core().images().align_selected_image(alignment); }, 38,
                           QStringLiteral("Align image %1 (inline images)").arg(direction), true,
                           QStringLiteral("Align image ") + direction));
    }
    row->addSeparator();
    // The two layer buttons share one command and differ in the sign of the step: 1 moves the
    // image forward, -1 moves it back.
    image_forward_button = add_plain_button(
        row, QStringLiteral("Bring Forward"), [this] { if (!read_only()) window.editor()->core().images().change_selected_image_z(1); },
        100, QStringLiteral("Move this floating image one layer forward"));
    image_backward_button = add_plain_button(
        row, QStringLiteral("Send Back"), [this] { if (!read_only()) window.editor()->core().images().change_selected_image_z(-1); }, 88,
        QStringLiteral("Move this floating image one layer backward"));
    row->addSeparator();
    image_properties_button = add_plain_button(
        row, QStringLiteral("Size / Alt Text"), [this] { if (!read_only()) window.editor()->image_view().image_properties(); }, 104,
        QStringLiteral("Change image size, aspect ratio, and accessibility alt text"));
    image_delete_button = add_plain_button(
        row, QStringLiteral("Delete"), [this] { if (!read_only()) window.editor()->core().images().delete_selected_image(); }, 68,
        QStringLiteral("Delete selected image"));
}

// Brings the buttons in line with the selected image. Without a selected image it returns at once
// and the buttons keep their last state.
void CommandRows::refresh_image_row() {
    const std::optional<editor::ImageState> image = window.editor()->core().images().selected_image_state();
    if (!image) return;
    const bool editable = !read_only();
    const bool inline_image = image->layout == QLatin1String("inline");
    for (const auto& [mode, button] : image_layout_buttons) {
        button->setChecked(mode == image->layout);
        button->setEnabled(editable);
    }
    // Vertical bits and AlignAbsolute are dropped so that the comparisons below see a bare
    // horizontal flag. For example, AlignRight | AlignAbsolute | AlignVCenter becomes AlignRight,
    // and a value with vertical bits alone becomes 0, which counts as left.
    const Qt::Alignment alignment = image->alignment & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute;
    for (const auto& [flag, button] : image_align_buttons) {
        bool checked = false;
        // Paragraph alignment applies to inline images only, so for a floating image the three
        // buttons end up unchecked and disabled.
        if (inline_image) {
            // A paragraph without alignment counts as left; justified checks none of the three.
            if (flag == Qt::AlignLeft) checked = alignment == 0 || (alignment & Qt::AlignLeft);
            else checked = bool(alignment & flag) && !(alignment == Qt::AlignJustify);
        }
        button->setChecked(checked);
        button->setEnabled(inline_image && editable);
    }
    // Layer order is the opposite case: it is offered for images that are not inline.
    image_forward_button->setEnabled(!inline_image && editable);
    image_backward_button->setEnabled(!inline_image && editable);
    image_properties_button->setEnabled(editable);
    image_delete_button->setEnabled(editable);
}

// The entries here are plain actions with no checked state, so there is no refresh counterpart.
// They stay enabled in a read-only pane, and the handlers do nothing there.
void CommandRows::build_box_row() {
    QToolBar* row = box_toolbar;
    row->addWidget(new QLabel(QStringLiteral("Text Box  ")));
    // Both dialog entries open the one box dialog, which holds position, size and rotation too.
    const std::pair<const char*, std::function<void(editor::PagedEditor&)>> entries[] = {
        {"Fill / Border / Padding / Columns…", [](editor::PagedEditor& editor) { editor.text_box_view().format_box_dialog(); }},
        {"Position / Size / Rotate…", [](editor::PagedEditor& editor) { editor.text_box_view().format_box_dialog(); }},
        {"Duplicate", [](editor::PagedEditor& editor) { editor.text_box_view().duplicate_text_box(); }},
        {"Bring to Front", [](editor::PagedEditor& editor) { editor.text_box_view().arrange_text_box(true); }},
        {"Send to Back", [](editor::PagedEditor& editor) { editor.text_box_view().arrange_text_box(false); }}};
    // The table holds functions that take the editor as an argument, so the editor is looked up at
    // the moment of the click and not remembered from when the row was built. The init-capture
    // copies the function into the handler, because the table does not outlive this call. The
    // titles are read as UTF-8 because of the ellipsis character.
    for (const auto& [text, run] : entries) {
        connect(row->addAction(QString::fromUtf8(text)), &QAction::triggered, this,
                shell::guarded(QStringLiteral("Objects"), [this, run = run] {
                    if (read_only()) return;
                    run(*window.editor());
                }));
    }
    // This entry stays out of the table because it needs the command rows as well as the editor:
    // once editing has started, the contextual toolbar has to be synchronised with the new state.
    connect(row->addAction(QStringLiteral("Edit Text")), &QAction::triggered, this,
            shell::guarded(QStringLiteral("Objects"), [this] {
                if (read_only()) return;
                window.editor()->text_box_view().start_text_box_edit();
                sync_contextual_toolbar();
            }));
}

}  // namespace evrelle::workspace
