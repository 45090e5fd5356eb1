/*
 * Runs the Cover step, from choosing a file to storing the answers in the wizard's state. Bytes
 * come from a picked file or from the state of an earlier visit, and both go through the same
 * validation, which fills the working cover only when everything passed. The refusal conditions
 * read that working cover and the live controls; the capture writes them to the draft section and
 * the state's cover bytes. Reading and checking run on a worker behind a progress dialog, and the
 * last result is kept for the whole process.
 */
#include "publish/cover_step.h"

#include "accounts/account_client.h"
#include "common/digest.h"
#include "common/images/pictures.h"
#include "publish/cover_content.h"
#include "publish/draft_store.h"
#include "publish/publication_cover.h"
#include "publish/publish_look.h"
#include "publish/step_base.h"
#include "publish/wizard_frame.h"
#include "publish/wizard_steps.h"
#include "shell/main_window.h"
#include "shell/prompts.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

namespace evrelle::publish {

namespace {

const char* const COVER_TITLE = "Cover";

// What the open step holds of the chosen cover; empty and invalid after a refusal.
struct WorkingCover {
    QByteArray bytes;
    QString filename;
    QString format;
    // The size the preparation reports, 0 while no cover has passed.
    int width = 0;
    int height = 0;
    // Digest of the chosen bytes; the capture compares it to see whether the stored cover is still
    // this one.
    QString sha256;
    bool valid = false;
};

// What the check gives back from the worker: the preparation and a picture the preview can show.
struct CheckedCover {
    CoverPreparation preparation;
    // A QImage because it is made on the worker, while a QPixmap belongs to the interface thread.
    // Null unless the outcome is prepared.
    QImage preview;
    QString sha256;
};

// Runs on the worker, so it must not touch a widget. The digest is taken of the bytes as given,
// not of the prepared result, and for a refused cover too.
CheckedCover check_cover(const QByteArray& bytes) {
    CheckedCover checked{prepare_cover(bytes), {}, QString::fromLatin1(sha256_hex(bytes))};
    if (checked.preparation.outcome == CoverPreparation::Outcome::prepared) {
        // The preview never shows more than 300 × 450 pixels, twice that on a dense screen.
        const QImage image = cover_preview_image(bytes, 900);
        // Fitted into the box, not stretched: 1600 × 2400 becomes 600 × 900, 2000 × 2000 becomes
        // 600 × 600. If no preview image could be made, the cover still passes and the placeholder
        // is shown.
        if (!image.isNull()) checked.preview = image.scaled(600, 900, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return checked;
}

// The last cover checked and what the check gave, so that the step reopened with the same cover
// shows it at once instead of checking it again behind the busy dialog. Interface thread.
struct LastChecked {
    // The key: the whole content is compared, so the same picture under another name is not
    // checked again.
    QByteArray bytes;
    CheckedCover checked;
};

LastChecked& last_checked() {
    static LastChecked kept;
    return kept;
}

// The reference points into the kept result and holds only until the next check replaces it. Empty
// bytes never count as a match, because the record starts out empty without having been checked.
const CheckedCover& checked_cover(QWidget* parent, const QByteArray& bytes) {
    LastChecked& last = last_checked();
    if (last.bytes.isEmpty() || last.bytes != bytes) {
        CheckedCover checked =
            _run_check_with_progress(parent, QString::fromLatin1(COVER_TITLE), [bytes] { return bytes; }, check_cover).second;
        // Replaced only once the check is back, so bytes and result belong together.
        last = {bytes, std::move(checked)};
    }
    return last.checked;
}

// A chosen file read and checked on the worker: a large photo takes a while to read, too.
struct ChosenCover {
    // When set, the reading failed and the other two members are left at their defaults.
    std::optional<QString> problem;
    QByteArray bytes;
    CheckedCover checked;
};

void tell_cover(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
    shell::Message message;
    message.icon = icon;
    message.title = title;
    message.text = text;
    shell::prompts_for(parent).message(parent, message);
}

}  // namespace

// Gives the problem as text for the author, or nothing on success; `bytes` is written only on
// success.
std::optional<QString> read_cover_file(const QString& path, QByteArray& bytes) {
    const QFileInfo info(path);
    // Tells an oversized file apart before reading it; a file of exactly the cap passes. A missing
    // path or a folder skips this test and is left to the read and its general message. The text
    // spells the cap out, so it has to change together with COVER_FILE_CAP.
    if (info.exists() && info.isFile() && info.size() > COVER_FILE_CAP) {
        return QStringLiteral("The file is larger than 64 MiB. Choose a smaller cover image.");
    }
    std::optional<QByteArray> read = pictures::read_regular_file(path, COVER_FILE_CAP);
    if (!read) return QStringLiteral("The file could not be read. Choose a cover image file you can open.");
    bytes = std::move(*read);
    return std::nullopt;
}

// The lambdas below hold references to this function's locals, so they must not be used after it
// returns.
void show_cover(shell::MainWindow& window, const Json& account) {
    WizardState& state = wizard_state(window);
    StepDialog dialog(&window, QStringLiteral("Cover"),
                      QStringLiteral("Choose the finished front cover readers will see in Evrelle Read."));
    dress_step(dialog, QString::fromLatin1(COVER_TITLE), 400, {1120, 850});

    // Has no parent yet; the stage's layout adopts it when the content is built.
    auto* preview = new CoverPreview;
    auto* choose = new QPushButton(QStringLiteral("Choose Cover…"), &dialog);
    _make_primary(choose);
    choose->setIcon(upload_icon(QColor("#fffdfa")));
    auto* file_label = label(QStringLiteral("No file selected"), QStringLiteral("WorkHint"), &dialog);
    file_label->setObjectName(QStringLiteral("CoverFileName"));
    auto* details = label(QStringLiteral("Accepted: JPEG or PNG\nRecommended: portrait orientation and at least 1600 × "
                                         "2400 pixels."),
                          QStringLiteral("WorkHint"), &dialog);
    auto* help = new QLabel(cover_help_html(accounts::account_settings()), &dialog);
    help->setObjectName(QStringLiteral("CoverHelp"));
    help->setTextFormat(Qt::RichText);
    help->setWordWrap(true);
    help->setOpenExternalLinks(true);
    auto* rights = new Confirmation(QStringLiteral("I own this cover or have permission to use and publish it."), &dialog);
    auto* ai = new QComboBox(&dialog);
    // Carries no data on purpose: an invalid currentData() is how the capture and the refusal
    // recognise a missing declaration. The data of the other items is what the draft stores, so
    // the visible texts can change without touching saved drafts.
    ai->addItem(QStringLiteral("Select one…"));
    ai->addItem(QStringLiteral("No generative AI used"), QStringLiteral("none"));
    ai->addItem(QStringLiteral("Generative AI used in part"), QStringLiteral("partial"));
    ai->addItem(QStringLiteral("Generative AI used substantially"), QStringLiteral("substantial"));
    auto* ai_label = caption(QStringLiteral("Cover artwork declaration *"), ai, &dialog);
    auto* safety = new Confirmation(
        QStringLiteral("I confirm the cover does not contain pornographic or explicit sexual imagery."), &dialog);
    auto* validation = label(QStringLiteral("Choose a cover to run validation."), QStringLiteral("CoverValidation"), &dialog);
    place_step_content(dialog, new CoverContent(preview, choose, file_label, details, help, rights, ai_label, ai, safety,
                                                validation));
    dialog.continue_button()->setIcon(continue_icon());
    dialog.continue_button()->setLayoutDirection(Qt::RightToLeft);

    // A copy, since the capture overwrites the section in the state and still needs the earlier
    // digest and storage afterwards. Anything but an object counts as no earlier answers.
    const Json previous = state.sections.contains("cover") && state.sections["cover"].is_object() ? state.sections["cover"]
                                                                                                  : Json::object();
    WorkingCover working;
    const auto validate = [&](const QByteArray& bytes, const QString& name) {
        // Cleared first, so that every early return below leaves the step without a valid cover.
        working = WorkingCover{};
        if (bytes.isEmpty()) {
            validation->setText(QStringLiteral("Choose a cover to run validation."));
            return;
        }
        // With a result already kept for these bytes this returns at once, without a progress
        // dialog.
        const CheckedCover& checked = checked_cover(&dialog, bytes);
        const CoverPreparation& prepared = checked.preparation;
        if (prepared.outcome == CoverPreparation::Outcome::unreadable) {
            validation->setText(QStringLiteral("Error: Evrelle could not read this image."));
            return;
        }
        if (prepared.outcome == CoverPreparation::Outcome::refused) {
            validation->setText(QStringLiteral("Error: ") + prepared.message);
            return;
        }
        // The format comes from the name, not the content, so a readable picture with another
        // suffix is still refused here.
        const std::optional<QString> format = cover_format(name);
        if (!format) {
            validation->setText(QStringLiteral("Error: Cover must be a JPEG or PNG image."));
            return;
        }
        // Guidance does not refuse: a small or landscape cover gets its warning and is valid all
        // the same.
        validation->setText(cover_guidance(prepared.size.width(), prepared.size.height(), *format));
        // Only the file's name is kept, so the folder it was chosen from does not get into the
        // draft.
        working = WorkingCover{bytes, QFileInfo(name).fileName(), *format, prepared.size.width(), prepared.size.height(),
                               checked.sha256, true};
        preview->set_cover(QPixmap::fromImage(checked.preview));
        file_label->setText(working.filename);
    };

    // Opening.
    _set_combo_data(ai, previous.contains("aiDeclaration") && previous["aiDeclaration"].is_string()
                            ? std::optional<QVariant>(json_text(previous, "aiDeclaration"))
                            : std::nullopt);
    // A missing member reads as null and leaves the box unticked; the same goes for the next one.
    rights->setChecked(json_member(previous, "rightsConfirmed", null_json()) == true);
    safety->setChecked(json_member(previous, "safetyConfirmed", null_json()) == true);

    QObject::connect(choose, &QPushButton::clicked, &dialog, [&] {
        const std::optional<QString> path = shell::prompts_for(&dialog).open_file_name(
            &dialog, QStringLiteral("Choose Evrelle Read Cover"), QStringLiteral("Cover Images (*.jpg *.jpeg *.png)"));
        // Cancelling the file dialog keeps the current cover.
        if (!path) return;
        ChosenCover chosen = _run_check_with_progress(&dialog, QString::fromLatin1(COVER_TITLE), [path] { return *path; },
                                                      [](const QString& file) {
                                                          ChosenCover read;
                                                          read.problem = read_cover_file(file, read.bytes);
                                                          if (!read.problem) read.checked = check_cover(read.bytes);
                                                          return read;
                                                      })
                                 .second;
        // Returns before validate() has cleared anything, so a file that cannot be read leaves the
        // earlier cover in place.
        if (chosen.problem) {
            tell_cover(&dialog, QMessageBox::Critical, QStringLiteral("Unable to open cover"), *chosen.problem);
            return;
        }
        // Must come before validate(), which then finds the bytes already checked; otherwise the
        // same cover would be checked twice, behind a second progress dialog. The bytes are copied
        // because the next line still needs them.
        last_checked() = {chosen.bytes, std::move(chosen.checked)};
        validate(chosen.bytes, *path);
    });

    // Also works without a valid cover: the section then gets empty names and zero sizes but keeps
    // the ticks and the declaration.
    const auto capture = [&] {
        Json section = {
            {"filename", to_std(working.filename)},
            {"format", to_std(working.format)},
            {"width", working.width},
            {"height", working.height},
            {"sha256", to_std(working.sha256)},
            {"rightsConfirmed", rights->isChecked()},
            {"aiDeclaration", ai->currentData().isValid() ? Json(to_std(ai->currentData().toString())) : Json(nullptr)},
            {"safetyConfirmed", safety->isChecked()},
        };
        // The storage record describes one particular picture, so it is carried over only while
        // the digest is unchanged; another cover drops it. Validity is tested too, so that the
        // empty digest of a missing cover cannot match a section captured without one.
        if (previous.contains("storage") && json_text(previous, "sha256") == working.sha256 && working.valid) {
            section["storage"] = previous["storage"];
        }
        state.sections["cover"] = section;
        // Set or cleared together with the section, so the state never pairs a refused cover's
        // section with older bytes.
        if (working.valid) state.cover_bytes = working.bytes;
        else state.cover_bytes.reset();
    };

    // Evaluated afresh at each call from the controls and the working cover, not from the captured
    // section. The cover's entry names no control; the others pass the one to correct.
    const auto refused = [&] {
        return refuse(&dialog, QString::fromLatin1(COVER_TITLE),
                      {{!working.valid, "Choose a valid JPEG or PNG cover before continuing.", nullptr},
                       {!rights->isChecked(), "Confirm that you have the right to use and publish this cover.", rights},
                       {!ai->currentData().isValid(), "Complete the cover artwork declaration before continuing.", ai},
                       {!safety->isChecked(),
                        "Confirm that the cover meets Evrelle's cover-content requirement before continuing.", safety}});
    };

    // Validating the bytes again rebuilds the preview, the texts and the working cover, none of
    // which the state holds. The fallback name is there for its suffix, without which
    // cover_format() would refuse the cover.
    if (state.cover_bytes && !state.cover_bytes->isEmpty()) {
        validate(*state.cover_bytes,
                 previous.contains("filename") ? json_text(previous, "filename") : QStringLiteral("saved-cover.jpg"));
    }
    // The dialog lives on this function's stack, so the step has to be finished when this call
    // returns.
    run_capturing_step(dialog, window, account, QStringLiteral("cover"), QStringLiteral("quality_check"),
                       QStringLiteral("pricing"), refused, capture);
}

}  // namespace evrelle::publish
