/*
 * Runs the built-in templates through the gallery, the editor and the package format, and leaves
 * pictures and packages in one folder. The gallery is walked first, with one screenshot per
 * category. A single editor is then reused for the templates: each one is created, edited and
 * undone, saved, loaded again and drawn page by page. The text taken right after creation is the
 * reference for both comparisons. A mismatch or a picture that cannot be written throws, so the
 * JSON result is reached only when all steps before it succeeded.
 */
#include "workspace/template_self_check.h"

#include "common/atomic_file.h"
#include "common/error.h"
#include "common/json_writer.h"
#include "editor/core/editing_core.h"
#include "editor/core/typing_commands.h"
#include "editor/paged_editor.h"
#include "layout/book_layout.h"
#include "model/mapping/document.h"
#include "model/storage/package.h"
#include "workspace/template_gallery.h"
#include "templates/document_templates.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QTabBar>
#include <QTextCursor>
#include <QTextDocument>

namespace evrelle::workspace {

namespace {

void require_same(const QString& found, const QString& expected, const QString& ident, const QString& step) {
    if (found != expected)
        throw Error(QStringLiteral("Template check failed: the text of ") + ident + QStringLiteral(" changed ") + step);
}

void draw_pages(editor::PagedEditor& editor, const QDir& dir, const QString& ident) {
    layout::BookLayout& pages = editor.core().page_layout();
    for (int page = 0; page < pages.pages(); ++page) {
        QImage picture(612, 792, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        // Every page fills the picture, whatever its own size.
        painter.scale(612 / pages.width(), 792 / pages.height());
        pages.draw_page(painter, page);
        painter.end();
        // Pages count from 0 in the layout but from 1 in file names: page 0 of a template with the
        // id "letter" becomes letter-1.png.
        const QString name = dir.filePath(QStringLiteral("%1-%2.png").arg(ident).arg(page + 1));
        if (!picture.save(name)) throw Error(QStringLiteral("Unable to write ") + name);
    }
}

}  // namespace

int template_check(const QString& folder) {
    QDir().mkpath(folder);
    const QDir dir(folder);
    OrderedJson result = OrderedJson::object();
    {
        // Locals are destroyed in reverse order, so the gallery goes before its owner. The block
        // ends both before the editor is built.
        QWidget owner;
        TemplateGallery gallery(folder, &owner);
        gallery.show();
        for (int index = 0; index < int(templates::CATEGORIES.size()); ++index) {
            gallery.categories->setCurrentIndex(index);
            // Lets the events caused by the category change run, so that the grab shows the new
            // cards.
            QApplication::processEvents();
            const QString category = QString::fromLatin1(templates::CATEGORIES[size_t(index)]);
            const QString name = dir.filePath(category.toLower() + QStringLiteral(".png"));
            if (!gallery.grab().save(name)) throw Error(QStringLiteral("Unable to write ") + name);
            result[category.toStdString()] = gallery.cards->count();
        }
        gallery.close();
    }

    editor::PagedEditor editor;
    // Stops the timers on every way out, a thrown Error included. Declared after the editor, it is
    // destroyed while the editor still exists.
    struct Stop {
        editor::PagedEditor& editor;
        ~Stop() { editor.core().stop_timers(); }
    } stop{editor};
    for (const templates::Template& source : templates::TEMPLATES()) {
        editor.set_project(templates::create_document(source.id));
        editor.core().repaginate();
        const QString text = editor.core().document()->toPlainText();
        editor.core().typing().insert_typing_text(QStringLiteral("Editable "));
        // Ends the typing group first, so that the undo meets a finished step.
        editor.core().end_typing_undo_group();
        editor.commands().undo();
        require_same(editor.core().document()->toPlainText(), text, source.id, QStringLiteral("after an edit and its undo"));

        const QString path = dir.filePath(source.id + QStringLiteral(".pmq"));
        model::safe_save(path, model::capture(*editor.core().document(), editor.core().project()));
        // Replaces the edited project with the one read from disk; the next comparison therefore
        // tests the package and not what was in memory.
        editor.set_project(model::load(path));
        editor.core().repaginate();
        require_same(editor.core().document()->toPlainText(), text, source.id, QStringLiteral("on its way through ") + path);
        draw_pages(editor, dir, source.id);
        result[source.id.toStdString()] = true;
    }

    JsonStyle style = JsonStyle::ordinary();
    style.item_separator = ",";
    style.indent = 2;
    write_file_atomically(dir.filePath(QStringLiteral("templates-result.json")),
                          QByteArray::fromStdString(write_json(result, style)));
    return 0;
}

}  // namespace evrelle::workspace
