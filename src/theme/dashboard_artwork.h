#pragma once
// The replaceable artwork of the author workspace: files in an "author_dashboard" folder of the
// assets, looked up by stem, and the dark sidebar frame that paints one of them. Artwork is
// decoration only; every surface looks right without any file.

#include <QFrame>
#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>

namespace evrelle::workspace {

// The assets folders searched, in order: for a packaged program first the one beside the
// executable; then always the application root's (in a build tree, the source tree's "assets",
// to which the build links the executable's).
QStringList dashboard_asset_roots(bool packaged, const QString& executable_folder, const QString& application_root);
// The roots of the running program (a build option says whether it is packaged).
QStringList dashboard_asset_roots();

// The first existing "author_dashboard/<stem>.png", ".jpg" or ".jpeg" under the roots in order
// (any extension of `name` is dropped), or none. The lookup is made at every call, so a file
// dropped in later takes effect for every surface built after that.
std::optional<QString> dashboard_asset_path(const QString& name, const QStringList& roots = dashboard_asset_roots());
// The image of that file; a null image when there is none or it does not decode. A file is decoded
// once and again only when its time or size changes; the image is shared with earlier callers.
QImage load_dashboard_asset(const QString& name, const QStringList& roots = dashboard_asset_roots());

// The hub's sidebar frame: its own styled background, then "sidebar_art" scaled to cover with its
// bottom-right corner at the frame's, faded in from the left by a gradient of the sidebar colour.
class SidebarArtwork : public QFrame {
    Q_OBJECT
public:
    static constexpr const char* SIDEBAR_COLOUR = "#26211e";

    explicit SidebarArtwork(QWidget* parent = nullptr);

    const QImage& artwork() const { return artwork_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage artwork_;
};

}  // namespace evrelle::workspace
