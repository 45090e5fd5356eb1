#pragma once
// The pieces of the author's shelf: the information banner and the hub's library notice, metric
// tiles and rows, section headers, book covers and the publication and draft cards. They own no
// data: they show lifecycle records and send every action to the hub or its host operations.

#include "author_hub/records.h"
#include "library/covers.h"

#include <QByteArray>
#include <QFrame>
#include <QFuture>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QBoxLayout;
class QGridLayout;
class QHBoxLayout;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace evrelle::author_hub {
class AuthorHub;
}

namespace evrelle::library {

// A notice with a heading, an explanation and, when given, one action.
class InfoBanner : public QFrame {
    Q_OBJECT
public:
    InfoBanner(const QString& heading, const QString& explanation, std::function<void()> action = {},
               const QString& action_text = {}, QWidget* parent = nullptr);

    // Shown only when either text is non-empty; the explanation only when it is.
    void set_content(const QString& heading, const QString& explanation);

    QLabel* heading = nullptr;
    QLabel* explanation = nullptr;
    QPushButton* action = nullptr;

protected:
    QHBoxLayout* row_ = nullptr;
};

// The hub's library notice: the loader's raw message as a heading and an explanation, without the
// beta notes, which the Dashboard shows apart. When the cloud library could not be read and a
// `retry` is given, its "Try again" runs it.
class ServiceNotice : public InfoBanner {
    Q_OBJECT
public:
    explicit ServiceNotice(QWidget* parent = nullptr, std::function<void()> retry = {});

    void setText(const QString& message);
    QString text() const { return raw_; }
    void clear() { setText({}); }
    // Compact: no heading, a dismiss button and narrow margins (while the Admin page shows).
    void set_compact(bool compact);

    QString main_message;
    QToolButton* dismiss = nullptr;

private:
    QString raw_;
    bool compact_ = false;
};

// The Dashboard's beta notice from the beta notes of the loader's raw message; none hides it.
void update_beta_notice(InfoBanner& banner, const QString& message);

// One figure over its upper-case caption; "—" for no value.
class MetricTile : public QFrame {
    Q_OBJECT
public:
    MetricTile(const QString& title, const QString& value = {}, bool compact = false, QWidget* parent = nullptr);

    void set_value(const std::optional<QString>& value);

    QLabel* value = nullptr;
    QLabel* caption = nullptr;
};

// A band of tiles laid out `count` to a row.
class MetricRow : public QFrame {
    Q_OBJECT
public:
    explicit MetricRow(const QStringList& titles, QWidget* parent = nullptr);

    void set_columns(int count);
    int columns() const { return columns_; }

    std::vector<MetricTile*> tiles;

private:
    QGridLayout* grid_ = nullptr;
    int columns_ = 0;
};

// A section's title with, when given, its number of titles.
class SectionHeader : public QWidget {
    Q_OBJECT
public:
    SectionHeader(const QString& title, std::optional<int> count = std::nullopt, QWidget* parent = nullptr);

    QLabel* title = nullptr;
    QLabel* counter = nullptr;
};

// Whether a record without a cover of its own has a cloud cover to fetch (remote id and author).
bool cover_fetchable(const author_hub::AuthorProject& record);
// The picture a finished fetch brought; null for a failure or bytes that do not decode.
QImage finished_cover(const QFuture<QByteArray>& fetch, int reduce_to = 0);
// The fetch a cover starts: `load_cover` unless a test gives another.
using CoverFetch = std::function<QFuture<QByteArray>(const author_hub::AuthorProject&)>;
// `image` fitted into `size`, scaled once per picture and size.
QPixmap fitted_cover(const QImage& image, const QSize& size);

// A book's cover, or a drawn placeholder with a note while there is none; fetches a cloud cover.
class BookCover : public QFrame {
    Q_OBJECT
public:
    static constexpr int POLL_MS = 100;

    BookCover(const author_hub::AuthorProject& record, bool draft, QWidget* parent = nullptr,
              const CoverFetch& fetch = {});

    void update_pixmap();
    // Checks the running fetch; the poll timer's slot.
    void poll();

    QImage pixmap;
    QLabel* image = nullptr;
    QFrame* placeholder = nullptr;
    QLabel* cover_note = nullptr;
    QTimer* poll_timer = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<QFuture<QByteArray>> fetch_;
};

// The title a card shows.
QString card_title(const author_hub::AuthorProject& record, bool draft);

// A wide card of one book: cover, title with its actions menu, author, status, details, figures
// and actions.
class PublicationCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int WIDE = 1000;
    static constexpr int SIDE_WIDTH = 285;
    static constexpr int STACKED_ACTIONS_BELOW = 620;

    PublicationCard(const author_hub::Projects& work, author_hub::AuthorHub& hub, bool draft = false,
                    QWidget* parent = nullptr);

    const bool draft;
    author_hub::ProjectPtr book;
    BookCover* cover = nullptr;
    QLabel* title = nullptr;
    QToolButton* menu_button = nullptr;
    QWidget* side = nullptr;
    QBoxLayout* actions = nullptr;
    QPushButton* primary = nullptr;
    InfoBanner* connection = nullptr;
    std::vector<QLabel*> metadata;
    bool wide() const { return wide_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QHBoxLayout* row_ = nullptr;
    QVBoxLayout* details_ = nullptr;
    int side_index_ = 0;
    bool wide_ = false;
};

// A draft's card: a publication card in its draft form.
class DraftCard : public PublicationCard {
    Q_OBJECT
public:
    DraftCard(const author_hub::Projects& work, author_hub::AuthorHub& hub, QWidget* parent = nullptr)
        : PublicationCard(work, hub, true, parent) {}
};

}  // namespace evrelle::library
