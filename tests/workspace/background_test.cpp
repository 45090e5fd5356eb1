// The writing-workspace background: goal progress, painting, and picture jobs on the worker.
#include "background_fixture.h"
#include "common/digest.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QSignalSpy>
#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace evrelle;
using evrelle::testing::BackgroundTest;
using workspace::WritingWorkspaceBackground;

// Without a usable goal there is no ratio at all, which is different from a ratio of 0. With one,
// the result is words divided by goal, held between 0 and 1: 1500 / 1000 gives 1.0, and -20 words
// give 0.0. Words that are not finite also give no ratio.
TEST(BackgroundGoal, ProgressRatio) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        // Words and goal are Json values, so the table can hold what a project file may contain:
        // nothing, whole numbers, fractions or text.
        Json words;
        Json goal;
        std::optional<double> ratio;
    } cases[] = {
        {"absent goal", 10, nullptr, std::nullopt},
        {"zero goal", 10, 0, std::nullopt},
        {"negative goal", 10, -5, std::nullopt},
        {"goal not a number", 10, nan, std::nullopt},
        {"infinite goal", 10, infinity, std::nullopt},
        {"infinite words", infinity, 100, std::nullopt},
        {"goal as words", 10, "many", std::nullopt},
        {"goal as numeric text", 250, "1000", 0.25},
        {"half way", 500, 1000, 0.5},
        {"past the goal", 1500, 1000, 1.0},
        {"negative words", -20, 1000, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The ratios are compared exactly, which works because 0.25, 0.5, 1.0 and 0.0 have exact
        // binary forms.
        EXPECT_EQ(workspace::progress_ratio(c.words, c.goal), c.ratio);
    }
    // The text keeps the kind of number: the same goal stored as a whole number and as a fraction
    // gives two different texts.
    EXPECT_EQ(workspace::goal_text(Json(50000)), QStringLiteral("50000"));
    EXPECT_EQ(workspace::goal_text(Json(50000.0)), QStringLiteral("50000.0"));
}

// The crop is the largest centred part of the source with the target's proportions. For 1024 × 768
// onto 500 × 1000 the full height stays, the width is 768 × 0.5 = 384 and the left edge (1024 -
// 384) / 2 = 320. The target's size alone does not matter, so 50 × 50 takes a square picture
// whole. A side of zero or less gives an empty rectangle.
TEST(BackgroundGoal, CoverCrop) {
    const struct {
        double sw, sh, tw, th;
        QRectF crop;
    } cases[] = {
        {1024, 768, 1024, 768, {0, 0, 1024, 768}},
        {1024, 768, 500, 1000, {320, 0, 384, 768}},  // tall target: the middle of a wide picture
        {768, 1024, 1000, 500, {0, 320, 768, 384}},
        {100, 100, 50, 50, {0, 0, 100, 100}},
        {0, 100, 50, 50, {}},
        {100, 100, 0, 50, {}},
        {100, 100, 50, -1, {}},
    };
    for (const auto& c : cases) {
        const QRectF crop = workspace::cover_crop(c.sw, c.sh, c.tw, c.th);
        EXPECT_EQ(crop, c.crop) << c.sw << "x" << c.sh << " onto " << c.tw << "x" << c.th;
    }
}

TEST(BackgroundGoal, ShadowImage) {
    const QImage shadow = workspace::shadow_image();
    ASSERT_EQ(shadow.size(), QSize(320, 320));
    // In this format the colour is not multiplied by its alpha, so the centre can be compared with
    // the plain shadow colour although it is mostly transparent.
    ASSERT_EQ(shadow.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(shadow.pixelColor(0, 0).alpha(), 0);
    const QColor centre = shadow.pixelColor(160, 160);
    EXPECT_EQ(centre.rgb(), QColor(20, 31, 38).rgb());
    // Near shadow 255 × 0.1 → 26 plus most of the ambient 255 × 0.16 → 41.
    EXPECT_GE(centre.alpha(), 60);
    // Adding the two gives 26 + 41 = 67, the upper limit. Laid over each other they give about 26
    // + 41 × (1 - 26 / 255) ≈ 63, and the ambient part may be slightly weaker at the centre.
    EXPECT_LE(centre.alpha(), 67);
    // Columns 100 and 219 mirror each other in a picture 320 wide, since 319 - 100 = 219.
    EXPECT_EQ(shadow.pixelColor(100, 160).alpha(), shadow.pixelColor(219, 160).alpha());
    EXPECT_GT(shadow.pixelColor(100, 160).alpha(), shadow.pixelColor(40, 160).alpha());
}

// The fallback matters when the mode is "goal" and the goal is missing, zero or negative. An
// unknown mode, such as "Goal" with a capital, counts as "none", and "goal" as its own fallback
// becomes "blur".
TEST_F(BackgroundTest, ModeAndFallbackDecideTheBlur) {
    WritingWorkspaceBackground& shown = make();
    const struct {
        const char* mode;
        const char* fallback;
        Json goal;
        const char* effective;
        // A full blur is 32 and a clear picture 1.5. In goal mode the 30.5 between them shrinks
        // with progress: 250 of 1000 words leaves 0.75 of it, so 1.5 + 22.875 = 24.375.
        double amount;
    } cases[] = {
        {"goal", "blur", nullptr, "blur", 32.0},   {"goal", "clear", 0, "clear", 1.5},
        {"goal", "none", -3, "none", 1.5},         {"goal", "blur", 1000, "goal", 1.5 + 30.5 * 0.75},
        {"blur", "clear", 1000, "blur", 32.0},     {"clear", "blur", 1000, "clear", 1.5},
        {"none", "blur", 1000, "none", 1.5},       {"Goal", "blur", 1000, "none", 1.5},
        {"goal", "goal", nullptr, "blur", 32.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + "/" + c.fallback);
        shown.set_options(QString::fromLatin1(c.mode), QString::fromLatin1(c.fallback), 38);
        shown.set_goal(QStringLiteral("p"), 250, c.goal);
        EXPECT_EQ(shown.effective_mode(), QString::fromLatin1(c.effective));
        EXPECT_DOUBLE_EQ(shown.blur_amount(), c.amount);
    }
    // The options are saved at once, sanitised.
    shown.set_options(QStringLiteral("blur"), QStringLiteral("bogus"), 90);
    // A new preferences object on the same folder reads what was saved, not what the background
    // holds in memory. The unknown fallback has become "blur" and the intensity of 90 was cut to
    // 65.
    const shell::BackgroundValues stored = shell::WorkspacePreferences(folder.path()).values();
    EXPECT_EQ(stored.mode, QStringLiteral("blur"));
    EXPECT_EQ(stored.fallback, QStringLiteral("blur"));
    EXPECT_EQ(stored.intensity, 65);
}

// A celebration needs a step from below the goal to the goal. The first call after reset_goal(),
// or with a new goal value, sets the starting point, and a goal already recorded as reached does
// not count again.
TEST_F(BackgroundTest, AGoalIsCelebratedOnceTheFirstTimeItIsReached) {
    WritingWorkspaceBackground& shown = make();
    shown.set_options(QStringLiteral("goal"), QStringLiteral("blur"), 38);
    ASSERT_TRUE(shown.choose_image(picture(QStringLiteral("photo.png"))));
    finish(shown);
    ASSERT_EQ(shown.frames().size(), 11u);
    QSignalSpy celebrated(&shown, &WritingWorkspaceBackground::completed);

    const QString id = QStringLiteral("book-1");
    // Opening a manuscript already past its goal only sets the baseline.
    shown.reset_goal();
    // 1200 of 1000 is past the goal, but with no earlier value below it there is no step to
    // celebrate.
    shown.set_goal(id, 1200, 1000);
    EXPECT_EQ(celebrated.count(), 0);

    shown.reset_goal();
    shown.set_goal(id, 999, 1000);
    // The step from 999 to 1000 is the crossing: the signal is sent, the animation starts and the
    // notice appears.
    shown.set_goal(id, 1000, 1000);
    EXPECT_EQ(celebrated.count(), 1);
    EXPECT_TRUE(shown.animation_value().has_value());
    // isHidden() tells whether the notice itself was hidden. isVisible() would be false in any
    // case, because the viewport is not shown in this test.
    EXPECT_FALSE(shown.notice()->isHidden());
    // Below and back again: recorded already, no second celebration.
    shown.set_goal(id, 990, 1000);
    shown.set_goal(id, 1000, 1000);
    EXPECT_EQ(celebrated.count(), 1);
    // A new goal value is a new goal; its first call is only the baseline.
    shown.set_goal(id, 1500, 2000);
    // The new goal also ends the effect of the old one: animation and notice are gone at once.
    EXPECT_FALSE(shown.animation_value().has_value());
    EXPECT_TRUE(shown.notice()->isHidden());
    shown.set_goal(id, 2000, 2000);
    EXPECT_EQ(celebrated.count(), 2);
    // The animation runs to the goal and ends by itself.
    ASSERT_TRUE(evrelle::testing::wait_until([&] { return !shown.animation_value().has_value(); }, 3000));
    // At the goal nothing is left of the variable part: 1.5 + 30.5 × 0 = 1.5.
    EXPECT_DOUBLE_EQ(shown.blur_amount(), 1.5);
}

TEST_F(BackgroundTest, AGoalReachedWithoutTheEffectIsRecordedAndNeverCelebratedLater) {
    WritingWorkspaceBackground& shown = make();
    // The mode is "clear" while the goal is reached, so there is no effect to play, but the goal
    // must still be noted as done.
    shown.set_options(QStringLiteral("clear"), QStringLiteral("blur"), 38);
    ASSERT_TRUE(shown.choose_image(picture(QStringLiteral("photo.png"))));
    finish(shown);
    QSignalSpy celebrated(&shown, &WritingWorkspaceBackground::completed);
    shown.set_goal(QStringLiteral("b"), 999, 1000);
    shown.set_goal(QStringLiteral("b"), 1000, 1000);
    // Switching to goal mode afterwards shows the finished state at once, with the blur at 1.5,
    // and does not make up for the missed celebration.
    shown.set_options(QStringLiteral("goal"), QStringLiteral("blur"), 38);
    EXPECT_DOUBLE_EQ(shown.blur_amount(), 1.5);
    // A second session on the same file meets the goal again: it was recorded.
    shown.set_goal(QStringLiteral("b"), 999, 1000);
    shown.set_goal(QStringLiteral("b"), 1000, 1000);
    EXPECT_EQ(celebrated.count(), 0);
    // The record is kept under the SHA-256 of "id:goal", here "b:1000". mark_completed() returns
    // false because this key is there already.
    EXPECT_FALSE(shell::WorkspacePreferences(folder.path()).mark_completed(
        QString::fromLatin1(sha256_hex("b:1000"))));
}

TEST_F(BackgroundTest, PaintingComposesOnceAndMixesTheFramesAtTheIntensity) {
    WritingWorkspaceBackground& shown = make();
    // No picture: only the canvas colour, nothing composed.
    QImage target(40, 30, QImage::Format_RGB32);
    {
        // The block ends the painter before the pixels are read from the image.
        QPainter painter(&target);
        shown.paint(painter, target.rect());
    }
    EXPECT_EQ(target.pixelColor(5, 5), QColor(workspace::CANVAS));
    EXPECT_EQ(shown.compositions(), 0);

    // A flat colour picture makes flat frames, so the mix can be worked out by hand.
    QImage flat(64, 48, QImage::Format_RGB32);
    flat.fill(QColor(40, 120, 200));
    const QString path = folder.filePath(QStringLiteral("flat.png"));
    ASSERT_TRUE(flat.save(path));
    shown.set_options(QStringLiteral("blur"), QStringLiteral("blur"), 65);
    // The second argument turns on the night variant, which lowers the intensity and makes the
    // dimming stronger in the sum below.
    shown.set_canvas(QColor(0x1d, 0x19, 0x17), true);
    ASSERT_TRUE(shown.choose_image(path));
    finish(shown);
    // Three paints at one size and with the same settings must share one composed picture;
    // composing again for each would make the counter 3.
    for (int i = 0; i < 3; ++i) {
        QPainter painter(&target);
        shown.paint(painter, target.rect());
    }
    EXPECT_EQ(shown.compositions(), 1);
    // Blur 32 falls on one frame; at night I = 0.65 × 0.45 and the dim alpha is 75 + 16.
    const double intensity = 0.2925;
    // The sum starts from the prepared frame, not from the fill colour above, so small changes
    // from scaling and blurring do not count against the mix.
    const QColor frame = shown.frames()[9].pixelColor(10, 10);
    const QColor canvas(0x1d, 0x19, 0x17);
    const double alpha = 91 / 255.0;
    // Two steps: the frame is mixed into the canvas at the intensity, then the dim colour is laid
    // over it. For red with a frame value of 40 the mix is 29 × 0.7075 + 40 × 0.2925 ≈ 32.2, and
    // with the dim colour 28 at alpha 0.357 the result is about 30.7, so 31.
    auto expected = [&](int c, int f, int dim) {
        const double mixed = c * (1 - intensity) + f * intensity;
        return int(std::lround(mixed * (1 - alpha) + dim * alpha));
    };
    const QColor painted = target.pixelColor(20, 15);
    // A difference of 3 is allowed, since the painter rounds to whole colour values at each step
    // and the formula rounds once at the end.
    EXPECT_NEAR(painted.red(), expected(canvas.red(), frame.red(), 28), 3);
    EXPECT_NEAR(painted.green(), expected(canvas.green(), frame.green(), 43), 3);
    EXPECT_NEAR(painted.blue(), expected(canvas.blue(), frame.blue(), 49), 3);

    // Intensity 0 paints only the canvas; an empty viewport still gets a canvas of one pixel.
    shown.set_options(QStringLiteral("blur"), QStringLiteral("blur"), 0);
    {
        QPainter painter(&target);
        shown.paint(painter, target.rect());
    }
    EXPECT_EQ(target.pixelColor(20, 15), canvas);
    shown.set_options(QStringLiteral("blur"), QStringLiteral("blur"), 30);
    {
        QPainter painter(&target);
        shown.paint(painter, QRect(0, 0, 0, 0));
    }
    // The size is raised to one pixel because an image of size 0 × 0 is a null image that cannot
    // be painted on.
    EXPECT_EQ(shown.canvas().size(), QSize(1, 1));
}

TEST_F(BackgroundTest, TransparentPartsAreFlattenedOnTheFixedCanvas) {
    QImage clear(32, 32, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const QString path = folder.filePath(QStringLiteral("clear.png"));
    ASSERT_TRUE(clear.save(path));
    WritingWorkspaceBackground& shown = make();
    // The canvas is set to the night colour before the import. If the import flattened onto the
    // current canvas, that colour would be baked into the stored file and stay there by day.
    shown.set_canvas(QColor(0x1d, 0x19, 0x17), true);
    ASSERT_TRUE(shown.choose_image(path));
    finish(shown);
    const QStringList files = stored_files();
    ASSERT_EQ(files.size(), 1);
    const QImage stored(QDir(images()).filePath(files.front()));
    EXPECT_EQ(stored.pixelColor(16, 16).rgb(), QColor(workspace::CANVAS).rgb());
    // The frames come from the flattened picture, so they are opaque even where the original was
    // fully transparent.
    EXPECT_EQ(shown.frames()[0].pixelColor(16, 16).alpha(), 255);
}

// Orientation 6 means that the stored pixels need a quarter turn, so 4000 × 3000 becomes 3000 ×
// 4000. The long side is then cut to 1920, a factor of 0.48, which makes the short side 1440. The
// frames are smaller still: 1024 on the long side and 1440 × 1024 / 1920 = 768 on the other.
TEST_F(BackgroundTest, AnImportStoresAnUprightPictureWithinTheStoredSize) {
    const QString path = folder.filePath(QStringLiteral("phone.jpg"));
    evrelle::testing::write_bytes(path, evrelle::testing::jpeg_with_orientation({4000, 3000}, 6));
    WritingWorkspaceBackground& shown = make();
    ASSERT_TRUE(shown.choose_image(path));
    EXPECT_FALSE(shown.choose_image(path));  // one job at a time
    finish(shown);
    EXPECT_TRUE(shown.error().isEmpty());
    const QStringList files = stored_files();
    ASSERT_EQ(files.size(), 1);
    // The stored name has nothing of the original in it, and the file is a PNG although a JPEG was
    // imported.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}\\.png$")).match(files.front()).hasMatch());
    // The reader gives the size of the stored pixels without applying any orientation, so this
    // shows that the pixels themselves were turned.
    EXPECT_EQ(QImageReader(QDir(images()).filePath(files.front())).size(), QSize(1440, 1920));
    EXPECT_EQ(shown.frames().front().size(), QSize(768, 1024));
    // An import while the mode is "none" switches to goal progress.
    EXPECT_EQ(shown.options().mode, QStringLiteral("goal"));
    // The name is read back through a new preferences object, so it must already be on disk.
    EXPECT_EQ(shell::WorkspacePreferences(folder.path()).values().asset, files.front());
}

// Each bad input has to fail in the same way: the general error is set, while the stored name, the
// frames and the images folder stay as they were.
TEST_F(BackgroundTest, AFailedImportKeepsThePreviousPicture) {
    WritingWorkspaceBackground& shown = make();
    ASSERT_TRUE(shown.choose_image(picture(QStringLiteral("first.png"))));
    finish(shown);
    const QString asset = shown.options().asset;
    ASSERT_FALSE(asset.isEmpty());
    const QImage first_frame = shown.frames()[3];

    const QByteArray jpeg = evrelle::testing::picture_bytes({64, 48}, "JPEG", 90);
    const QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00,\x00\x00\x00\x00"
                         "\x01\x00\x01\x00\x00\x02\x02D\x01\x00;", 35);
    const QByteArray svg("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\"/>");
    const QString fifo = folder.filePath(QStringLiteral("pipe.jpg"));
    // Opening a pipe that has no writer can block for good. The import has to turn it down without
    // waiting on it, or finish() would not return.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = folder.filePath(QStringLiteral("huge.jpg"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jpeg);
        // The file starts with a real JPEG and is one byte over the limit, so its size and not its
        // type is what has to stop it.
        ASSERT_TRUE(file.resize(workspace::MAX_IMAGE_BYTES + 1));  // sparse: no 100 MB on disk
    }
    const QString unreadable = folder.filePath(QStringLiteral("locked.png"));
    evrelle::testing::write_bytes(unreadable, evrelle::testing::picture_bytes({20, 20}));
    QFile::setPermissions(unreadable, QFileDevice::Permissions());

    // The two PNG headers test separate limits. 6667 × 6000 is 40,002,000 pixels, just over 40
    // million, with both sides well below 30001; 30001 × 10 is about 300,000 pixels, so there the
    // side alone is too long. The lambdas write their files while the table is built, before the
    // first import starts.
    const struct {
        const char* name;
        QString path;
    } cases[] = {
        {"gif named .jpg", [&] { evrelle::testing::write_bytes(folder.filePath("a.jpg"), gif); return folder.filePath("a.jpg"); }()},
        {"svg named .png", [&] { evrelle::testing::write_bytes(folder.filePath("b.png"), svg); return folder.filePath("b.png"); }()},
        {"truncated jpeg",
         [&] { evrelle::testing::write_bytes(folder.filePath("c.jpg"), jpeg.left(jpeg.size() / 2)); return folder.filePath("c.jpg"); }()},
        {"over 40 megapixels in the header",
         [&] { evrelle::testing::write_bytes(folder.filePath("d.png"), evrelle::testing::png_claiming(6667, 6000)); return folder.filePath("d.png"); }()},
        {"a side of 30001 pixels",
         [&] { evrelle::testing::write_bytes(folder.filePath("e.png"), evrelle::testing::png_claiming(30001, 10)); return folder.filePath("e.png"); }()},
        {"100 MB and one byte", huge},
        {"a named pipe", fifo},
        {"a folder", folder.path()},
        {"missing", folder.filePath(QStringLiteral("gone.png"))},
        // The superuser reads any file whatever its permissions; this process's own memory file is
        // a regular file whose first byte no one can read.
        {"unreadable", ::geteuid() == 0 ? QStringLiteral("/proc/self/mem") : unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // choose_image() returns true even for a bad path. It tells that a job was started; the
        // failure shows up in error() once the job has been collected.
        ASSERT_TRUE(shown.choose_image(c.path));
        finish(shown);
        EXPECT_EQ(shown.error(), workspace::IMAGE_ERROR);
        EXPECT_EQ(shown.options().asset, asset);
        ASSERT_EQ(shown.frames().size(), 11u);
        EXPECT_EQ(shown.frames()[3], first_frame);
        // The folder holds the old picture and nothing else, so a failed job leaves no partial
        // file behind.
        EXPECT_EQ(stored_files(), QStringList{asset});
    }

    // The images folder cannot be made: a file stands in its way. Nothing is left beside it.
    QTemporaryDir elsewhere;
    const auto blocked = std::make_shared<shell::WorkspacePreferences>(elsewhere.path());
    evrelle::testing::write_bytes(blocked->assets(), "in the way");
    // Belongs to the viewport as its child, like the one from make(), so the test does not delete
    // it.
    WritingWorkspaceBackground& other = *new WritingWorkspaceBackground(&viewport, blocked);
    ASSERT_TRUE(other.choose_image(picture(QStringLiteral("second.png"))));
    finish(other);
    EXPECT_EQ(other.error(), workspace::IMAGE_ERROR);
    EXPECT_TRUE(other.frames().empty());
    EXPECT_TRUE(other.options().asset.isEmpty());
    // The one entry is the blocking file itself, so the failed import left no temporary file next
    // to it.
    EXPECT_EQ(QDir(blocked->directory()).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("images")}));
}

TEST_F(BackgroundTest, RemoveAndCloseDuringAnImport) {
    WritingWorkspaceBackground& shown = make();
    ASSERT_TRUE(shown.choose_image(picture(QStringLiteral("old.png"))));
    finish(shown);
    const QString old_asset = shown.options().asset;

    // Removing while an import runs does nothing; afterwards it deletes the new file.
    ASSERT_TRUE(shown.choose_image(picture(QStringLiteral("new.png"), {300, 200})));
    // The job is still pending after this call, so removing neither cancels the import nor touches
    // its result.
    shown.remove_image();
    EXPECT_TRUE(shown.pending());
    finish(shown);
    const QString new_asset = shown.options().asset;
    EXPECT_NE(new_asset, old_asset);
    EXPECT_EQ(stored_files(), QStringList{new_asset});  // the replaced picture is deleted
    // Removing clears three things together: the file, the frames and the recorded name. A name
    // left behind would send the next session after a missing file.
    shown.remove_image();
    EXPECT_TRUE(stored_files().isEmpty());
    EXPECT_TRUE(shown.frames().empty());
    EXPECT_TRUE(shell::WorkspacePreferences(folder.path()).values().asset.isEmpty());

    // Closing while an import runs waits for it and records the stored picture.
    ASSERT_TRUE(shown.choose_image(picture(QStringLiteral("first.png"))));
    finish(shown);
    const QString before_close = shown.options().asset;
    ASSERT_TRUE(shown.choose_image(picture(QStringLiteral("last.png"), {400, 300})));
    // close() does the waiting and collecting that finish() does elsewhere. The stored file and
    // its record must agree when it returns, because nothing collects the job later.
    shown.close();
    EXPECT_FALSE(shown.pending());
    const QString recorded = shell::WorkspacePreferences(folder.path()).values().asset;
    EXPECT_NE(recorded, before_close);
    EXPECT_EQ(stored_files(), QStringList{recorded});
    // A closed background takes no more jobs, as their results would not be recorded.
    EXPECT_FALSE(shown.choose_image(picture(QStringLiteral("late.png"))));

    // The next session loads the stored picture by itself.
    WritingWorkspaceBackground& next = *new WritingWorkspaceBackground(&viewport, preferences());
    // The job is pending straight after construction, with no call of choose_image(): the recorded
    // name is enough to start loading.
    EXPECT_TRUE(next.pending());
    finish(next);
    EXPECT_EQ(next.frames().size(), 11u);
}

// Draws the shadow onto a white picture, where a darker pixel means more shadow, so reading the
// red value is enough. The page spans 200 to 400 across and 200 to 500 down.
TEST_F(BackgroundTest, PageShadowSurroundsThePageAndFadesWithProgress) {
    WritingWorkspaceBackground& shown = make();
    const QRectF page(200, 200, 200, 300);
    auto shadowed = [&] {
        QImage target(600, 800, QImage::Format_RGB32);
        target.fill(Qt::white);
        QPainter painter(&target);
        shown.paint_shadow(painter, page);
        return target;
    };
    const QImage plain = shadowed();
    EXPECT_EQ(plain.pixelColor(300, 350), QColor(Qt::white));  // the page itself is left alone
    EXPECT_EQ(plain.pixelColor(5, 5), QColor(Qt::white));      // beyond the shadow's reach
    const int below = plain.pixelColor(300, 515).red();        // under the page, moved down
    // Both points are 15 pixels from the page, at 500 + 15 and 200 - 15. With equal distances a
    // difference between them comes from the shadow's shift downwards.
    const int above = plain.pixelColor(300, 185).red();
    EXPECT_LT(below, 255);
    EXPECT_LT(below, above);
    // At the goal the shadow is lighter by 12 %.
    shown.set_options(QStringLiteral("goal"), QStringLiteral("blur"), 38);
    shown.set_goal(QStringLiteral("p"), 1000, 1000);
    // 1000 of 1000 words is full progress, and a higher red value means a lighter shadow at the
    // same point.
    EXPECT_GT(shadowed().pixelColor(300, 515).red(), below);
}

// The window goes (its viewport and the background with it) while a slow import runs: the import
// ends on the worker, its picture is recorded once, and nothing reaches the viewport being destroyed.
TEST_F(BackgroundTest, DestroyingTheOwnerDuringAnImportIsSafe) {
    const QString path = folder.filePath(QStringLiteral("large.jpg"));
    evrelle::testing::write_bytes(path, evrelle::testing::jpeg_with_orientation({2000, 1500}, 6));
    // Both rounds use the same folder, so the second one starts with the picture that the first
    // one left behind.
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "never shown");
        auto* owner = new QWidget;
        if (shown) owner->show();
        // The background is a child of the owner and is deleted with it, so `made` must not be
        // used after the delete below.
        auto* made = new WritingWorkspaceBackground(owner, preferences());
        finish(*made);  // the picture the first round stored loads first
        ASSERT_TRUE(made->choose_image(path));
        ASSERT_TRUE(made->pending());
        // The import is still pending here, so the background's destruction has to see the job
        // through and record its result.
        delete owner;
        const QStringList files = stored_files();
        // One file is left after either round: in the second the new picture takes the place of
        // the first round's, which is deleted.
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(shell::WorkspacePreferences(folder.path()).values().asset, files.front());
    }
}
