/*
 * Builds problem reports and carries them between three forms: a text for people, a JSON request
 * for the service and a JSON draft on disk. A request starts without an id; its signature decides
 * whether a stored id is used again, and only then is the id appended. A draft is written in one
 * step and read back through checks that refuse the whole file at the first broken rule. Failures
 * to write or delete are thrown as Error, while reading hands its reason back as a value.
 */
#include "help/core/feedback.h"

#include "accounts/account_client.h"
#include "common/atomic_file.h"
#include "common/error.h"
#include "common/ids.h"
#include "common/json_writer.h"
#include "common/private_files.h"
#include "model/record/project.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>
#include <version>

#ifdef Q_OS_UNIX
#include <sys/utsname.h>
#endif

namespace evrelle::help {

namespace {

// The request and the draft: keys in their given order, ", " and ": ", non-ASCII as it is.
const JsonStyle WRITTEN{false, ", ", ": ", false, -1, false, false};
// The signature: keys sorted, non-ASCII escaped.
const JsonStyle SIGNED{true, ", ", ": ", true, -1, false, false};

// Drafts are small; a file far larger than any report is not one.
constexpr qint64 MAX_DRAFT_FILE_BYTES = 16 * 1024 * 1024;

// Turns each run of white space, line breaks included, into one space and trims the ends, so a
// value stays on one report line and an empty part leaves no gap.
QString single_spaced(const QString& text) { return text.simplified(); }

QString operating_system() {
#ifdef Q_OS_UNIX
    struct utsname name {};
    // When the call fails, control falls through to the values that Qt knows.
    if (::uname(&name) == 0) {
        return single_spaced(QString::fromLocal8Bit(name.sysname) + u' ' + QString::fromLocal8Bit(name.release) + u' ' +
                             QString::fromLocal8Bit(name.version));
    }
#endif
    return single_spaced(QSysInfo::kernelType() + u' ' + QSysInfo::kernelVersion() + u' ' + QSysInfo::productVersion());
}

// Clang is tested first because it defines __GNUC__ as well and would otherwise be reported as
// GCC.
QString runtime() {
#if defined(__clang__)
    QString compiler = QStringLiteral("C++ (Clang %1.%2.%3)").arg(__clang_major__).arg(__clang_minor__).arg(__clang_patchlevel__);
#elif defined(__GNUC__)
    QString compiler = QStringLiteral("C++ (GCC %1.%2.%3)").arg(__GNUC__).arg(__GNUC_MINOR__).arg(__GNUC_PATCHLEVEL__);
#elif defined(_MSC_VER)
    QString compiler = QStringLiteral("C++ (MSVC %1)").arg(_MSC_VER);
#else
    QString compiler = QStringLiteral("C++");
#endif
#if defined(_GLIBCXX_RELEASE)
    compiler += QStringLiteral("; libstdc++ %1 (%2)").arg(_GLIBCXX_RELEASE).arg(__GLIBCXX__);
#elif defined(_LIBCPP_VERSION)
    compiler += QStringLiteral("; libc++ %1").arg(_LIBCPP_VERSION);
#endif
    return compiler;
}

QString gui() {
    const QString version = QString::fromLatin1(qVersion());
    // For a version "a.b.c" this reads "Qt Widgets a.b; Qt a.b.c".
    return QStringLiteral("Qt Widgets %1; Qt %2").arg(version.section(u'.', 0, 1), version);
}

QString screen() {
    // The cast gives null in a program that runs without a GUI application, where there is no
    // screen to ask.
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    QScreen* primary = application ? QGuiApplication::primaryScreen() : nullptr;
    if (!primary) return QStringLiteral("Unavailable");
    // The size is in device-independent pixels, so the scale belongs to it: a panel of 3840 × 2160
    // pixels at scale 2 reads "1920 × 1080; scale 2".
    const QSize size = primary->size();
    return QStringLiteral("%1 × %2; scale %3")
        .arg(size.width())
        .arg(size.height())
        .arg(QString::number(primary->devicePixelRatio(), 'g', QLocale::FloatingPointShortest));
}

OrderedJson diagnostics_object(const Diagnostics& diagnostics) {
    OrderedJson object = OrderedJson::object();
    for (const auto& [key, value] : diagnostics) append_member(object, key.toStdString(), value.toStdString());
    return object;
}

// The reason must not be empty, since a non-empty failure is all that tells an unreadable draft
// from a missing one.
DraftReading refused(const char* reason) { return {std::nullopt, QString::fromLatin1(reason)}; }

}  // namespace

QString support_address() { return QStringLiteral(EVRELLE_SUPPORT_ADDRESS); }

bool public_https_endpoint(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    // The search for "@" covers the whole text, path and query too, and also catches an empty user
    // part, for which userInfo() is empty.
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           !url.host().isEmpty() && url.userInfo().isEmpty() && !text.contains(u'@');
}

FeedbackConfiguration configuration() {
    const accounts::AccountConfiguration settings =
        accounts::service_configuration(QStringLiteral("feedback.json"), "endpoint");
    const QString endpoint = json_text(settings.config, "endpoint");
    // An empty endpoint has neither scheme nor host, so it ends in this refusal as well.
    if (!public_https_endpoint(endpoint)) throw Error(ENDPOINT_REFUSAL);
    return {endpoint, accounts::trusted_certificates(settings.config, settings.folder)};
}

Diagnostics collect_diagnostics(const QString& theme, bool night) {
    // Any theme name other than these two is reported as "System".
    const QString shown_theme = theme == u"Light" || theme == u"Dark" ? theme : QStringLiteral("System");
#ifdef EVRELLE_PACKAGED
    const QString mode = QStringLiteral("Packaged");
#else
    const QString mode = QStringLiteral("Source");
#endif
    const QStringList& keys = diagnostic_keys();
    // The values pair with diagnostic_keys() by position alone. A key added or moved there needs
    // the same change here, and more keys than these nine values would make the loop below read
    // past the end. The time is taken in UTC, with its offset written out by hand.
    const QStringList values{
        QString::fromLatin1(model::APP_VERSION),
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("+00:00"),
        operating_system(),
        runtime(),
        gui(),
        QStringLiteral("%1-bit").arg(QSysInfo::WordSize),
        shown_theme + QStringLiteral("; night mode ") + (night ? QStringLiteral("on") : QStringLiteral("off")),
        screen(),
        mode};
    Diagnostics diagnostics;
    for (qsizetype index = 0; index < keys.size(); ++index) diagnostics.append({keys[index], values[index]});
    return diagnostics;
}

QString format_report(const QString& area, const QString& trying, const QString& happened,
                      const std::optional<Diagnostics>& diagnostics) {
    QStringList lines{QStringLiteral("EVRELLE PROBLEM REPORT"), QString()};
    // An empty list counts as no diagnostics, so the report says so instead of leaving a blank
    // block.
    if (diagnostics && !diagnostics->isEmpty()) {
        for (const auto& [key, value] : *diagnostics) lines << key + QStringLiteral(": ") + value;
    } else {
        lines << QStringLiteral("Diagnostics not included.");
    }
    // Each empty string becomes a blank line in the join. The two descriptions go in exactly as
    // given.
    lines << QString() << QStringLiteral("Area: ") + area << QString();
    lines << QStringLiteral("What I was trying to do:") << trying << QString();
    lines << QStringLiteral("What happened:") << happened << QString();
    lines << QStringLiteral("Recent errors: Not collected. Existing logs may contain private information.") << QString();
    lines << QStringLiteral("Privacy:") << QString::fromUtf8(PRIVACY)
          << QStringLiteral("No document, notes, comments, files or screenshots were attached automatically.");
    return lines.join(u'\n');
}

QString new_id() { return uid(); }

OrderedJson report_request(const QString& area, const QString& trying, const QString& happened,
                           const std::optional<Diagnostics>& diagnostics) {
    OrderedJson request = OrderedJson::object();
    append_member(request, "schemaVersion", 1);
    append_member(request, "area", area.toStdString());
    append_member(request, "trying", trying.toStdString());
    append_member(request, "happened", happened.toStdString());
    // The key is present even without diagnostics; none and an empty list give the same object and
    // so the same signature.
    append_member(request, "diagnostics", diagnostics ? diagnostics_object(*diagnostics) : OrderedJson::object());
    return request;
}

// The signature is the whole text, not a digest: it is as long as the request and contains both
// descriptions, also where a draft stores it.
QString request_signature(const OrderedJson& request) { return QString::fromStdString(write_json(request, SIGNED)); }

QByteArray encode_request(const OrderedJson& request) { return QByteArray::fromStdString(write_json(request, WRITTEN)); }

PreparedRequest prepare_request(const OrderedJson& request_without_id, const QString& stored_signature,
                                const QString& stored_id) {
    PreparedRequest prepared;
    prepared.signature = request_signature(request_without_id);
    // A retry of the same report keeps its id, so the service sees one reference; changed content
    // or a malformed stored id draws a new one. The diagnostics include the time in seconds, so
    // collecting them anew for the same descriptions also changes the signature. A retry has to
    // use the facts kept in the draft.
    prepared.id = prepared.signature == stored_signature && is_random_uuid(stored_id) ? stored_id : new_id();
    prepared.payload = request_without_id;
    // Appended after the signature is taken: with the id inside, a new id would change the
    // signature by itself.
    append_member(prepared.payload, "id", prepared.id.toStdString());
    prepared.body = encode_request(prepared.payload);
    return prepared;
}

// Only names the file; save_draft() makes the folder when it is needed.
QString draft_path() {
    const QString data_folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return QDir(data_folder).filePath(QStringLiteral("feedback/draft.json"));
}

QString recovered_draft_path(const QString& draft) {
    // The fresh id gives each recovery its own file, beside the unreadable draft and without
    // overwriting it or an earlier recovery.
    return QFileInfo(draft).dir().filePath(QStringLiteral("draft-recovered-") + new_id() + QStringLiteral(".json"));
}

// accept_draft() insists on every member written here. One that is added and made mandatory there
// would turn the drafts already on disk into unreadable ones.
QByteArray encode_draft(const FeedbackDraft& draft) {
    OrderedJson object = OrderedJson::object();
    append_member(object, "trying", draft.trying.toStdString());
    append_member(object, "happened", draft.happened.toStdString());
    append_member(object, "area", draft.area.toStdString());
    append_member(object, "include", draft.include);
    append_member(object, "facts", diagnostics_object(draft.facts));
    append_member(object, "id", draft.id.toStdString());
    append_member(object, "signature", draft.signature.toStdString());
    append_member(object, "submitted", draft.submitted);
    return QByteArray::fromStdString(write_json(object, WRITTEN));
}

void save_draft(const QString& path, const FeedbackDraft& draft) {
    const QByteArray bytes = encode_draft(draft);
    const QString folder = QFileInfo(path).absolutePath();
    if (!make_private_folder(folder)) throw Error(QStringLiteral("Cannot open feedback draft: %1").arg(folder));
    // Only Error gets the draft wording; other exceptions pass through unchanged.
    try {
        write_file_atomically(path, bytes);
    } catch (const Error& failure) {
        throw Error(QStringLiteral("Cannot save feedback draft: %1").arg(failure.message()));
    }
}

void remove_draft(const QString& path) {
    QFile file(path);
    if (file.exists() && !file.remove()) throw Error(QStringLiteral("Cannot delete feedback draft: %1").arg(file.errorString()));
}

// The checks run in a fixed order and the first that fails names the reason: texts, then facts,
// state and identity. A draft with a bad area and a bad id is therefore refused for its state.
DraftReading accept_draft(const QByteArray& bytes) {
    const std::optional<OrderedJson> parsed = parse_ordered_json(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!parsed || !parsed->is_object()) return refused("Invalid draft");
    const OrderedJson& object = *parsed;
    // Gives null for an absent member, so each result is tested before use. The pointers reach
    // into `parsed` and are good only within this function.
    const auto member = [&object](const char* key) -> const OrderedJson* {
        const auto found = object.find(key);
        return found == object.end() ? nullptr : &*found;
    };
    const OrderedJson* trying = member("trying");
    const OrderedJson* happened = member("happened");
    if (!trying || !happened || !trying->is_string() || !happened->is_string()) return refused("Invalid draft");
    const OrderedJson* facts = member("facts");
    if (!facts || !facts->is_object()) return refused("Invalid draft diagnostics");
    FeedbackDraft draft;
    // Facts keep the order of the file, and their names are not compared with diagnostic_keys(),
    // so a draft with another set of names still loads.
    for (const auto& [key, value] : facts->items()) {
        if (!value.is_string()) return refused("Invalid draft diagnostics");
        draft.facts.append({to_qstring(key), to_qstring(value.get_ref<const std::string&>())});
    }
    const OrderedJson* signature = member("signature");
    const OrderedJson* submitted = member("submitted");
    const OrderedJson* include = member("include");
    const OrderedJson* area = member("area");
    // The area has to be one that is offered now; renaming an area makes the drafts that hold the
    // former name unreadable.
    if (!signature || !signature->is_string() || !submitted || !submitted->is_boolean() || !include ||
        !include->is_boolean() || !area || !area->is_string() ||
        !report_areas().contains(to_qstring(area->get_ref<const std::string&>())))
        return refused("Invalid draft state");
    const OrderedJson* id = member("id");
    if (!id || !id->is_string() || !is_random_uuid(to_qstring(id->get_ref<const std::string&>())))
        return refused("Invalid draft identity");
    draft.trying = to_qstring(trying->get_ref<const std::string&>());
    draft.happened = to_qstring(happened->get_ref<const std::string&>());
    draft.area = to_qstring(area->get_ref<const std::string&>());
    draft.include = include->get<bool>();
    // The dereference relies on the is_random_uuid() check above having passed for the same text.
    draft.id = *normalized_uuid(to_qstring(id->get_ref<const std::string&>()));
    draft.signature = to_qstring(signature->get_ref<const std::string&>());
    draft.submitted = submitted->get<bool>();
    return {std::move(draft), {}};
}

DraftReading read_draft(const QString& path) {
    QFile file(path);
    // No file is a normal state: the result has neither a draft nor a failure.
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly)) return {std::nullopt, file.errorString()};
    if (file.size() > MAX_DRAFT_FILE_BYTES) return refused("Invalid draft");
    // The read has its own limit, so a file that grows after the size check is still not taken in
    // whole.
    const QByteArray bytes = file.read(MAX_DRAFT_FILE_BYTES + 1);
    // Tested before parsing, because a failed read can return part of the bytes and would then
    // pass for an invalid draft.
    if (file.error() != QFileDevice::NoError) return {std::nullopt, file.errorString()};
    return accept_draft(bytes);
}

}  // namespace evrelle::help
