// The hand-off to the reading app: where its address comes from, the dialog's two actions, and a
// code that a reader of QR codes turns back into that address.
#include "publish/reader_download.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

// Compares the whole visible caption, so a reworded button gives null. The tests below call
// straight through the result, so the captions they pass must match the dialog's exactly.
QPushButton* dialog_button(QWidget& dialog, const QString& text) {
    for (QPushButton* candidate : dialog.findChildren<QPushButton*>()) {
        if (candidate->text() == text) return candidate;
    }
    return nullptr;
}

const QString ADDRESS = QStringLiteral("https://read.example.org/read/");

}  // namespace

TEST(ReaderDownload, AddressFromTheAccountConfiguration) {
    // An empty expectation means that no address can be offered. The second and third rows show
    // the accounts host and port being kept (8443, 4431) with the path "/read/" put on, even where
    // readUrl ends in "/other/". A user name in readUrl, or a scheme such as ftp, gives nothing.
    const std::pair<Json, const char*> cases[] = {
        {Json{{"readUrl", "https://read.example.org/read/"}, {"accountsUrl", "https://accounts.example.org"}},
         "https://read.example.org/read/"},
        {Json{{"readUrl", "http://read.example.org/read/"}, {"accountsUrl", "https://accounts.example.org:8443/"}},
         "https://accounts.example.org:8443/read/"},
        {Json{{"readUrl", "https://read.example.org/other/"}, {"accountsUrl", "https://127.0.0.1:4431"}},
         "https://127.0.0.1:4431/read/"},
        {Json{{"readUrl", "https://user@read.example.org/read/"}}, ""},
        {Json{{"accountsUrl", "ftp://accounts.example.org"}}, ""},
        {Json::object(), ""},
    };
    for (const auto& [config, expected] : cases) EXPECT_EQ(read_url(config), QString::fromUtf8(expected)) << config.dump();
}

TEST(ReaderDownload, CopyAndOpenReportInTheFeedbackLine) {
    int opened = 0;
    // Takes the browser's place: it checks and counts the request, then returns false to bring out
    // the failure message without starting a program. It holds `opened` by reference, so the
    // counter is declared before the dialog.
    ReaderDownloadDialog dialog(nullptr, ADDRESS, [&](const QUrl& url) {
        EXPECT_EQ(url.toString(), ADDRESS);
        ++opened;
        return false;
    });
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Get Evrelle Read");
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("ReadQrCode"))->accessibleName(), "QR code for " + ADDRESS);

    // The second press shows that copying can be repeated and still reports the same line.
    for (int press = 0; press < 2; ++press) {
        dialog_button(dialog, QStringLiteral("Copy Link"))->click();
        EXPECT_EQ(QApplication::clipboard()->text(), ADDRESS);
        EXPECT_EQ(dialog.feedback(), "Link copied. Paste it into a message to open on your phone.");
    }
    dialog_button(dialog, QStringLiteral("Open Read Page"))->click();
    // Exactly one: neither press of Copy Link went through the opener.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(dialog.feedback(), "Could not open your browser. Copy the link or scan the code with your phone.");
    // A failed opening must not close the dialog, since its message sends the author back to the
    // link and the code there.
    EXPECT_TRUE(dialog.isVisible());
}

TEST(ReaderDownload, WithoutAnAddressNothingIsOffered) {
    // With an empty address both actions are disabled, so this opener has nothing to do.
    ReaderDownloadDialog dialog(nullptr, QString(), [](const QUrl&) { return true; });
    const QLabel* code = dialog.findChild<QLabel*>(QStringLiteral("ReadQrCode"));
    EXPECT_TRUE(code->pixmap().isNull());
    EXPECT_TRUE(code->accessibleName().isEmpty());
    EXPECT_FALSE(dialog_button(dialog, QStringLiteral("Copy Link"))->isEnabled());
    EXPECT_FALSE(dialog_button(dialog, QStringLiteral("Open Read Page"))->isEnabled());
}

TEST(ReaderDownload, TheCodeReadsBackAsTheAddress) {
    const QImage code = qr_code(ADDRESS, 296);
    ASSERT_EQ(code.size(), QSize(296, 296));
    // The quiet zone: the outermost rows and columns are white.
    for (int at = 0; at < 296; ++at) {
        EXPECT_EQ(code.pixel(at, 0), qRgb(255, 255, 255));
        EXPECT_EQ(code.pixel(0, at), qRgb(255, 255, 255));
    }
    const QString reader = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    // Skips only the reading back; the size and the white margin have been checked by now on every
    // machine.
    if (reader.isEmpty()) GTEST_SKIP() << "zbarimg is not installed: the code was not read back";
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("code.png"));
    ASSERT_TRUE(code.save(path));
    QProcess process;
    // With --raw the tool prints the bare content without the name of the code type, and -q leaves
    // out its statistics. What remains is the address and a line end, which trimmed() removes.
    process.start(reader, {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), ADDRESS);
}
