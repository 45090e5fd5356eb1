/*
 * Checks how the welcome banner is framed, painted, edited and shown on the Dashboard. A Framing
 * holds a zoom and a position from 0 to 1 on each axis; read_framing() takes it from the
 * preferences, draw_banner() paints with it, and the editor changes it by drag or slider. The
 * editor works on its own copy until save_position() stores it, whereas an uploaded image takes
 * effect at once. Pictures in two colours let single pixels tell which part of the art is visible.
 */
#include "author_hub/pages/banner.h"
#include "author_hub/pages/banner_editor.h"

#include "author_hub/pages/fake_hub.h"
#include "author_hub/preferences.h"
#include "support/test_support.h"
#include "theme/plain_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QToolButton>

namespace evrelle::author_hub {
namespace {

// Left half red, right half blue.
QImage halves(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The temporary painter ends with this statement, before the image is returned. Subtracting
    // width / 2 lets the blue half reach the edge at odd widths too.
    QPainter(&image).fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    return image;
}

QColor painted_at(const QImage& art, const Framing& framing, QPoint where) {
    QImage canvas(100, 100, QImage::Format_RGB32);
    QPainter painter(&canvas);
    draw_banner(painter, QRectF(0, 0, 100, 100), art, framing);
    // Painting must be finished before the canvas is read. The canvas is not filled beforehand, so
    // the colours tested have to come from draw_banner().
    painter.end();
    return canvas.pixelColor(where);
}

void drag(QWidget& widget, QPointF from, QPointF to) {
    // sendEvent() delivers at once, so the widget has handled the whole drag when drag() returns.
    // The buttons argument is the state after the event, hence none on release.
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

TEST(Banner, StoredFramingIsClampedOrDroppedAsAWhole) {
    // Numbers out of range are clamped one by one: zoom 5 becomes 3, x −1 becomes 0 and y 2
    // becomes 1. Absent keys take the defaults of zoom 1, x 1 and y 0.5, while null or a boolean
    // counts as a value that is no number.
    const struct {
        Json stored;
        Framing expected;
    } cases[] = {
        {Json{{"zoom", 5}, {"x", -1}, {"y", 2}}, {3, 0, 1}},
        {Json{{"zoom", 2.5}}, {2.5, 1, 0.5}},
        // One value that is no number: the default framing, the numbers beside it included.
        {Json{{"zoom", "big"}, {"x", 0.25}}, {1, 1, 0.5}},
        {Json{{"zoom", 2}, {"x", 0.25}, {"y", nullptr}}, {1, 1, 0.5}},
        {Json{{"zoom", 2}, {"x", true}}, {1, 1, 0.5}},
        {Json::array({1, 2}), {}},
        {Json(), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_framing(c.stored), c.expected) << c.stored.dump();
}

TEST(Banner, PositionChoosesWhichEdgeOfTheOverflowShows) {
    const QImage art = halves(200, 100);  // covers 100 x 100 at scale 1 with 100 px to spare
    const QPoint right_edge(98, 50);      // past the fade
    // Position 0 shows columns 0 to 100 of the art, all red; position 1 shows columns 100 to 200,
    // all blue.
    EXPECT_EQ(painted_at(art, {1, 0, 0.5}, right_edge), QColor(Qt::red));
    EXPECT_EQ(painted_at(art, {1, 1, 0.5}, right_edge), QColor(Qt::blue));
    // At the left edge the fade hides the art under the plain ground colour, the same colour that
    // a missing image leaves everywhere.
    EXPECT_EQ(painted_at(art, {1, 1, 0.5}, {2, 50}), QColor("#efe3d3"));
    EXPECT_EQ(painted_at(QImage(), {}, right_edge), QColor("#efe3d3"));
}

class BannerEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        hub.settings->set_account(SIGNED_IN);
        // Set after set_account(), which loads the hero's picture itself.
        hub.hero->art.image = halves(1600, 200);  // wider than the preview: horizontal overflow
    }
    // Called from the tests rather than SetUp(), because the dialog takes its starting framing
    // when it is built. The width is fixed at 580 so that drags have a known scale.
    BannerEditor& open() {
        editor = std::make_unique<BannerEditor>(*hub.hero, hub);
        editor->preview->resize(580, editor->preview->height());
        return *editor;
    }
    Json stored_framing() { return to_sorted(preferences::load(SIGNED_IN)).value("heroBannerFraming", Json()); }

    // The hub is declared before the editor so that it is destroyed after it; the editor holds
    // references to the hub and its hero.
    FakeHub hub;
    std::unique_ptr<BannerEditor> editor;
};

TEST_F(BannerEditorTest, DragsAndSlidersShareOneFraming) {
    BannerEditor& dialog = open();
    BannerPreview& preview = *dialog.preview;
    const QSize art = hub.hero->art.image.size();
    // The part of the scaled art that does not fit the preview's width. Dragging across all of it
    // moves x through its full range, so the drags below are given as fractions of it.
    const double overflow = art.width() * cover_scale(QSizeF(preview.size()), art, 1) - preview.width();
    ASSERT_GT(overflow, 100);

    // A drag far to the right stops at the left edge of the image.
    drag(preview, {300, 50}, {300 + 3 * overflow, 50});
    EXPECT_EQ(preview.framing.x, 0.0);
    EXPECT_EQ(dialog.sliders[1]->value(), 0);

    // Starts from x = 0, where the first drag ended. Moving left by 0.456 of the overflow
    // therefore gives x = 0.456, kept exactly although the slider shows whole hundredths.
    drag(preview, {300, 50}, {300 - 0.456 * overflow, 50});
    EXPECT_NEAR(preview.framing.x, 0.456, 1e-9);
    EXPECT_EQ(dialog.sliders[1]->value(), 46);
    dialog.sliders[0]->setValue(150);
    // Moving any slider takes the framing from all of them, so x changes from 0.456 to the
    // slider's 0.46.
    EXPECT_EQ(preview.framing, (Framing{1.5, 0.46, 0.5}));

    dialog.reset_position();
    EXPECT_EQ(dialog.sliders[0]->value(), 100);
    dialog.save_position();
    EXPECT_EQ(stored_framing(), (Json{{"zoom", 1.0}, {"x", 1.0}, {"y", 0.5}}));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(BannerEditorTest, ImageOfThePreviewsProportionsCannotBeMoved) {
    BannerPreview& preview = *open().preview;
    // With the art exactly the preview's size nothing overflows on either axis, so the drag has no
    // range to move in and the default framing must survive it.
    hub.hero->art.image = halves(preview.width(), preview.height());
    drag(preview, {100, 50}, {160, 90});
    EXPECT_EQ(preview.framing, Framing{});
}

TEST_F(BannerEditorTest, SlidersStartFromTheStoredClampedFraming) {
    OrderedJson changes = OrderedJson::object();
    changes["heroBannerFraming"] = OrderedJson{{"zoom", 5}, {"x", 0.125}, {"y", 0.5}};
    preferences::save(SIGNED_IN, changes);
    // Preferences written directly to disk reach the hero only when the account is set again.
    hub.settings->set_account(SIGNED_IN);
    BannerEditor& dialog = open();
    // 0.125 rounds half to even.
    EXPECT_EQ(dialog.sliders[0]->value(), 300);
    // Slider values are hundredths: 12.5 becomes 12, and a stored zoom of 5 is clamped to 3 and
    // shows as 300.
    EXPECT_EQ(dialog.sliders[1]->value(), 12);
    EXPECT_EQ(dialog.sliders[0]->accessibleName(), "Zoom");
    EXPECT_EQ(dialog.sliders[2]->accessibleName(), "Vertical position");
}

TEST_F(BannerEditorTest, CloseAfterAnUploadKeepsTheImageAndTheOldFraming) {
    OrderedJson changes = OrderedJson::object();
    changes["heroBannerFraming"] = OrderedJson{{"zoom", 2}, {"x", 0.0}, {"y", 0.0}};
    preferences::save(SIGNED_IN, changes);
    const QString path = hub.data.app_folder() + QStringLiteral("/upload.png");
    ASSERT_TRUE(halves(400, 100).save(path));
    // Queues the answer that the file dialog will give to upload_image().
    hub.prompts_.open_names.push_back(path);
    BannerEditor& dialog = open();
    dialog.upload_image();
    // Closing without saving drops changes to the framing, but the upload has already been stored
    // and shown.
    dialog.reject();
    EXPECT_EQ(hub.hero->art.image.size(), QSize(400, 100));
    EXPECT_EQ(hub.hero->framing, (Framing{2, 0, 0}));
    EXPECT_EQ(stored_framing(), (Json{{"zoom", 2}, {"x", 0.0}, {"y", 0.0}}));
}

TEST_F(BannerEditorTest, FailedSaveWarnsAndKeepsTheDialogOpen) {
    BannerEditor& dialog = open();
    // The account's folder cannot be made: a file holds its name.
    QDir().mkpath(QFileInfo(preferences::directory(SIGNED_IN)).path());
    // The folder has to go first, since a file cannot take the name of an existing folder.
    QDir(preferences::directory(SIGNED_IN)).removeRecursively();
    testing::write_bytes(preferences::directory(SIGNED_IN), "x");
    dialog.save_position();
    ASSERT_EQ(hub.prompts_.shown.size(), 1U);
    EXPECT_EQ(hub.prompts_.shown[0].title, "Welcome banner");
    // The dialog is not accepted, so the author can try again without losing the new position.
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

TEST_F(BannerEditorTest, PencilRunsTheEditorModallyOverTheBanner) {
    QSize shown;
    int previews = 0;
    // Steps are keyed by the dialog's title and run in place of its modal loop; the returned
    // number becomes the dialog's result.
    hub.prompts_.steps["Welcome banner image"] = [&](QDialog& dialog) {
        shown = dialog.size();
        previews = int(dialog.findChildren<BannerPreview*>().size());
        return int(QDialog::Rejected);
    };
    hub.hero->pencil->click();
    EXPECT_EQ(shown, QSize(640, 460));
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(hub.hero->pencil->accessibleName(), "Edit welcome banner image");
}

class HeroTest : public ::testing::Test {
protected:
    FakeHub hub;
};

TEST_F(HeroTest, RowTurnsToAColumnBelowNineHundredPixelsAndThePencilStaysInTheCorner) {
    DashboardHero& hero = *hub.hero;
    hub.window.show();
    // 900 px is the narrowest width that keeps the row.
    for (const auto& [width, row] : {std::pair{900, true}, std::pair{899, false}}) {
        hero.resize(width, 320);
        QApplication::processEvents();
        SCOPED_TRACE(width);
        EXPECT_EQ(hero.row->direction(), row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        // The 30 px pencil stays 12 px from the right and 10 px from the bottom: at 900 px wide
        // its corner is at (858, 280).
        EXPECT_EQ(hero.pencil->geometry(), QRect(width - 12 - 30, 320 - 10 - 30, 30, 30));
    }
    EXPECT_EQ(hero.pencil->toolTip(), workspace::plain_tooltip(QStringLiteral("Edit welcome banner image")));
    EXPECT_TRUE(hero.pencil->text().isEmpty());
    // The pencil is drawn, in the banner's brown, on a transparent ground.
    const QImage pencil = pencil_picture();
    EXPECT_EQ(pencil.size(), QSize(40, 40));
    EXPECT_EQ(pencil.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(pencil.pixelColor(28, 12).rgb(), QColor("#785738").rgb());
    // Hiding the name button keeps the greeting where it was.
    hero.resize(1000, 320);
    QApplication::processEvents();
    const QPoint title = hero.title->pos();
    hero.personalize->hide();
    QApplication::processEvents();
    EXPECT_EQ(hero.title->pos(), title);
}

TEST_F(HeroTest, AChosenBannerThatCannotBeReadShowsNoPicture) {
    EXPECT_EQ(hub.hero->art.image.size(), hub.banner_art.size());  // the packaged one by default
    OrderedJson changes = OrderedJson::object();
    // No file of this name was written. A chosen banner that is missing gives the plain ground,
    // not the packaged picture.
    changes["heroBanner"] = (hub.data.app_folder() + QStringLiteral("/gone.png")).toStdString();
    preferences::save(SIGNED_IN, changes);
    hub.hero->set_account(SIGNED_IN);
    EXPECT_TRUE(hub.hero->art.image.isNull());
    hub.hero->resize(400, 200);
    EXPECT_EQ(hub.hero->grab().toImage().pixelColor(200, 100), QColor("#efe3d3"));
}

TEST_F(HeroTest, MessagesShowTheNewestByDateAndOnlyTheLinksTheHubOffers) {
    EvrelleMessages& box = *hub.hero->messages;
    EXPECT_EQ(box.title->text(), "No new Evrelle updates.");
    EXPECT_TRUE(box.read_update->isHidden());
    EXPECT_TRUE(box.view_all->isHidden());

    Json opened;
    int histories = 0;
    // The box asks the hub for its callbacks when needed, so handlers set after the pages were
    // built still count.
    hub.callbacks_.open_dashboard_message = [&](const Json& message) { opened = message; };
    hub.callbacks_.open_dashboard_message_history = [&] { ++histories; };
    box.set_messages({{"m1", "May news", "", "2026-05-02"}, {"m2", "June news", "<b>bold</b>", "2026-06-01"},
                      {"m3", "Also June", "", "2026-06-01"}});
    // m2 and m3 share the newest date; the one listed first wins.
    EXPECT_EQ(box.title->text(), "June news");
    // The message body is shown literally, tags included.
    EXPECT_EQ(box.preview->text(), "<b>bold</b>");
    EXPECT_EQ(box.preview->textFormat(), Qt::PlainText);
    EXPECT_FALSE(box.read_update->isHidden());
    box.read_update->click();
    EXPECT_EQ(json_text(opened, "message_id"), "m2");
    box.view_all->click();
    EXPECT_EQ(histories, 1);

    // An empty body hides the preview line but leaves the date.
    box.set_messages({{"m1", "May news", "", "2026-05-02"}});
    EXPECT_TRUE(box.preview->isHidden());
    EXPECT_FALSE(box.date->isHidden());
}

TEST(BannerPreviewHeight, KeepsTheBannersProportionsWithinBounds) {
    // The height follows a width of 580: 580 × 360 / 1160 = 180. Results are held between 100 and
    // 220, so 2000 × 100, which gives 29, becomes 100, and 500 × 400, which gives 464, becomes
    // 220. A banner without width cannot be divided by and takes 220.
    const struct {
        QSize banner;
        int height;
    } cases[] = {{{1160, 360}, 180}, {{2000, 100}, 100}, {{500, 400}, 220}, {{0, 50}, 220}, {{1000, 250}, 145}};
    for (const auto& c : cases) EXPECT_EQ(preview_height(c.banner), c.height) << c.banner.width() << "x" << c.banner.height();
}

}  // namespace
}  // namespace evrelle::author_hub
