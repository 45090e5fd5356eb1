// The workspace artwork lookup and the sidebar painter.
#include "theme/dashboard_artwork.h"

#include "support/test_support.h"

#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace evrelle::workspace {
namespace {

// Gives each test its own temporary folder in which named roots, laid out like real asset folders,
// can be filled with small pictures. The folder is removed with the fixture, so nothing is left
// for the next test.
class ArtworkTest : public ::testing::Test {
protected:
    QString root(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }
    // Saves a 4 by 4 picture of one colour, creating the folders as needed. The colour lets a test
    // tell which file was loaded. The file name's extension decides the format QImage writes.
    void picture(const char* root_name, const QString& file, QColor colour = Qt::red) {
        QDir().mkpath(root(root_name) + QStringLiteral("/author_dashboard"));
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(root(root_name) + QStringLiteral("/author_dashboard/") + file));
    }

    QTemporaryDir folder;
};

TEST_F(ArtworkTest, FirstRootAndExtensionInOrderWin) {
    picture("packaged", QStringLiteral("logo.jpeg"));
    picture("installed", QStringLiteral("logo.png"));
    picture("installed", QStringLiteral("banner.jpg"));
    picture("installed", QStringLiteral("banner.png"), Qt::blue);
    const QStringList roots{root("packaged"), root("installed")};
    struct Case {
        const char* name;
        QString expected;
    };
    // The order of the roots counts before the order of the extensions: the packaged logo.jpeg
    // beats the installed logo.png. Within one root the png beats the jpg, even when the caller
    // asks for "banner.jpg". An empty name finds nothing.
    const std::vector<Case> cases = {
        {"logo", root("packaged") + QStringLiteral("/author_dashboard/logo.jpeg")},
        {"banner", root("installed") + QStringLiteral("/author_dashboard/banner.png")},
        {"banner.jpg", root("installed") + QStringLiteral("/author_dashboard/banner.png")},  // the stem only
        {"missing", QString()},
        {"", QString()},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        const std::optional<QString> found = dashboard_asset_path(QString::fromLatin1(one.name), roots);
        EXPECT_EQ(found.value_or(QString()), one.expected);
        // Loading must agree with the lookup: the image is empty exactly where no path was found.
        EXPECT_EQ(load_dashboard_asset(QString::fromLatin1(one.name), roots).isNull(), one.expected.isEmpty());
    }
    // The png was painted blue and the jpg red, so the pixel shows that the loaded content, and
    // not just the path, comes from the png.
    EXPECT_EQ(load_dashboard_asset(QStringLiteral("banner"), roots).pixelColor(0, 0), QColor(Qt::blue));

    // A damaged file gives an empty image, never an error.
    evrelle::testing::write_bytes(root("packaged") + QStringLiteral("/author_dashboard/broken.png"), "not a picture");
    // The lookup goes by the file's presence and does not judge its content, so the path is found
    // although decoding fails.
    EXPECT_TRUE(dashboard_asset_path(QStringLiteral("broken"), roots));
    EXPECT_TRUE(load_dashboard_asset(QStringLiteral("broken"), roots).isNull());
}

TEST_F(ArtworkTest, APackagedProgramLooksBesideItsExecutableFirst) {
    // The folder beside the executable holds a jpg and the application root a png, so the expected
    // jpg shows that the first root wins over the preferred extension.
    picture("bin/assets", QStringLiteral("hero_banner.jpg"), Qt::green);
    picture("app/assets", QStringLiteral("hero_banner.png"));
    const QStringList packaged = dashboard_asset_roots(true, root("bin"), root("app"));
    EXPECT_EQ(packaged, (QStringList{root("bin/assets"), root("app/assets")}));
    EXPECT_EQ(dashboard_asset_path(QStringLiteral("hero_banner"), packaged).value_or(QString()),
              root("bin/assets") + QStringLiteral("/author_dashboard/hero_banner.jpg"));
    // A build tree looks in the application root only.
    const QStringList built = dashboard_asset_roots(false, root("bin"), root("app"));
    EXPECT_EQ(built, QStringList{root("app/assets")});
    EXPECT_EQ(dashboard_asset_path(QStringLiteral("hero_banner"), built).value_or(QString()),
              root("app/assets") + QStringLiteral("/author_dashboard/hero_banner.png"));
    // The running program from a build tree: its "assets" link leads to the source tree's.
    ASSERT_FALSE(dashboard_asset_roots().isEmpty());
    // Called without roots, the lookup uses those of the running program, so this depends on the
    // real artwork being reachable from the test's build folder.
    EXPECT_TRUE(dashboard_asset_path(QStringLiteral("sidebar_art")));
}

TEST_F(ArtworkTest, APictureIsDecodedOnceUntilItsFileIsReplaced) {
    picture("installed", QStringLiteral("logo.png"));
    const QStringList roots{root("installed")};
    const QImage first = load_dashboard_asset(QStringLiteral("logo"), roots);
    // Equal cache keys mean that both QImage objects share the same data, so the second call did
    // not decode the file again.
    EXPECT_EQ(load_dashboard_asset(QStringLiteral("logo"), roots).cacheKey(), first.cacheKey());

    // The replacement keeps the path but differs in size and colour, so a picture kept from before
    // would fail both checks below.
    QImage larger(8, 8, QImage::Format_RGB32);
    larger.fill(Qt::green);
    ASSERT_TRUE(larger.save(root("installed") + QStringLiteral("/author_dashboard/logo.png")));
    const QImage replaced = load_dashboard_asset(QStringLiteral("logo"), roots);
    EXPECT_EQ(replaced.size(), QSize(8, 8));
    EXPECT_EQ(replaced.pixelColor(0, 0), QColor(Qt::green));
}

TEST(SidebarArtworkTest, ArtworkFadesInFromTheLeftAtTheBottomRight) {
    SidebarArtwork sidebar;
    ASSERT_FALSE(sidebar.artwork().isNull()) << "assets/author_dashboard/sidebar_art is missing";
    // Qt does not paint a style sheet background on a plain QWidget subclass unless this attribute
    // is set, and the left edge could then not be compared with the base colour.
    sidebar.setAttribute(Qt::WA_StyledBackground);
    sidebar.setStyleSheet(QStringLiteral("background: #26211e; border: none;"));
    sidebar.resize(214, 600);
    const QImage drawn = sidebar.grab().toImage();
    const QColor base(QString::fromLatin1(SidebarArtwork::SIDEBAR_COLOUR));
    // The sample lies at the far left and near the bottom, level with the artwork but where it has
    // faded out. The three channel differences together may reach 3, which leaves room for
    // rounding.
    const QColor left = drawn.pixelColor(0, 590);
    EXPECT_LE(std::abs(left.red() - base.red()) + std::abs(left.green() - base.green()) + std::abs(left.blue() - base.blue()), 3);
    // At the right the artwork itself shows, covering the frame.
    const QImage covered = sidebar.artwork().scaled(sidebar.artwork().size().scaled(214, 600, Qt::KeepAspectRatioByExpanding),
                                                    Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The expanded picture can be larger than the frame in one direction, so the sample is
    // measured from its own bottom right corner. Two pixels in from there matches (212, 598) in
    // the 214 by 600 frame, as the artwork is aligned to that corner.
    const QColor art = covered.pixelColor(covered.width() - 2, covered.height() - 2);
    const QColor right = drawn.pixelColor(212, 598);
    // The tolerance is wider than on the left, 24 over the three channels, because the artwork
    // here is scaled and blended rather than one flat colour.
    EXPECT_LE(std::abs(right.red() - art.red()) + std::abs(right.green() - art.green()) + std::abs(right.blue() - art.blue()), 24);
}

}  // namespace
}  // namespace evrelle::workspace
