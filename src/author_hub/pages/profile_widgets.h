#pragma once
// The pieces the Account page is built from: cards, the branded backdrop and banner, the reader
// preview's excerpts, website line, portrait and frame, and the circular avatar label.

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

namespace evrelle::author_hub {

// The upper-cased first letters of the first two words of `name`; empty without words.
QString initials(const QString& name);

// Whether `address` is a complete http or https address with a host.
bool web_address(const QString& address);

// A card with an icon tile, a title and a subtitle in its header; callers fill `body`.
class ProfileCard : public QFrame {
    Q_OBJECT
public:
    ProfileCard(const QString& title, const QString& subtitle, const QString& icon_name, QWidget* parent = nullptr);

    QHBoxLayout* header = nullptr;
    QVBoxLayout* body = nullptr;
};

// The packaged backdrop painted with a fade: across the top in plain form, to the right in hero form.
class BrandedBackdrop : public QWidget {
    Q_OBJECT
public:
    BrandedBackdrop(const QImage& asset, bool hero, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage asset_;
    bool hero_;
};

// The page banner: icon, title and a phrase at the right that shows only on wide banners.
class ProfileHero : public BrandedBackdrop {
    Q_OBJECT
public:
    static constexpr int PHRASE_WIDTH = 900;
    ProfileHero(const QImage& asset, QWidget* parent = nullptr);

    QLabel* phrase = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// A plain-text label showing at most `lines` lines of its source, the last one elided when text
// remains. The source itself is never changed.
class ProfileExcerpt : public QLabel {
    Q_OBJECT
public:
    explicit ProfileExcerpt(int lines, QWidget* parent = nullptr);

    void set_source(const QString& text);
    const QString& source() const { return source_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void lay_out();

    int lines_;
    QString source_;
};

// The reader preview's website line: a link that opens in the desktop's browser when the address
// is a complete http or https address, else plain text.
class PreviewWebsite : public QLabel {
    Q_OBJECT
public:
    explicit PreviewWebsite(QWidget* parent = nullptr);

    void set_address(const QString& address);
    const QString& address() const { return address_; }
    bool linked() const { return linked_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void lay_out();

    QString address_;
    bool linked_ = false;
};

// A circular avatar: the account's picture, or initials on a tinted circle.
class AvatarLabel : public QLabel {
    Q_OBJECT
public:
    explicit AvatarLabel(int size, QWidget* parent = nullptr);

    // A null picture shows the initials.
    void show_identity(const QImage& picture, const QString& letters);
    int diameter() const { return size_; }

private:
    int size_;
};

// The top of the reader preview: a backdrop strip with the avatar overlapping it.
class PreviewPortrait : public QWidget {
    Q_OBJECT
public:
    PreviewPortrait(const QImage& asset, QWidget* parent = nullptr);

    AvatarLabel* avatar = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    BrandedBackdrop* strip_ = nullptr;
};

// The reader-preview frame, 440 px wide at most.
class PublicProfileFrame : public QFrame {
    Q_OBJECT
public:
    explicit PublicProfileFrame(QWidget* parent = nullptr);
    QSize sizeHint() const override;
};

}  // namespace evrelle::author_hub
