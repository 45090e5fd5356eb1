// Commands over the private reading edition: build one from a manuscript and its publish draft,
// check an archive, and prepare a cover as Publish does.
#include "pmqtool.h"

#include "common/error.h"
#include "common/json_writer.h"
#include "common/reading_edition.h"
#include "model/mapping/document.h"
#include "model/mapping/image_document.h"
#include "model/storage/identity.h"
#include "publish/engine/document_reading.h"
#include "publish/publication_cover.h"
#include "publish/reading_package.h"

namespace evrelle::pmqtool {

namespace {

constexpr const char* PMR_USAGE =
    "pmr build IN.pmq DRAFT.json OUT.pmr --fingerprint HEX [--cover IMAGE] | pmr validate FILE.pmr | pmr cover IMAGE OUT.png";

const Register pmr_command{{"pmr", PMR_USAGE, [](const QStringList& given) {
    QStringList args = given;
    if (args.isEmpty()) usage_error(PMR_USAGE);
    const QString action = args.takeFirst();
    if (action == QLatin1String("validate") && args.size() == 1) {
        print(encoded(reading_edition::validate_package(read_file(args[0]))));
        return 0;
    }
    if (action == QLatin1String("cover") && args.size() == 2) {
        const publish::CoverPreparation cover = publish::prepare_cover(read_file(args[0]));
        if (cover.outcome == publish::CoverPreparation::Outcome::unreadable) {
            throw Error(QString::fromUtf8(publish::COVER_MISSING));
        }
        if (cover.outcome == publish::CoverPreparation::Outcome::refused) throw Error(cover.message);
        write_file(args[1], cover.png);
        print(encoded(Json{{"width", cover.size.width()}, {"height", cover.size.height()}, {"bytes", cover.png.size()}}));
        return 0;
    }
    if (action != QLatin1String("build")) usage_error(PMR_USAGE);
    const std::optional<QString> cover = take_value(args, QStringLiteral("--cover"), PMR_USAGE);
    const std::optional<QString> fingerprint = take_value(args, QStringLiteral("--fingerprint"), PMR_USAGE);
    if (args.size() != 3 || !fingerprint) usage_error(PMR_USAGE);

    model::ProjectRecord project = read_manuscript(args[0]);
    const Json draft = read_json_file(args[1]);
    // The identity is committed to the manuscript's file, as publishing from the program does.
    const model::BookIdentity identity = model::ensure_identity(project, args[0]);
    publish::PackageSource source;
    source.book_id = identity.book_id;
    source.edition_id = identity.edition_id;
    source.project_id = json_text(project.manifest, "projectId");
    source.settings = project.settings;
    // The document as a session holds it: pictures registered, decoded when first asked for.
    model::ImageDocument document;
    model::populate(document, project);
    source.reading = publish::read_document(document, project);
    if (cover) source.cover = read_file(*cover);
    const publish::BuiltPackage built = publish::build_package(source, draft, *fingerprint);
    write_file(args[2], built.archive);
    print(encoded(built.manifest));
    return 0;
}}};

}  // namespace

}  // namespace evrelle::pmqtool
