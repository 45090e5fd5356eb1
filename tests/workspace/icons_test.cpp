/*
 * Checks icon recolouring and caching on small drawings made for the purpose, then the real
 * artwork the program ships. The cache tests write SVG files into a temporary folder, request
 * icons by name and colour, and judge them by rendered pixels, sizes or cache keys. Several delete
 * the file afterwards: a pair that is still cached keeps working, while one that must be read
 * again throws. The ProgramIcons tests hold the list of names, the command table and the icon
 * folder against each other, so a new icon has to be entered in the list as well as drawn.
 */
#include "common/error.h"
#include "common/paths.h"
#include "support/test_support.h"
#include "theme/author_theme.h"
#include "theme/icons.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::workspace;

namespace {

// Every icon name the program asks for.
const QStringList PROGRAM_ICONS = {
    // the command rows
    "book", "new", "open", "save", "save-as", "print", "pdf", "undo", "redo", "find", "page", "header", "break",
    "scene", "note", "ruler", "notes", "markers", "spell", "paragraph", "bullets", "numbering", "left", "center",
    "right", "justify",
    // the author pages
    "author", "check", "warning", "bell", "arrow-right", "lightbulb", "insights-clock", "insights-lightbulb",
    "profile-person", "profile-image", "profile-upload", "profile-trash", "profile-link", "profile-eye",
    // beta reading
    "beta-book-open", "beta-chart", "beta-check", "beta-download", "beta-file", "beta-mail", "beta-message",
    "beta-message-check", "beta-more", "beta-refresh", "beta-search", "beta-send", "beta-settings",
    "beta-thumbs-up", "beta-user-plus", "beta-users", "beta-zap",
};

// The drawing area is 24 by 24 units, so at the 24-pixel size the tests render, one unit is one
// pixel and whole-number edges stay sharp.
QByteArray svg_with(const char* body) {
    return QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)") +
           body + "</svg>";
}

// A stroked frame in the ink around a white fill, and the same written with upper-case ink.
const QByteArray FILLED = svg_with(R"(<rect x="3" y="3" width="18" height="18" fill="#ffffff" stroke="#285a53" stroke-width="2"/>)");
// A renderer takes #285A53 and #285a53 for the same colour, but recolouring goes by the exact
// text, so this drawing keeps its ink. The stroke, 4 wide and centred on 3, fills pixels 1 to 4
// completely and so yields opaque pixels to count.
const QByteArray UPPER = svg_with(R"(<rect x="3" y="3" width="18" height="18" fill="none" stroke="#285A53" stroke-width="4"/>)");

// The colours a 24-pixel rendering paints (fully opaque pixels only, so edges do not count).
QSet<QRgb> opaque_colours(const QIcon& icon) {
    // A device pixel ratio of 1.0 keeps the image at 24 pixels on high-density screens too. ARGB32
    // holds colours that are not multiplied by alpha, so they can be compared directly.
    const QImage image = icon.pixmap(QSize(24, 24), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    QSet<QRgb> colours;
    // The alpha byte is masked off before a colour is stored, so the expected sets can be written
    // as plain 0xrrggbb values.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255) colours.insert(image.pixel(x, y) & 0xffffff);
    return colours;
}

// Counts every pixel with some paint, soft edges included, unlike opaque_colours(). It answers
// whether anything was drawn, not in which colour.
int painted_pixels(const QIcon& icon, int size) {
    const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

class IconCacheTest : public ::testing::Test {
protected:
    // Each test gets its own folder, which is deleted together with the fixture.
    QTemporaryDir folder;
    void write(const QString& name, const QByteArray& svg) {
        evrelle::testing::write_bytes(QDir(folder.path()).filePath(name + ".svg"), svg);
    }
    void remove(const QString& name) { QFile::remove(QDir(folder.path()).filePath(name + ".svg")); }
};

// FILLED has ink and white. Recoloured to #B9501B it shows b9501b and ffffff; recoloured to white,
// both merge into the single ffffff. UPPER stays 285a53 whatever colour is asked for.
TEST_F(IconCacheTest, RecoloursOnlyTheExactLowerCaseInkAndRefusesOtherColourTexts) {
    write("filled", FILLED);
    write("upper", UPPER);
    const struct {
        const char* name;
        const char* colour;
        QSet<QRgb> expected;  // empty: refused
    } cases[] = {
        {"filled", "#ffffff", {0xffffff}},
        {"filled", "white", {0xffffff}},
        {"filled", "#B9501B", {0xb9501b, 0xffffff}},
        {"upper", "#ffffff", {0x285a53}},
        {"filled", "#fff", {}},
        {"filled", "#12345g", {}},
        {"filled", "red;", {}},
        {"filled", "rgb(1, 2, 3)", {}},
        {"filled", "red\" onload=\"x", {}},
        {"filled", "blanché", {}},
    };
    IconCache cache(folder.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + c.colour);
        // The refused rows all name "filled", a file that exists, so the error can only come from
        // the colour text.
        if (c.expected.isEmpty()) {
            EXPECT_THROW(cache.icon(c.name, QString::fromUtf8(c.colour)), Error);
            continue;
        }
        EXPECT_EQ(opaque_colours(cache.icon(c.name, QString::fromUtf8(c.colour))), c.expected);
    }
}

TEST_F(IconCacheTest, RecolouredIconHoldsSixSquarePixmaps) {
    write("filled", FILLED);
    IconCache cache(folder.path());
    const QIcon icon = cache.icon("filled", "#123456");
    QList<QSize> expected;
    // The lists are compared item by item, so the pixmaps must also have been added in the order
    // of RECOLORED_ICON_SIZES.
    for (int size : RECOLORED_ICON_SIZES) expected.append(QSize(size, size));
    EXPECT_EQ(icon.availableSizes(), expected);
}

// A missing file is treated differently by the two forms: the plain icon is null, while a
// recoloured one throws because the SVG text has to be read first.
TEST_F(IconCacheTest, MissingArtworkGivesNullIconOrTheFileError) {
    IconCache cache(folder.path());
    EXPECT_TRUE(cache.icon("absent").isNull());
    try {
        cache.icon("absent", "#ffffff");
        // Reached only if the call above did not throw.
        FAIL() << "no error for a missing file";
    } catch (const Error& error) {
        EXPECT_TRUE(error.message().contains("absent.svg")) << error.message().toStdString();
    }
}

// Equal cache keys mean that the same icon came back, not one that merely looks alike.
TEST_F(IconCacheTest, RepeatedPairIsServedWithoutTheFile) {
    write("filled", FILLED);
    IconCache cache(folder.path());
    const QIcon plain = cache.icon("filled");
    const QIcon white = cache.icon("filled", "#ffffff");
    EXPECT_FALSE(plain.isNull());
    remove("filled");
    EXPECT_EQ(cache.icon("filled").cacheKey(), plain.cacheKey());
    EXPECT_EQ(cache.icon("filled", "#ffffff").cacheKey(), white.cacheKey());
    // A colour not asked for before needs the file, so this throws. It also proves that the file
    // is really gone and that the two hits above came from memory.
    EXPECT_THROW(cache.icon("filled", "#000000"), Error);
}

TEST_F(IconCacheTest, HundredAndFirstPairEvictsTheLeastRecentlyUsed) {
    write("filled", FILLED);
    IconCache cache(folder.path());
    // Turns a number into a distinct six-digit colour: 10 becomes "#00000a". Each number is thus a
    // cache pair of its own for the same drawing.
    auto colour = [](int i) { return QStringLiteral("#%1").arg(i, 6, 16, QLatin1Char('0')); };
    // Fills the cache exactly to its limit, with colour 0 as the oldest entry.
    for (int i = 0; i < ICON_CACHE_SIZE; ++i) cache.icon("filled", colour(i));
    cache.icon("filled", colour(0));  // now the most recently used; colour 1 is the oldest
    // One pair too many. As colour 0 was just used again, colour 1 has to go, and the size stays
    // at the limit.
    cache.icon("filled", colour(ICON_CACHE_SIZE));
    EXPECT_EQ(cache.size(), ICON_CACHE_SIZE);

    // Without the file, a request succeeds only for a pair that is still cached, which makes the
    // eviction visible.
    remove("filled");
    EXPECT_NO_THROW(cache.icon("filled", colour(0)));
    EXPECT_NO_THROW(cache.icon("filled", colour(2)));
    EXPECT_THROW(cache.icon("filled", colour(1)), Error) << "the oldest pair was kept";
}

TEST(ProgramIcons, EveryNameAndEveryCommandDrawsSomethingInBothForms) {
    for (const QString& name : PROGRAM_ICONS) {
        SCOPED_TRACE(name.toStdString());
        const QIcon plain = icon(name);
        // Fatal, since counting the pixels of a null icon would say nothing more.
        ASSERT_FALSE(plain.isNull());
        EXPECT_GT(painted_pixels(plain, 24), 20);
        EXPECT_GT(painted_pixels(icon(name, QLatin1String(author_theme::ACCENT)), 24), 20);
    }
    // Ties the command table to the list above, so the drawing checks cover each icon that a
    // command row names.
    for (const CommandIcon& row : COMMAND_ICONS)
        EXPECT_TRUE(PROGRAM_ICONS.contains(QLatin1String(row.icon))) << row.icon;
    // The mnemonic mark and the ellipsis do not hinder the lookup. A command without an icon gives
    // an empty name, not an error.
    EXPECT_EQ(command_icon(QStringLiteral("&Open…")), "open");
    EXPECT_EQ(command_icon(QStringLiteral("• Bullets")), "bullets");
    EXPECT_EQ(command_icon(QStringLiteral("Bold")), "");
}

// The artwork stays within what Qt's SVG renderer draws faithfully, keeps the recolourable ink,
// and gives each name a drawing of its own.
TEST(ProgramIcons, ArtworkFollowsTheHouseStyle) {
    const QDir folder(asset_path("icons"));
    const QStringList files = folder.entryList({"*.svg"}, QDir::Files, QDir::Name);
    QStringList expected;
    for (const QString& name : PROGRAM_ICONS) expected.append(name + ".svg");
    expected.sort();
    // Equality works both ways: a listed name without a file fails, and so does a file that nobody
    // listed.
    EXPECT_EQ(files, expected);

    // Any two of these four names may have identical files; for all other names a repeated drawing
    // is a failure.
    const QSet<QString> may_share = {"check", "beta-check", "lightbulb", "insights-lightbulb"};
    QHash<QByteArray, QString> drawings;
    // Searched as plain substrings, so "href" also catches "xlink:href".
    const QStringList forbidden = {"<style", "<text", "<image", "<script", "<filter", "<mask", "<use",
                                   "href", "class=", "url(", "<foreignObject"};
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const QByteArray svg = evrelle::testing::read_bytes(folder.filePath(file));
        EXPECT_LT(svg.size(), 1024);
        EXPECT_TRUE(svg.contains(R"(viewBox="0 0 24 24")"));
        // Recolouring replaces this exact lower-case text. Artwork with another spelling would
        // render well but keep its colour.
        EXPECT_TRUE(svg.contains(R"(stroke="#285a53")"));
        EXPECT_TRUE(svg.contains(R"(stroke-width="1.75")"));
        for (const QString& word : forbidden) EXPECT_FALSE(svg.contains(word.toLatin1())) << word.toStdString();
        // Cuts off the four characters of ".svg", so "save-as.svg" becomes "save-as".
        const QString name = file.chopped(4);
        if (drawings.contains(svg) && !(may_share.contains(name) && may_share.contains(drawings[svg])))
            ADD_FAILURE() << name.toStdString() << " repeats " << drawings[svg].toStdString();
        drawings.insert(svg, name);
    }
}

TEST(ProgramIcons, ComboArrowArtworkLiesBesideTheProgram) {
    const QString chevron = author_theme::CHEVRON();
    // A backslash starts an escape in a style sheet, so a path used there has to be written with
    // forward slashes.
    EXPECT_FALSE(chevron.contains('\\'));
    EXPECT_TRUE(chevron.endsWith("publishing/resources/ui/chevron-down.svg"));
    const QIcon arrow(chevron);
    ASSERT_FALSE(arrow.isNull());
    // The pixel count shows that the file could be read and drawn at the size of a small arrow; a
    // non-null icon alone does not prove that.
    EXPECT_GT(painted_pixels(arrow, 14), 5);
}

}  // namespace
