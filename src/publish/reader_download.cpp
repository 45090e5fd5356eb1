/*
 * Works out the web address of the reading app's page from the account configuration and presents
 * it in a dialog as a QR code, as selectable text and through two buttons. The address is settled
 * before the dialog is built, and an empty one means that none could be derived. The constructor
 * draws the code once and wires the buttons; after that only the feedback line changes, rewritten
 * by the copy and open actions.
 */
#include "publish/reader_download.h"

#include "accounts/account_client.h"
#include "publish/publish_look.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <qrencode.h>

namespace evrelle::publish {

namespace {

// In logical pixels. The constructor multiplies it by the screen's pixel ratio before drawing, so
// at a ratio of 1.5 the picture is 444 pixels wide but still takes up 296 in the layout.
constexpr int CODE_SIDE = 296;
// Counted in modules and needed on both sides, so it adds eight modules to the width of the code.
constexpr int QUIET_ZONE = 4;

// An address carrying a user name or password is turned down, since the result is shown, copied
// and encoded as it stands.
bool https_with_host(const QUrl& url) {
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() && url.userInfo().isEmpty();
}

}  // namespace

QString read_url(const Json& config) {
    const QUrl read(json_text(config, "readUrl"), QUrl::StrictMode);
    // The path must match exactly: "/read" without the closing slash does not pass and falls
    // through to the accounts address.
    if (https_with_host(read) && read.path() == QLatin1String("/read/") && !read.hasQuery() && !read.hasFragment()) {
        return read.toString(QUrl::FullyEncoded);
    }
    QUrl accounts(json_text(config, "accountsUrl"), QUrl::StrictMode);
    if (!https_with_host(accounts) || accounts.hasQuery() || accounts.hasFragment()) return {};
    // Trailing slashes go first so that the join has exactly one: the path "/app//" becomes "/app"
    // and then "/app/read/", while a bare "/" becomes empty and then "/read/".
    QString path = accounts.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    accounts.setPath(path + QStringLiteral("/read/"));
    return accounts.toString(QUrl::FullyEncoded);
}

QString configured_read_url() { return read_url(accounts::account_settings()); }

QImage qr_code(const QString& text, int side) {
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the library pick the smallest symbol that holds the text. The library
    // allocates the result, so the pointer carries its own release function and every return below
    // frees it.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code) return {};
    // Worked example for a side of 296 and a code 25 modules wide: 25 + 8 = 33 modules, 296 / 33
    // gives 8 pixels each, and 264 pixels are used. The origin is (296 - 264) / 2 + 32 = 48,
    // leaving 48 pixels of white on each side.
    const int modules = code->width + 2 * QUIET_ZONE;
    const int module = side / modules;
    if (module < 1) return {};
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Whole pixels per module keep every edge sharp for the camera; the rest of the square is margin.
    const int origin = (side - module * modules) / 2 + QUIET_ZONE * module;
    QPainter painter(&image);
    for (int row = 0; row < code->width; ++row) {
        for (int column = 0; column < code->width; ++column) {
            // Only the lowest bit of each byte tells black from white; the library keeps other
            // facts about the module in the higher bits.
            if (code->data[row * code->width + column] & 1) {
                painter.fillRect(origin + column * module, origin + row * module, module, module, Qt::black);
            }
        }
    }
    return image;
}

ReaderDownloadDialog::ReaderDownloadDialog(QWidget* parent, const QString& address, UrlOpener open)
    : QDialog(parent), address_(address), open_(std::move(open)) {
    // Filling in the default here means open_page can call open_ without testing it, and a caller
    // can pass its own opener instead.
    if (!open_) open_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    setWindowTitle(QStringLiteral("Get Evrelle Read"));
    setMinimumWidth(400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(14);

    QLabel* title = plain_label(QStringLiteral("Take Evrelle Read to your phone"), this);
    title->setObjectName(QStringLiteral("SectionTitle"));
    layout->addWidget(title);
    layout->addWidget(plain_label(
        QStringLiteral("Open your phone’s camera, scan this code, and tap the link to visit the Evrelle Read page."), this));

    auto* code = new QLabel(this);
    code->setObjectName(QStringLiteral("ReadQrCode"));
    code->setFixedSize(CODE_SIDE, CODE_SIDE);
    code->setAlignment(Qt::AlignCenter);
    if (!address_.isEmpty()) {
        // Drawn for the screen's pixels, so a module never falls between two of them.
        const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
        QImage image = qr_code(address_, int(CODE_SIDE * ratio));
        // Marks the enlarged picture as high resolution, so the label shows it at its logical size
        // and does not crop it.
        image.setDevicePixelRatio(ratio);
        code->setPixmap(QPixmap::fromImage(image));
        code->setAccessibleName(QStringLiteral("QR code for ") + address_);
    }
    layout->addWidget(code, 0, Qt::AlignHCenter);

    QLabel* link = plain_label(address_, this);
    link->setObjectName(QStringLiteral("ReadLink"));
    link->setAlignment(Qt::AlignCenter);
    link->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(link);
    layout->addWidget(plain_label(QStringLiteral("For Android. The public download is being prepared. Visit the Read page "
                                                 "for availability. If you have a beta invitation, use the test build "
                                                 "supplied with it."),
                                  this));

    auto* actions = new QHBoxLayout;
    auto* copy = new QPushButton(QStringLiteral("Copy Link"), this);
    copy->setObjectName(QStringLiteral("SecondaryButton"));
    auto* open_button = new QPushButton(QStringLiteral("Open Read Page"), this);
    open_button->setObjectName(QStringLiteral("PrimaryButton"));
    copy->setEnabled(!address_.isEmpty());
    open_button->setEnabled(!address_.isEmpty());
    actions->addWidget(copy);
    actions->addWidget(open_button);
    layout->addLayout(actions);

    feedback_ = plain_label(QStringLiteral("You can also copy the link and send it to your phone."), this);
    feedback_->setObjectName(QStringLiteral("ReadFeedback"));
    layout->addWidget(feedback_);

    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("SecondaryButton"));
    layout->addWidget(done, 0, Qt::AlignRight);

    connect(copy, &QPushButton::clicked, this, [this] { copy_link(); });
    connect(open_button, &QPushButton::clicked, this, [this] { open_page(); });
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
}

QString ReaderDownloadDialog::feedback() const { return feedback_->text(); }

void ReaderDownloadDialog::copy_link() {
    QApplication::clipboard()->setText(address_);
    feedback_->setText(QStringLiteral("Link copied. Paste it into a message to open on your phone."));
}

void ReaderDownloadDialog::open_page() {
    // Success leaves the feedback line alone, so an earlier "Link copied" message stays in view.
    if (!open_(QUrl(address_, QUrl::StrictMode))) {
        feedback_->setText(QStringLiteral("Could not open your browser. Copy the link or scan the code with your phone."));
    }
}

}  // namespace evrelle::publish
