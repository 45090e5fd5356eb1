#pragma once
// The read-only views Publish shows reading previews in. Their document takes pictures only from
// the PNG data URLs of the HTML it is given, the pictures handed to it by name and the ornament
// catalogue's own artwork (drawn at the size the HTML asks for); every other image is left out
// before the document reads the HTML, so no preview ever loads a file or URL.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTextDocument>
#include <map>
#include <optional>

class QTextBrowser;
class QWidget;

namespace evrelle::publish {

class PreviewDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;
    // Replaces the content by `html` with its pictures resolved.
    void show_html(const QString& html);
    // `html` with its pictures resolved to this document's own names and every other image left
    // out, for setHtml here or in the view showing this document.
    QString resolved_html(const QString& html);
    // The same, with the pictures the HTML names (see set_pictures).
    void show_html(const QString& html, const std::map<QString, QByteArray>& pictures);
    // Pictures the next HTML may name by these names (PNG bytes). A name of the reading edition's
    // archive ("assets/" + SHA-256 of the bytes + ".png") already is the digest the pictures are
    // kept by, so its bytes are not hashed again.
    void set_pictures(const std::map<QString, QByteArray>& pictures);
    // How many times a page was shown; tells a deferred page that a newer one took its place.
    int shown() const { return shown_; }
    // How many pictures this document decoded; each PNG is decoded once per digest, when first shown.
    int decoded() const { return decoded_count_; }

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    // The resource name of these PNG bytes ("preview-picture:" and their SHA-256).
    QString picture_name(const QByteArray& png, QByteArray digest = {});
    struct Picture {
        QByteArray png;
        std::optional<QImage> image;  // once decoded; null when the bytes are no picture
    };
    std::map<QString, Picture> pictures_;  // resource name -> picture
    std::map<QString, QString> given_;     // caller's name -> resource name
    int decoded_count_ = 0;
    int shown_ = 0;
};

// A read-only, wrapping, link-free browser over a PreviewDocument.
QTextBrowser* preview_browser(QWidget* parent = nullptr);
PreviewDocument* preview_document(QTextBrowser* browser);

// Shows a page in `browser` from its beginning (through the view, so that its text cursor is not
// left behind the new text, which would scroll the view to the page's end).
void show_page(QTextBrowser* browser, const QString& html, const std::map<QString, QByteArray>& pictures = {});

// Shows a long page in `browser` at its scroll position without making the author wait for the
// whole of it: first the beginning of the text down to a few screenfuls below the view, then, on
// the next turn of the event loop, the whole text (unless another page was shown meanwhile).
void show_page_progressively(QTextBrowser* browser, const QString& html, const std::map<QString, QByteArray>& pictures);

}  // namespace evrelle::publish
