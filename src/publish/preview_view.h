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

class QTextBrowser;
class QWidget;

namespace evrelle::publish {

class PreviewDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;
    // Replaces the content by `html` with its pictures resolved.
    void show_html(const QString& html);
    // Pictures the next HTML may name by these names (PNG bytes).
    void set_pictures(const std::map<QString, QByteArray>& pictures);
    // How many pictures this document decoded; each PNG is decoded once per digest.
    int decoded() const { return decoded_count_; }

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    // The picture of these PNG bytes, decoded when first met.
    QString picture_name(const QByteArray& png);
    std::map<QByteArray, QString> names_;  // SHA-256 of the bytes -> resource name
    std::map<QString, QString> given_;     // caller's name -> resource name
    int decoded_count_ = 0;
};

// A read-only, wrapping, link-free browser over a PreviewDocument.
QTextBrowser* preview_browser(QWidget* parent = nullptr);
PreviewDocument* preview_document(QTextBrowser* browser);

}  // namespace evrelle::publish
