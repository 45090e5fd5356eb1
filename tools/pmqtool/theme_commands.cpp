// Commands over the program's look: one icon as a PNG, and a sample author dialog rendered with
// the author theme, so both can be judged from outside.
#include "pmqtool.h"

#include "common/error.h"
#include "common/fonts/fonts.h"
#include "common/paths.h"
#include "theme/author_components.h"
#include "theme/author_theme.h"
#include "theme/icons.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>

namespace evrelle::pmqtool {
namespace {

using namespace evrelle::workspace::author_theme;

// Writes PNG files: one icon at a chosen size, or a sample dialog, for which it also prints the
// rectangle of each named widget. The sample depends on its order: fonts are registered before any
// widget exists, the theme is applied once all widgets are in place, and the picture is taken
// after the dialog has been shown, sized and had its events handled. The image has a pixel ratio
// of 1, so the printed rectangles are also pixel positions in the PNG.
const char ICON_USAGE[] = "icon NAME SIZE OUT.png [COLOR]";

const Register icon_command{{"icon", ICON_USAGE, [](const QStringList& args) {
    if (args.size() != 3 && args.size() != 4) usage_error(ICON_USAGE);
    bool ok = false;
    const int size = args[1].toInt(&ok);
    // Text that is not a whole number leaves ok false. The upper bound also limits memory: 4096 by
    // 4096 at four bytes a pixel is 64 MiB.
    if (!ok || size < 1 || size > 4096) usage_error(ICON_USAGE);
    const QIcon icon = workspace::icon(args[0], args.size() == 4 ? args[3] : QString());
    if (icon.isNull()) throw Error(QStringLiteral("No icon named %1").arg(args[0]));
    // A recoloured icon holds fixed sizes; any other size is scaled from the nearest.
    QPixmap pixmap = icon.pixmap(QSize(size, size), 1.0);
    // QIcon may return a smaller pixmap than asked for. If 100 is requested and 64 comes back, it
    // is enlarged to 100, and ignoring the aspect ratio makes the result exactly square.
    if (pixmap.size() != QSize(size, size))
        pixmap = pixmap.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The format is named, so the output is a PNG whatever the file's extension.
    if (!pixmap.save(args[2], "PNG")) throw Error(QStringLiteral("Cannot write %1").arg(args[2]));
    return 0;
}}};

// Gives x, y, width and height, measured from root's top left corner. mapTo climbs through the
// parents, so root has to be the widget itself, which gives 0, 0, or one of its ancestors.
OrderedJson rect_of(QWidget* widget, QWidget* root) {
    const QPoint at = widget->mapTo(root, QPoint(0, 0));
    return OrderedJson::array({at.x(), at.y(), widget->width(), widget->height()});
}

QPushButton* button(const QString& text, const char* property, QWidget* parent) {
    auto* made = new QPushButton(text, parent);
    // Push buttons in a QDialog are auto-default unless told otherwise, and one of them could then
    // be drawn as the default button, which would spoil the sample of the plain looks.
    made->setAutoDefault(false);
    made->setProperty(property, true);
    return made;
}

const char SAMPLE_USAGE[] = "theme-sample OUT.png";

const Register sample_command{{"theme-sample", SAMPLE_USAGE, [](const QStringList& args) {
    if (args.size() != 1) usage_error(SAMPLE_USAGE);
    fonts::register_bundled_fonts(asset_path(QStringLiteral("fonts")));

    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* header = page_header(QStringLiteral("Insights"),
                               QStringLiteral("Reading figures the service has approved, day by day."), &dialog);
    auto* section = new AuthorFormSection(QStringLiteral("Listing"),
                                          QStringLiteral("How readers find the book in the reading app."), &dialog);
    section->body->addWidget(new AuthorFieldLabel(QStringLiteral("Title"), section));
    auto* field = new QLineEdit(QStringLiteral("The Lighthouse Keeper"), section);
    section->body->addWidget(field);
    auto* card = new AuthorInfoCard(QStringLiteral("Beta readers"),
                                    QStringLiteral("Three readers have finished the first chapter."), &dialog);
    // Has no parent until addLayout below hands it to the dialog's layout, which then owns it.
    auto* buttons = new QHBoxLayout;
    auto* primary = button(QStringLiteral("Publish"), "primary", &dialog);
    auto* destructive = button(QStringLiteral("Delete draft"), "destructive", &dialog);
    auto* disabled = button(QStringLiteral("Upload cover"), "primary", &dialog);
    disabled->setEnabled(false);
    buttons->addWidget(primary);
    buttons->addWidget(destructive);
    buttons->addWidget(disabled);
    buttons->addStretch(1);
    const struct { const char* key; const char* role; const char* text; } notes[] = {
        {"help-info", "info", "Changes are saved with the manuscript."},
        {"help-warning", "warning", "The cover is smaller than the reading app recommends."},
        {"help-error", "error", "The upload failed; nothing was published."},
        {"help-note", "note", "Insights are updated once a day."},
    };
    layout->addWidget(header);
    layout->addWidget(section);
    layout->addWidget(card);
    layout->addLayout(buttons);
    // Filled in the order of notes, so help[i] belongs to notes[i]; the loop that names the
    // rectangles relies on this.
    std::vector<QLabel*> help;
    for (const auto& note : notes) {
        help.push_back(style_help(new QLabel(QString::fromUtf8(note.text), &dialog), QLatin1String(note.role)));
        layout->addWidget(help.back());
    }
    layout->addStretch(1);
    apply_workflow_theme(&dialog);

    // Laid out as shown, at 720 px, with no focus and no pointer over it.
    dialog.setAttribute(Qt::WA_DontShowOnScreen);
    dialog.setFixedWidth(720);
    dialog.show();
    // Layout and focus changes caused by show() may still be queued. Handling them first means
    // that the focus widget and the heights read next are settled.
    QApplication::processEvents();
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    // heightForWidth returns -1 when the layout's height does not depend on its width, and the
    // size hint is used then. Otherwise wrapped text gets the height it needs at 720.
    dialog.resize(720, dialog.heightForWidth(720) > 0 ? dialog.heightForWidth(720) : dialog.sizeHint().height());
    // The resize can queue further layout work, which has to finish before rendering and before
    // the rectangles are read.
    QApplication::processEvents();

    QImage image(dialog.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1.0);
    // A new QImage holds undefined pixels, so it is cleared first; whatever the dialog leaves
    // unpainted stays transparent.
    image.fill(Qt::transparent);
    dialog.render(&image);
    // Throwing here comes before the rectangles are printed, so JSON appears only when the picture
    // was written.
    if (!image.save(args[0], "PNG")) throw Error(QStringLiteral("Cannot write %1").arg(args[0]));

    OrderedJson rects;
    const std::pair<const char*, QWidget*> named[] = {
        {"dialog", &dialog},   {"header", header},           {"header-icon", header->icon_label},
        {"section", section},  {"field", field},             {"card", card},
        {"primary", primary},  {"destructive", destructive}, {"disabled", disabled},
    };
    for (const auto& [key, widget] : named) rects[key] = rect_of(widget, &dialog);
    for (size_t i = 0; i < help.size(); ++i) rects[notes[i].key] = rect_of(help[i], &dialog);
    print(QByteArray::fromStdString(rects.dump()));
    return 0;
}}};

}  // namespace
}  // namespace evrelle::pmqtool
