// Commands over the page layout: a manuscript package as PDF, the way the program exports it.
#include "pmqtool.h"

#include "common/fonts/fonts.h"
#include "common/paths.h"
#include "layout/book_layout.h"
#include "layout/pdf_export.h"
#include "model/mapping/document.h"
#include "model/mapping/image_document.h"
#include "model/storage/package.h"

namespace evrelle::pmqtool {
namespace {

const Register pdf_command{{"pdf", "pdf IN.pmq OUT.pdf", [](const QStringList& args) {
    if (args.size() != 2) usage_error("pdf IN.pmq OUT.pdf");
    fonts::register_bundled_fonts(asset_path(QStringLiteral("fonts")));
    const model::ProjectRecord project = model::load(args[0]);
    // The program's own document, whose pictures carry their links into the PDF.
    model::ImageDocument document;
    model::populate(document, project);
    layout::BookLayout book(document, project);
    const layout::PdfLinks links = layout::write_pdf(book, args[1], json_text(project.manifest, "title", {}));
    if (const QString notice = layout::links_notice(links); !notice.isEmpty()) print(notice.toUtf8());
    return 0;
}}};

}  // namespace
}  // namespace evrelle::pmqtool
