// The Cover step offscreen: the check of a chosen file (guidance, refusals, the header that claims
// a huge picture), the digest rule for the uploaded copy, the refusals of Continue and the help's
// link, and the arrangement at its threshold.
#include "fixtures/pictures.h"
#include "publish/cover_content.h"
#include "publish/cover_step.h"
#include "step_screen_fixture.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFile>
#include <QLabel>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

// Adds the gestures of the Cover step to the step-screen fixture. A test first queues a script
// with expect() and then calls show_cover(), which runs the script on the open dialog; what the
// step stored is read from state() afterwards.
class CoverStepTest : public evrelle::testing::StepScreenTest {
protected:
    // The QFile closes as it leaves scope, so the bytes are on disk before the caller uses the
    // path. A failed open is only recorded, because ASSERT cannot stand in a function that returns
    // a value.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Chooses `path` in the open step.
    void pick(QDialog& dialog, const QString& path) {
        // The answer is queued before the click, since the click asks for the file name at once.
        prompts->open_names.push_back(path);
        click(dialog, "Choose Cover…");
    }
    static QString validation(QDialog& dialog) { return dialog.findChild<QLabel*>("CoverValidation")->text(); }
    static QCheckBox* statement(QDialog& dialog, const char* start) {
        // A match on the start of the accessible name keeps the full wording of each statement out
        // of the tests. If none fits, the failure is recorded and null is returned.
        for (QCheckBox* each : dialog.findChildren<QCheckBox*>()) {
            if (each->accessibleName().startsWith(QString::fromUtf8(start))) return each;
        }
        ADD_FAILURE() << "no statement " << start;
        return nullptr;
    }
    static void state_everything(QDialog& dialog) {
        statement(dialog, "I own")->setChecked(true);
        statement(dialog, "I confirm")->setChecked(true);
        // The unnamed search takes the first combo box it finds. The entry is chosen by its stored
        // value "none", so its wording and position may change.
        auto* ai = dialog.findChild<QComboBox*>();
        ai->setCurrentIndex(ai->findData("none"));
    }
    // This is a copy: writing to it changes nothing, so the tests that prepare a section go
    // through state().sections.
    Json section() { return state().sections["cover"]; }
};

TEST(CoverTexts, GuidanceFormatAndTheHelpLink) {
    // Orientation and size are judged apart, one line each, orientation first. 1600 × 2400 passes
    // both; 1200 × 800 is wider than high and also too small, so it gets two warnings and no
    // "Ready" line.
    EXPECT_EQ(cover_guidance(1600, 2400, "PNG"), "Ready: 1600 × 2400 px PNG cover.");
    EXPECT_EQ(cover_guidance(1200, 800, "JPEG"),
              "Warning: the cover is not portrait orientation.\nWarning: 1200 × 800 px is below the recommended 1600 × 2400 px.");
    // The format comes from the file name's ending, in either case, and an ending other than these
    // kinds gives no format.
    EXPECT_EQ(cover_format("a.JPEG"), "JPEG");
    EXPECT_EQ(cover_format("a.png"), "PNG");
    EXPECT_FALSE(cover_format("a.bmp"));

    const QString limits = QStringLiteral("The prepared Read cover must be");
    const struct {
        Json config;
        QString link;
    } cases[] = {
        {Json::object(), ""},
        {{{"coverHelpUrl", "ftp://covers.example"}}, ""},
        {{{"coverHelpUrl", "https://"}}, ""},
        {{{"coverHelpUrl", "javascript:alert(1)"}}, ""},
        {{{"coverHelpUrl", "https://covers.example/make?a=1&b=2"}},
         "<a href=\"https://covers.example/make?a=1&amp;b=2\">covers.example</a>"},
    };
    for (const auto& c : cases) {
        const QString html = cover_help_html(c.config);
        EXPECT_TRUE(html.contains(limits));
        EXPECT_EQ(html.contains("<a "), !c.link.isEmpty()) << c.config.dump();
        if (!c.link.isEmpty()) {
            EXPECT_TRUE(html.startsWith("Don’t have a cover? You can create one at " + c.link + ", then upload it here."))
                << html.toStdString();
        }
    }
}

TEST_F(CoverStepTest, TheCheckGivesGuidanceOrTheRefusalOfThePreparation) {
    using evrelle::testing::picture_bytes;
    // 4000 × 2001 is 8,004,000 pixels and is refused, while the 2800 × 2800 picture below,
    // 7,840,000 pixels, passes. Refusals group the digits of a size with commas; the guidance does
    // not.
    const QString refused_size = "Error: The cover is 4,000 × 2,001 pixels.";
    // An empty format marks a refused file, and the loop derives from it that no name, preview or
    // bytes may remain. 8193 × 100 is refused although its area is small, so a side has its own
    // limit. png-named.jpg is recorded as JPEG because the name decides, not the bytes. text.png
    // has an accepted ending and fails only when it is read.
    const struct {
        QString name;
        QByteArray bytes;
        QString shown;  // the validation text, or its start for an error
        QString format;
    } cases[] = {
        {"tall.png", picture_bytes({1600, 2400}), "Ready: 1600 × 2400 px PNG cover.", "PNG"},
        {"square.jpg", picture_bytes({2800, 2800}, "JPEG", 60),
         "Warning: the cover is not portrait orientation.\nReady: 2800 × 2800 px JPEG cover.", "JPEG"},
        {"png-named.jpg", picture_bytes({120, 180}),
         "Warning: 120 × 180 px is below the recommended 1600 × 2400 px.", "JPEG"},
        {"wide.png", picture_bytes({4000, 2001}), refused_size, ""},
        {"long.png", picture_bytes({8193, 100}), "Error: The cover is 8,193 × 100 pixels.", ""},
        {"claims.png", evrelle::testing::png_claiming(30000, 30000), "Error: The cover is 30,000 × 30,000 pixels.", ""},
        {"picture.bmp", picture_bytes({60, 90}, "BMP"), "Error: Cover must be a JPEG or PNG image.", ""},
        {"text.png", "not a picture", "Error: Evrelle could not read this image.", ""},
    };
    for (const auto& c : cases) {
        const QString path = write(c.name, c.bytes);
        // The rows share one window. Without this reset the step would open with the cover that
        // the row before had accepted.
        state().cover_bytes.reset();
        expect("Cover", [&](QDialog& dialog) {
            pick(dialog, path);
            EXPECT_TRUE(validation(dialog).startsWith(c.shown)) << validation(dialog).toStdString();
            EXPECT_EQ(dialog.findChild<QLabel*>("CoverFileName")->text(), c.format.isEmpty() ? "No file selected" : c.name);
            // The widget is found as a QLabel by its object name and then cast, to reach
            // has_cover(). A failed ASSERT leaves only this lambda, not the test.
            auto* preview = dynamic_cast<CoverPreview*>(dialog.findChild<QLabel*>("CoverPreview"));
            ASSERT_TRUE(preview);
            EXPECT_EQ(preview->has_cover(), !c.format.isEmpty());
            // In the text of a Qt button && stands for one visible ampersand.
            click(dialog, "Save && Exit");
        });
        show_cover(window(), ACCOUNT);
        // Leaving with a refused file is allowed and brings up no message box: the validation
        // label alone reports it, and the section is saved with an empty format.
        EXPECT_TRUE(messages().isEmpty()) << c.name.toStdString();
        EXPECT_EQ(json_text(section(), "format"), c.format) << c.name.toStdString();
        EXPECT_EQ(state().cover_bytes.has_value(), !c.format.isEmpty());
    }
    // The last row was refused, so its section holds no size, and no declaration was chosen in any
    // row.
    EXPECT_EQ(section()["width"], 0);
    EXPECT_EQ(section()["aiDeclaration"], nullptr);
}

TEST_F(CoverStepTest, ReopeningChecksTheKeptBytesAndTheUploadedCopyStaysOnlyForTheSameFile) {
    const QString first = write("first.png", evrelle::testing::picture_bytes({160, 240}));
    // One more row of pixels is enough to give the second file another digest.
    const QString second = write("second.png", evrelle::testing::picture_bytes({160, 241}));
    expect("Cover", [&](QDialog& dialog) {
        pick(dialog, first);
        click(dialog, "Save && Exit");
    });
    show_cover(window(), ACCOUNT);
    const QString digest = json_text(section(), "sha256");
    // SHA-256 has 32 bytes, written as 64 hex digits.
    EXPECT_EQ(digest.size(), 64);
    state().sections["cover"]["storage"] = {{"checksum", "abc"}};

    const struct {
        QString path;
        bool kept;
    } cases[] = {{first, true}, {second, false}};
    for (const auto& c : cases) {
        // Both fields are put back each round because saving rewrites the section. The digest says
        // which file the uploaded copy was made from: choosing first.png again matches it and
        // storage stays, second.png does not and storage is dropped.
        state().sections["cover"]["storage"] = {{"checksum", "abc"}};
        state().sections["cover"]["sha256"] = to_std(digest);
        expect("Cover", [&](QDialog& dialog) {
            EXPECT_EQ(dialog.findChild<QLabel*>("CoverFileName")->text(), "first.png");  // checked again at opening
            pick(dialog, c.path);
            click(dialog, "Save && Exit");
        });
        show_cover(window(), ACCOUNT);
        EXPECT_EQ(section().contains("storage"), c.kept) << c.path.toStdString();
        // This second visit brings first.png back, so the next round opens with it and the saved
        // file compared at the end is the first one.
        expect("Cover", [&](QDialog& dialog) {
            pick(dialog, first);
            click(dialog, "Save && Exit");
        });
        show_cover(window(), ACCOUNT);
    }
    QFile saved(_publish_cover_path(window()));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The saved cover is the chosen file byte for byte, not a converted picture.
    EXPECT_EQ(saved.readAll(), evrelle::testing::picture_bytes({160, 240}));
}

TEST_F(CoverStepTest, ContinueRefusesInOrderAndAnUnreadableFileIsReported) {
    const QString cover = write("cover.png", evrelle::testing::picture_bytes({160, 240}));
    // Each case completes the step except for one point, so the message can come from that point
    // alone. The last lambda opens the step anew for each case.
    expect_refusals("Cover", [](QDialog&) {}, {
        {[&](QDialog& d) { state_everything(d); }, "Choose a valid JPEG or PNG cover before continuing."},
        {[&](QDialog& d) {
             pick(d, cover);
             state_everything(d);
             statement(d, "I own")->setChecked(false);
         },
         "Confirm that you have the right to use and publish this cover."},
        {[&](QDialog& d) {
             pick(d, cover);
             state_everything(d);
             // Index 0 is the entry that counts as no declaration, so this undoes the choice made
             // by state_everything().
             d.findChild<QComboBox*>()->setCurrentIndex(0);
         },
         "Complete the cover artwork declaration before continuing."},
        {[&](QDialog& d) {
             pick(d, cover);
             state_everything(d);
             statement(d, "I confirm")->setChecked(false);
         },
         "Confirm that the cover meets Evrelle's cover-content requirement before continuing."},
    }, [&] {
        // Without the reset a cover kept from an earlier case would satisfy the first one, which
        // chooses none.
        state().cover_bytes.reset();
        show_cover(window(), ACCOUNT);
    });

    expect("Cover", [&](QDialog& dialog) {
        pick(dialog, folder.filePath("missing.png"));
        // Checked while the dialog is open: the missing file has been reported once, and the step
        // can still be used. The folder picked next makes the second message counted below.
        EXPECT_EQ(prompts->titles(), QStringList{"Unable to open cover"});
        pick(dialog, folder.path());  // a folder is no file
        pick(dialog, cover);
        state_everything(dialog);
        click(dialog, "Continue");
    });
    // Continue opens the next step within the same show_cover() call, so its script must be queued
    // before that call.
    expect("Pricing & Availability", [](QDialog&) {});  // the Pricing step
    show_cover(window(), ACCOUNT);
    EXPECT_EQ(messages().size(), 2);
    EXPECT_EQ(section()["aiDeclaration"], "none");
    EXPECT_FALSE(QFile::exists(_publish_state_path(window())));  // Continue writes no draft

    QByteArray bytes;
    // An empty optional means success here; the bytes come back through the argument.
    EXPECT_TRUE(read_cover_file(cover, bytes) == std::nullopt);
    EXPECT_FALSE(bytes.isEmpty());
}

// The preview stands in a card that casts its own shadow. The window's own painting (not a render
// into a picture, which takes another path) could not begin the preview's painter inside the
// card's, so the preview was never drawn.
QStringList& painter_warnings() {
    // The list lives in a function because a Qt message handler is a plain function pointer: its
    // lambda can capture nothing and needs a place it can reach by name.
    static QStringList caught;
    return caught;
}

TEST_F(CoverStepTest, TheWindowPaintsThePreviewInsideItsShadowedCard) {
    expect("Cover", [&](QDialog& dialog) {
        painter_warnings().clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            if (text.startsWith(QLatin1String("QPainter"))) painter_warnings().append(text);
        });
        dialog.update();
        // update() only schedules a paint. The events are processed here so that the painting
        // happens while the handler is installed; otherwise the list would stay empty whatever the
        // painter did.
        QCoreApplication::processEvents();
        // The handler is global to the process, so it is put back before the result is checked.
        qInstallMessageHandler(previous);
        EXPECT_TRUE(painter_warnings().isEmpty()) << painter_warnings().join('\n').toStdString();
        click(dialog, "Save && Exit");
    });
    show_cover(window(), ACCOUNT);
}

TEST_F(CoverStepTest, TheDetailsMoveUnderThePreviewBelow900AndNoTextIsCutOff) {
    expect("Cover", [&](QDialog& dialog) {
        expect_columns_switch_at(dialog, "CoverContent", 900);
        // Nothing was chosen in this test, so the label shows its prompt instead of guidance.
        EXPECT_EQ(validation(dialog), "Choose a cover to run validation.");
        expect_no_text_cut_off(dialog);
    });
    show_cover(window(), ACCOUNT);
}

}  // namespace
