/*
 * Converts a master's stored objects into the runs of a one-paragraph scratch manuscript, has a
 * nested PagedEditor edit them, and on Save converts the captured runs back into objects.
 * scratch_project() and save() are the two halves of that conversion, so a property renamed or
 * rescaled in one needs its counterpart in the other. Header and footer texts take another path:
 * they are kept in working_ and copied to the scratch settings for display. Toolbar actions act on
 * the nested editor, and follow_nested() brings the state of its open text box back to the
 * controls.
 */
#include "editor/master_edit_dialog.h"

#include "common/ids.h"
#include "common/paths.h"
#include "editor/core/editing_core.h"
#include "editor/core/formatting_commands.h"
#include "editor/core/image_commands.h"
#include "editor/core/master_pages.h"
#include "editor/following_pages_dialog.h"
#include "editor/paged_editor.h"
#include "editor/text_box_edit.h"
#include "layout/header_footer.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "editor/text_box_view.h"
#include "editor/master_view.h"
#include "editor/context_menu_view.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace evrelle::editor {

namespace {

// A named constant, because json_member() hands back a reference to its fallback, which has to
// outlive the call.
const Json ZERO = 0;

// The scratch manuscript the nested editor shows: the manuscript's settings and pictures, and one
// paragraph whose runs are the objects.
model::ProjectRecord scratch_project(const model::ProjectRecord& manuscript, const Json& value) {
    // A manifest without a document type counts as a book.
    model::ProjectRecord scratch = model::new_project(json_text(manuscript.manifest, "documentType", QStringLiteral("book")));
    scratch.settings = manuscript.settings.is_object() ? manuscript.settings : Json::object();
    // The objects being edited are already runs of the scratch page; the manuscript's masters must
    // not come along with them.
    scratch.settings.erase("masterPages");
    // These come from the edited value and replace the header and footer of the manuscript
    // settings copied above.
    scratch.settings["header"] = region_texts(value, "header");
    scratch.settings["footer"] = region_texts(value, "footer");
    // Image runs refer to pictures by id, so the manuscript's stored entries have to be present
    // here too.
    scratch.extra = manuscript.extra;

    Json runs = Json::array();
    // A missing list falls back to null, which iterates zero times and leaves an empty page.
    for (const Json& object : json_member(value, "objects", null_json())) {
        if (!object.is_object()) continue;
        const Json& type = json_member(object, "type", null_json());
        // An object without a type is treated as a text box.
        if (type.is_null() || type == "textBox") {
            Json box = object;
            // The scratch manuscript shows the objects on its first page, whatever page they were
            // stored with.
            box["page"] = 0;
            runs.push_back({{"textBox", box}});
        } else if (type == "image") {
            // Reads a measure, or the fallback if it is missing or not a number. Width and height
            // are then converted to twips, which save() reverses; x and y pass unchanged.
            auto number = [&](const char* key, double fallback) {
                return json_number(json_member(object, key, null_json())).value_or(fallback);
            };
            // The picture keeps its layer: one behind the text stays behind it when saved.
            const bool behind = json_text(object, "layout", {}) == QLatin1String("behind");
            // The run's id is the picture's, taken from imageId; the object's own id is not
            // carried, and save() gives it a new one.
            runs.push_back({{"image",
                             {{"id", json_member(object, "imageId", null_json())},
                              {"layout", behind ? "behind" : "front"},
                              {"page", 0},
                              {"x", number("x", 0)},
                              {"y", number("y", 0)},
                              {"width", model::twips(number("width", 96))},
                              {"height", model::twips(number("height", 96))},
                              {"z", json_member(object, "z", ZERO)}}}});
        }
    }
    scratch.blocks = {{{"id", uid().toStdString()}, {"type", "paragraph"}, {"runs", runs}}};
    return scratch;
}

}  // namespace

// Copies the value into working_, builds the nested editor and toolbar, and connects them. The
// host is stored by reference and is also the parent, so it has to outlive the dialog.
MasterEditDialog::MasterEditDialog(PagedEditor& host, const QString& name, std::optional<int> page, const Json& value)
    : QDialog(&host), host_(host), name_(name), page_(page), working_(value) {
    // Both the name and a page are needed for a detached layout; save() tests the same pair to
    // choose where to write.
    const bool detached = name == QLatin1String("detached") && page;
    setWindowTitle(detached                          ? QStringLiteral("Editing Detached Page Layout")
                   : name == QLatin1String("first") ? QStringLiteral("Editing Master First Page")
                                                    : QStringLiteral("Editing Master Following Page"));
    setProperty("help_context", QStringLiteral("layout.master_commands"));
    resize(960, 800);

    auto* layout = new QVBoxLayout(this);
    badge_ = new QLabel(detached ? QStringLiteral("PAGE LAYOUT EDIT MODE • Changes apply only to this page")
                                 : QStringLiteral("MASTER EDIT MODE • Changes apply to every page using this master"));
    badge_->setStyleSheet(QStringLiteral("padding: 8px; background: #247a68; color: white; border-radius: 4px;"));
    layout->addWidget(badge_);

    // A child of this dialog, so Qt deletes it together with the dialog.
    nested_ = new PagedEditor(this, host.core().registry());
    // The mode is set before the project, so the editor never takes body text.
    nested_->master_view().set_master_edit_mode(true);
    nested_->set_project(scratch_project(host.core().project(), value));

    toolbar_ = new QToolBar;
    toolbar_->setMovable(false);
    // The lambdas below run long after this constructor. Capturing this reference binds them to
    // the editor itself, not to a local variable.
    PagedEditor& nested = *nested_;
    connect(toolbar_->addAction(QStringLiteral("Draw Text Box")), &QAction::triggered, this,
            nested.core().guarded_slot([&nested] { nested.text_box_view().begin_draw_text_box(); }));
    connect(toolbar_->addAction(QStringLiteral("Undo")), &QAction::triggered, this,
            nested.core().guarded_slot([&nested] { nested.commands().undo(); }));
    connect(toolbar_->addAction(QStringLiteral("Redo")), &QAction::triggered, this,
            nested.core().guarded_slot([&nested] { nested.commands().redo(); }));
    connect(toolbar_->addAction(QStringLiteral("Format Box")), &QAction::triggered, this,
            nested.core().guarded_slot([&nested] { nested.text_box_view().format_box_dialog(); }));
    for (const char* format : {"Bold", "Italic", "Underline"}) {
        QAction* action = toolbar_->addAction(QLatin1String(format));
        // The label doubles as the command name: "Bold" becomes "bold".
        const QString command = QString::fromLatin1(format).toLower();
        connect(action, &QAction::triggered, this,
                nested.core().guarded_slot([&nested, command] { nested.core().formatting().format_text(command); }));
        // Actions in this list need an open text box; follow_nested() turns them on and off
        // together.
        box_actions_.push_back(action);
    }
    QAction* color = toolbar_->addAction(QStringLiteral("Text Color…"));
    connect(color, &QAction::triggered, this, nested.core().guarded_slot([&nested] {
        // A cancelled choice comes back empty and leaves the format alone.
        if (const auto chosen = nested.context_menu_view().choose_context_text_color())
            nested.core().formatting().format_text(QStringLiteral("color"), json_string(*chosen));
    }));
    QAction* highlight = toolbar_->addAction(QStringLiteral("Highlight…"));
    connect(highlight, &QAction::triggered, this, nested.core().guarded_slot([&nested] {
        if (const auto chosen = nested.context_menu_view().choose_context_highlight_color())
            nested.core().formatting().format_text(QStringLiteral("highlight"), json_string(*chosen));
    }));
    box_actions_.insert(box_actions_.end(), {color, highlight});
    alignment_ = new QComboBox;
    alignment_->addItems({QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right"), QStringLiteral("Justify")});
    // The activated signal comes from a user's choice, not from setCurrentIndex(), so showing the
    // cursor's alignment does not apply it.
    connect(alignment_, &QComboBox::activated, this, nested.core().guarded_slot([&nested](int index) {
        // Same order as the combo's items and as the array in follow_nested(): "Right" is index 2
        // in all three.
        const Qt::Alignment alignments[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify};
        nested.core().formatting().align(alignments[std::clamp(index, 0, 3)]);
    }));
    toolbar_->addWidget(alignment_);
    for (const auto& [title, kind] : {std::pair("Bullets", "bullet"), std::pair("Numbering", "number")}) {
        QAction* action = toolbar_->addAction(QLatin1String(title));
        const QString style = QLatin1String(kind);
        connect(action, &QAction::triggered, this,
                nested.core().guarded_slot([&nested, style] { nested.commands().toggle_list(style); }));
        box_actions_.push_back(action);
    }
    font_ = new QFontComboBox;
    connect(font_, &QComboBox::activated, this, nested.core().guarded_slot([this, &nested] {
        nested.core().formatting().format_text(QStringLiteral("font"), json_string(font_->currentText()));
    }));
    toolbar_->addWidget(font_);
    size_ = new QSpinBox;
    size_->setRange(1, 200);
    // Set before valueChanged is connected, so the starting value formats nothing.
    size_->setValue(12);
    // Unlike activated, valueChanged also fires for setValue() from code; follow_nested() has to
    // block it.
    connect(size_, &QSpinBox::valueChanged, this, nested.core().guarded_slot([&nested](int points) {
        nested.core().formatting().format_text(QStringLiteral("size"), points);
    }));
    toolbar_->addWidget(size_);
    connect(toolbar_->addAction(QStringLiteral("Image…")), &QAction::triggered, this,
            nested.core().guarded_slot([this] {
                const QString path =
                    QFileDialog::getOpenFileName(this, QStringLiteral("Insert Master Image"), dialog_folder(),
                                                 QStringLiteral("Images (*.png *.jpg *.jpeg *.svg *.webp)"));
                // An empty path means the file dialog was cancelled.
                if (path.isEmpty()) return;
                remember_dialog_choice(path);
                insert_image(path);
            }));
    QAction* paragraph = toolbar_->addAction(QStringLiteral("Paragraph…"));
    connect(paragraph, &QAction::triggered, this,
            nested.core().guarded_slot([&nested] { nested.text_box_view().box_paragraph_dialog(); }));
    box_actions_.push_back(paragraph);
    fields_ = new QComboBox;
    fields_->addItems({QStringLiteral("Insert field…"), QStringLiteral("Page Number"), QStringLiteral("Total Pages"),
                       QStringLiteral("Document Title"), QStringLiteral("Author"), QStringLiteral("Section / Chapter"),
                       QStringLiteral("Date")});
    connect(fields_, &QComboBox::activated, this, nested.core().guarded_slot([this, &nested](int index) {
        // Lines up with the items above, entry by entry; index 0 is the prompt and inserts
        // nothing. A new field needs an item, a token and a higher limit in the test below.
        static const char* const tokens[] = {"", "{page}", "{pages}", "{title}", "{author}", "{section}", "{date}"};
        if (TextBoxEdit* box = nested.text_box_view().text_box_editor(); box && index > 0 && index < 7)
            box->textCursor().insertText(QLatin1String(tokens[index]));
        // Back to the prompt, as the combo works as a menu and holds no state.
        fields_->setCurrentIndex(0);
    }));
    toolbar_->addWidget(fields_);
    auto* headers = new QPushButton(QStringLiteral("Headers / Footers…"));
    connect(headers, &QPushButton::clicked, this, nested.core().guarded_slot([this] { headers_and_footers(); }));
    toolbar_->addWidget(headers);
    // Keeps the toolbar at full width, so a narrow dialog scrolls it instead of squeezing its
    // controls.
    toolbar_->setMinimumWidth(toolbar_->sizeHint().width());

    auto* scroller = new QScrollArea;
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->setWidget(toolbar_);
    // The horizontal scroll bar appears inside this fixed height, so the toolbar's own height is
    // not enough. Vertical scrolling is off.
    scroller->setFixedHeight(toolbar_->sizeHint().height() + 18);
    layout->addWidget(scroller);
    layout->addWidget(nested_, 1);

    auto* buttons = new QDialogButtonBox;
    QPushButton* save_button = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    // A save that fails leaves the dialog open with the author's work in it.
    connect(save_button, &QPushButton::clicked, this, host.core().guarded_slot([this] {
        save();
        accept();
    }));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Each caret move in the nested editor refreshes the toolbar; the direct call below sets the
    // state for the start, before any move.
    connect(nested_, &PagedEditor::positionChanged, this, &MasterEditDialog::follow_nested);
    follow_nested();
    // Closed either way, and gone once control is back in the event loop.
    connect(this, &QDialog::finished, this, [this] {
        close_nested();
        deleteLater();
    });
}

// Covers a dialog destroyed without having finished. The nested editor is still alive here, since
// child widgets are deleted later, by the base class.
MasterEditDialog::~MasterEditDialog() { close_nested(); }

bool MasterEditDialog::box_open() const { return nested_ && nested_->text_box_view().text_box_editor(); }

// Enables the box controls only while a text box is open and then shows the format at its cursor.
// Without one they keep their last values, disabled.
void MasterEditDialog::follow_nested() {
    const bool open = box_open();
    for (QWidget* control : std::initializer_list<QWidget*>{font_, size_, alignment_, fields_}) control->setEnabled(open);
    for (QAction* action : box_actions_) action->setEnabled(open);
    if (!open) return;
    // The controls show the box cursor's format without acting on it.
    const TextBoxEdit& box = *nested_->text_box_view().text_box_editor();
    const QTextCursor cursor = box.textCursor();
    const QTextCharFormat format = cursor.charFormat();
    // Supplies the family and size for text that sets none of its own.
    const QFont fallback = box.document()->defaultFont();
    // Blocked until the function returns. Without this, setValue() would send the size straight
    // back as a formatting command on a mere caret move.
    const QSignalBlocker font_quiet(font_), size_quiet(size_), alignment_quiet(alignment_);
    const QStringList families = format.fontFamilies().toStringList();
    font_->setCurrentText(families.isEmpty() ? fallback.family() : families.first());
    double points = fallback.pointSizeF();
    // A pixel size wins over a point size and is converted at 96 pixels to 72 points: 16 pixels
    // show as 12.
    if (format.hasProperty(QTextFormat::FontPixelSize)) points = format.intProperty(QTextFormat::FontPixelSize) * 72.0 / 96.0;
    else if (format.hasProperty(QTextFormat::FontPointSize)) points = format.fontPointSize();
    size_->setValue(int(std::lround(points)));
    // Drops vertical flags, which would make the comparison below fail. An alignment not in the
    // list shows as Left.
    const Qt::Alignment alignment = cursor.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    const Qt::Alignment alignments[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify};
    const auto found = std::find(std::begin(alignments), std::end(alignments), alignment);
    alignment_->setCurrentIndex(found == std::end(alignments) ? 0 : int(found - std::begin(alignments)));
}

// Shuts the nested editor down once. Both the finished handler and the destructor call this, and
// the flag turns the second call into nothing.
void MasterEditDialog::close_nested() {
    if (closed_) return;
    closed_ = true;
    nested_->shut_down();
}

// Inserts the picture, then selects it so that the layout command has a target. If the insertion
// reports false, nothing more happens.
void MasterEditDialog::insert_image(const QString& path) {
    PagedEditor& nested = *nested_;
    // A picture that cannot be used reaches the program's handler; the dialog stays open.
    nested.core().guarded([&] {
        if (!nested.core().images().insert_image(path)) return;
        ImageCommands& images = nested.core().images();
        // The insertion leaves the caret in the block after the picture, so the picture is looked
        // up at the start of the previous block.
        images.select_image(images.image_fragment_at_position(nested.core().cursor().block().previous().position()));
        nested.core().images().set_selected_image_layout(QStringLiteral("front"));
    });
}

// Edits the header and footer values in working_. The host sees none of this until save().
void MasterEditDialog::headers_and_footers() {
    FollowingPagesDialog dialog(this, working_);
    if (dialog.exec() != QDialog::Accepted) return;
    const Json edited = dialog.value();
    // Merged key by key, so whatever the dialog does not return stays in working_.
    for (const auto& [key, value] : edited.items()) working_[key] = value;
    // The nested editor holds a project of its own, which has to be given the new texts separately
    // from working_.
    model::ProjectRecord& scratch = nested_->core().project();
    scratch.settings["header"] = region_texts(working_, "header");
    scratch.settings["footer"] = region_texts(working_, "footer");
    // Changing settings does not touch the text document, so the repaint is requested here.
    nested_->viewport()->update();
}

// Rebuilds the object list from the nested document and hands it to the host. The master state is
// passed on last, so an exception before that leaves it unchanged.
void MasterEditDialog::save() {
    PagedEditor& nested = *nested_;
    // Must come before the capture, so that text still being edited in an open box is included.
    nested.text_box_view().finish_text_box_edit();
    const model::ProjectRecord captured = model::capture(*nested.core().document(), nested.core().project());

    // Starts empty: an object deleted in the editor simply does not come back. Runs that are
    // neither a box nor an image are left out.
    Json objects = Json::array();
    for (const Json& block : captured.blocks) {
        for (const Json& run : json_member(block, "runs", null_json())) {
            if (const Json& box = json_member(run, "textBox", null_json()); box.is_object()) {
                Json object = box;
                object["type"] = "textBox";
                object["masterId"] = name_.toStdString();
                objects.push_back(std::move(object));
            } else if (const Json& image = json_member(run, "image", null_json()); image.is_object()) {
                Json object = image;
                // The captured id names the picture, so it moves to imageId and the object gets a
                // new id. A picture "p1" comes back as imageId "p1".
                object["id"] = uid().toStdString();
                object["imageId"] = json_member(image, "id", null_json());
                object["type"] = "image";
                // Prefers the floating size and falls back to the plain one, then to 1440 twips,
                // which is one inch. The result is converted back from twips.
                auto size = [&](const char* floating, const char* plain) {
                    const Json& value = json_member(image, floating, null_json());
                    const Json& fallback = json_member(image, plain, null_json());
                    return model::units(json_number(value.is_null() ? fallback : value).value_or(1440));
                };
                object["width"] = size("floatWidth", "width");
                object["height"] = size("floatHeight", "height");
                objects.push_back(std::move(object));
            }
        }
    }
    working_["objects"] = objects;

    // A copy, so the host's state stays as it is until change_masters() receives the whole new
    // one.
    Json state = host_.core().masters().master_state();
    if (!state.is_object()) state = layout::empty_state();
    // A detached layout is stored under its page number as text, page 3 under "3"; a master is
    // stored under its name.
    if (name_ == QLatin1String("detached") && page_) state["assignments"][std::to_string(*page_)] = working_;
    else state["definitions"][name_.toStdString()] = working_;

    // Pictures inserted here join the manuscript.
    model::ProjectRecord& manuscript = host_.core().project();
    // Adds only entries the manuscript lacks, so a picture it already has keeps its bytes.
    for (const auto& [entry, bytes] : captured.extra)
        if (!manuscript.extra.get(entry)) manuscript.extra.set(entry, bytes);
    // Before the master change, so the host document already has the pictures the new objects
    // refer to.
    model::steps::install_image_resources(*host_.core().document(), manuscript);
    host_.core().masters().change_masters(state);
}

}  // namespace evrelle::editor

#include "moc_master_edit_dialog.cpp"
