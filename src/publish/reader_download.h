#pragma once
// The hand-off to the reading app: a code a phone's camera reads, and the address it holds.
#include "common/json.h"

#include <QDialog>
#include <QImage>
#include <QString>
#include <QUrl>
#include <functional>

class QLabel;
class QPushButton;

namespace evrelle::publish {

// The reading app's landing page from an account configuration: its `readUrl` when that is an
// https address whose path is "/read/", else the accounts service's address + "/read/", else empty.
QString read_url(const Json& config);
// The same from the configuration the program's account client reads; empty when none is readable.
QString configured_read_url();

// `text` as a QR code: whole-pixel black modules on white with a four-module quiet zone, centred in
// a white square of `side` pixels. A null image when the text cannot be encoded or does not fit.
QImage qr_code(const QString& text, int side);

class ReaderDownloadDialog : public QDialog {
public:
    using UrlOpener = std::function<bool(const QUrl&)>;

    // `address` empty: no code, no link, both buttons disabled. `open` defaults to the desktop's
    // browser.
    explicit ReaderDownloadDialog(QWidget* parent, const QString& address = configured_read_url(), UrlOpener open = {});

    QString feedback() const;

private:
    void copy_link();
    void open_page();

    QString address_;
    UrlOpener open_;
    QLabel* feedback_ = nullptr;
};

}  // namespace evrelle::publish
