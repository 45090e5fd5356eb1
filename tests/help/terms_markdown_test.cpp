// The terms reader that never loads a file or an address.
#include "help/markdown/terms_markdown.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <gtest/gtest.h>

namespace evrelle::help {
namespace {

// A document that records every resource it is asked for.
class WatchedDocument : public QTextDocument {
public:
    QStringList asked;

protected:
    // Qt calls this when the document needs a resource that it does not already hold. The call is
    // noted and then passed on, so the document otherwise acts like a plain QTextDocument.
    QVariant loadResource(int type, const QUrl& name) override {
        asked << name.toString();
        return QTextDocument::loadResource(type, name);
    }
};

TEST(TermsReader, LoadsNoPictureAndKeepsRawHtmlAsText) {
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("secret.png"));
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    // The picture really exists, so an empty `asked` list cannot be put down to a path that leads
    // nowhere.
    ASSERT_TRUE(red.save(picture));
    // %1 is the plain path, used in a Markdown picture and in a raw img tag; %2 is the same file
    // as a file: URL.
    const QString markdown = QStringLiteral("# Terms\n\n## Rights\n\nText ![x](/etc/hostname) and ![y](%1) and ![z](%2).\n\n"
                                            "<img src=\"%1\"> <b>bold?</b>\n\n<div>block</div>\n\n[a link](https://example.com)\n")
                                 .arg(picture, QUrl::fromLocalFile(picture).toString());
    WatchedDocument document;
    load_terms(document, markdown);
    // Drawing forces the layout, which is when a document would ask for its pictures. The pixels
    // themselves are not compared.
    QImage canvas(600, 800, QImage::Format_RGB32);
    QPainter painter(&canvas);
    document.drawContents(&painter);
    painter.end();
    EXPECT_TRUE(document.asked.isEmpty()) << document.asked.join(u' ').toStdString();
    // Looks at every fragment of every block, since a picture could be left in the text without
    // ever being asked for.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) EXPECT_FALSE(it.fragment().charFormat().isImageFormat());
    }
    const QString text = document.toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("<b>bold?</b>"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<div>block</div>"))) << text.toStdString();
    // The first block is "# Terms" and the next one "## Rights". The size is checked on the first
    // and the colour on the second.
    const QTextBlock heading = document.begin();
    EXPECT_EQ(heading.blockFormat().headingLevel(), 1);
    EXPECT_EQ(heading.begin().fragment().charFormat().font().pointSizeF(), 22);
    EXPECT_EQ(heading.next().begin().fragment().charFormat().foreground().color(), QColor(QStringLiteral("#b9501b")));
}

}  // namespace
}  // namespace evrelle::help
