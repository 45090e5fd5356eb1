// Commands over the private reading edition: build one from a manuscript and its publish draft,
// check an archive, and prepare a cover as Publish does.
#include "pmqtool.h"

#include "common/error.h"
#include "common/json_writer.h"
#include "common/reading_edition.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/storage/identity.h"
#include "model/storage/package.h"
#include "publish/checks/manuscript_fingerprint.h"
#include "publish/draft_rules.h"
#include "publish/engine/document_reading.h"
#include "publish/publication_cover.h"
#include "publish/publication_upload.h"
#include "publish/reading_package.h"

namespace evrelle::pmqtool {

namespace {

// Registers one `pmr` command whose first argument picks the action, while the remaining arguments
// are parsed per action. `validate` and `cover` work on one input file alone. `ready` and `build`
// load the manuscript into an editor and fingerprint the document it then holds. `ready` reports
// that digest together with any refusal, whereas `build` hands it to the package builder and lets
// errors end the command.
constexpr const char* PMR_USAGE =
    "pmr build IN.pmq DRAFT.json OUT.pmr [--fingerprint HEX] [--cover IMAGE] | pmr validate FILE.pmr | "
    "pmr ready IN.pmq DRAFT.json [--cover IMAGE] | pmr cover IMAGE OUT.png";

const Register pmr_command{{"pmr", PMR_USAGE, [](const QStringList& given) {
    QStringList args = given;
    if (args.isEmpty()) usage_error(PMR_USAGE);
    const QString action = args.takeFirst();
    // The argument count is part of the match, so `validate` with two files passes this and the
    // later tests by and ends in the usage error before `build`.
    if (action == QLatin1String("validate") && args.size() == 1) {
        print(encoded(reading_edition::validate_package(read_file(args[0]))));
        return 0;
    }
    if (action == QLatin1String("cover") && args.size() == 2) {
        const publish::CoverPreparation cover = publish::prepare_cover(read_file(args[0]));
        // Both failing outcomes throw before the file is written, so OUT.png is left as it was. An
        // unreadable image gets the fixed text, a refused one the message that came with it.
        if (cover.outcome == publish::CoverPreparation::Outcome::unreadable) {
            throw Error(QString::fromUtf8(publish::COVER_MISSING));
        }
        if (cover.outcome == publish::CoverPreparation::Outcome::refused) throw Error(cover.message);
        write_file(args[1], cover.png);
        print(encoded(Json{{"width", cover.size.width()}, {"height", cover.size.height()}, {"bytes", cover.png.size()}}));
        return 0;
    }
    if (action == QLatin1String("ready")) {
        // The option is taken out first, so the count below sees only the manuscript and the
        // draft, wherever `--cover` stood.
        const std::optional<QString> cover = take_value(args, QStringLiteral("--cover"), PMR_USAGE);
        if (args.size() != 2) usage_error(PMR_USAGE);
        editor::PagedEditor editor;
        editor.set_project(model::load(args[0]));
        const QString digest =
            publish::manuscript_fingerprint(editor.core().document(), editor.core().project().settings);
        // A refusal is a result here and not a failure: it stays null when the draft is ready, and
        // the exit status is 0 either way. Reading the draft and the cover happens inside the
        // `try` as well, so an Error from either is reported as the refusal.
        Json refusal = nullptr;
        try {
            publish::check_ready(publish::draft_sections(read_json_file(args[1])),
                                 cover ? std::optional<QByteArray>(read_file(*cover)) : std::nullopt, digest);
        } catch (const Error& error) {
            refusal = to_std(error.message());
        }
        print(encoded(Json{{"fingerprint", to_std(digest)}, {"refusal", refusal}}));
        return 0;
    }
    if (action != QLatin1String("build")) usage_error(PMR_USAGE);
    const std::optional<QString> cover = take_value(args, QStringLiteral("--cover"), PMR_USAGE);
    const std::optional<QString> fingerprint = take_value(args, QStringLiteral("--fingerprint"), PMR_USAGE);
    if (args.size() != 3) usage_error(PMR_USAGE);

    // The manuscript as the editor holds it; its identity committed to the file, as publishing
    // from the program does.
    editor::PagedEditor editor;
    editor.set_project(model::load(args[0]));
    // A copy of the editor's record. The settings and project id below come from this copy, while
    // the text is read from the editor's own document.
    model::ProjectRecord project = editor.core().project();
    const model::BookIdentity identity = model::ensure_identity(project, args[0]);
    const Json draft = read_json_file(args[1]);
    publish::PackageSource source;
    source.book_id = identity.book_id;
    source.edition_id = identity.edition_id;
    source.project_id = json_text(project.manifest, "projectId");
    source.settings = project.settings;
    source.reading = publish::read_document(*editor.core().document(), project);
    if (cover) source.cover = read_file(*cover);
    // A digest given with `--fingerprint` is used as it stands, in place of the computed one and
    // without being compared with it.
    const QString digest =
        fingerprint ? *fingerprint : publish::manuscript_fingerprint(editor.core().document(), project.settings);
    const publish::BuiltPackage built = publish::build_package(source, draft, digest);
    // Written only once the package is built, so an error in any step above leaves OUT.pmr
    // untouched.
    write_file(args[2], built.archive);
    print(encoded(built.manifest));
    return 0;
}}};

}  // namespace

}  // namespace evrelle::pmqtool
