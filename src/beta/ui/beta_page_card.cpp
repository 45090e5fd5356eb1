/*
 * Turns a beta record into what the carousel shows of it: a status word, reader counts, a fitted
 * cover and the clickable card. The first half reads and updates the loosely typed `extra` members
 * of the record, where a missing or wrongly typed value counts as false, zero or empty. The card
 * reads the record once, in its constructor, so a change made by the two note functions shows only
 * on a card built afterwards. Decoded covers outlive the cards in a cache, which keeps such
 * rebuilding cheap.
 */
#include "beta/ui/beta_page_card.h"

#include "beta/records/ordered_members.h"
#include "beta/ui/beta_page_art.h"
#include "common/images/pictures.h"
#include "common/text.h"
#include "library/books.h"
#include "reader_integration/ui/feedback_support.h"
#include "theme/plain_text.h"

#include <QCache>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

namespace evrelle::beta {

namespace {

using author_hub::AuthorProject;
using author_hub::AuthorProjectStatus;

// Only a JSON boolean true counts; a text "true" or the number 1 reads as false.
bool flag(const AuthorProject& project, const char* key) {
    const OrderedJson& value = member(project.extra, key);
    return value.is_boolean() && value.get<bool>();
}

int count(const AuthorProject& project, const char* key) {
    const OrderedJson& value = member(project.extra, key);
    return value.is_number_integer() ? value.get<int>() : 0;
}

// Scales up as well as down and keeps the proportions: a 600 × 900 cover becomes 140 × 210, a
// square one 166 × 166. The card's label centres what is left over.
QImage fitted(const QImage& image) {
    if (image.isNull()) return {};
    return image.scaled(CARD_COVER_WIDTH, CARD_COVER_HEIGHT, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// An empty path and a failed decode both give a null image, which the callers take as "no cover
// here".
QImage file_cover(const QString& path) {
    if (path.isEmpty()) return {};
    static const pictures::FileRules rules{20 * 1024 * 1024, {"png", "jpeg", "webp", "bmp"}, 2 * CARD_COVER_HEIGHT};
    const pictures::Decoded decoded = pictures::decode_file(path, rules);
    return decoded.ok() ? fitted(decoded.image) : QImage();
}

// A cover's bytes as the beta record carries them, in base64. Finding a known cover hashes only
// its length and both ends and then compares the whole text: a rebuild neither decodes nor
// digests a cover it has seen before.
struct CoverBase64Key {
    // Either borrows the record's bytes, for a look-up, or owns a copy, for a stored entry. A
    // borrowed key must not outlive the string it points into.
    QByteArray text;
    friend bool operator==(const CoverBase64Key& a, const CoverBase64Key& b) { return a.text == b.text; }
    friend size_t qHash(const CoverBase64Key& key, size_t seed = 0) {
        constexpr qsizetype END = 1024;
        const QByteArrayView text(key.text);
        // A text of 5000 bytes hashes its length, bytes 0 to 1023 and bytes 3976 to 4999. Below
        // 2048 bytes the two ends overlap, and up to 1024 each is the whole text. Texts that
        // differ only in the middle collide, and the full comparison in operator== tells them
        // apart.
        return qHashMulti(seed, text.size(), text.first(std::min(END, text.size())),
                          text.last(std::min(END, text.size())));
    }
};

// At most this many bytes of texts and fitted images are kept.
constexpr qsizetype COVER_CACHE_BYTES = 64 * 1024 * 1024;

// Keeps failures too: a text that does not decode is stored with a null image, so the next rebuild
// does not try it again while the entry lasts.
QImage bytes_cover(const std::string& base64) {
    static QCache<CoverBase64Key, QImage> decoded(COVER_CACHE_BYTES);
    // Borrowed for the look-up; a new entry keeps its own copy.
    const CoverBase64Key found{QByteArray::fromRawData(base64.data(), qsizetype(base64.size()))};
    if (const QImage* known = decoded.object(found)) return *known;
    const pictures::Decoded picture = pictures::decode_service_picture(QByteArray::fromBase64(found.text));
    auto* image = new QImage(picture.ok() ? fitted(picture.image) : QImage());
    // Taken before the insert, because the cache owns `image` from then on and deletes it at once
    // when its cost is above the limit. The copy shares the pixels, so it costs little.
    const QImage result = *image;
    // A deep copy of the text: the borrowed key points into the beta record, which may change or
    // go away while the entry stays.
    CoverBase64Key kept{QByteArray(found.text.constData(), found.text.size())};
    const qsizetype cost = kept.text.size() + image->sizeInBytes();
    decoded.insert(std::move(kept), image, cost);
    return result;
}

// Lets the mouse through the label, so that presses and hovering over the card's contents reach
// the card itself.
QLabel* passive(QLabel* label) {
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

// The first match wins, so the order is the rule. A finished state is found from either source,
// the `beta_state` text or the project's status: a record whose text is "active" but whose status
// is ARCHIVED is "Archived". The page compares these exact words to sort the cards and to close a
// book to invitations, so a changed word must change there as well.
QString beta_status(const AuthorProject& project) {
    const QString state = member_text(project.extra, "beta_state");
    if (flag(project, "removal_pending")) return QStringLiteral("Removal pending");
    if (state == u"archived" || project.status == AuthorProjectStatus::ARCHIVED) return QStringLiteral("Archived");
    if (state == u"completed" || project.status == AuthorProjectStatus::COMPLETED_BETA) return QStringLiteral("Completed");
    if (state == u"draft" || project.status == AuthorProjectStatus::BETA_DRAFT) return QStringLiteral("Setup draft");
    if (flag(project, "cloud_beta") || state == u"active" || project.status == AuthorProjectStatus::ACTIVE_BETA) {
        // Whether readers accepted is the service's to say.
        if (flag(project, author_hub::INVITATIONS_UNAVAILABLE)) return QString::fromLatin1(library::STATUS_UNAVAILABLE);
        return accepted_count(project) > 0 ? QStringLiteral("Active") : QStringLiteral("Waiting for readers");
    }
    return author_hub::status_text(project.status);
}

int accepted_count(const AuthorProject& project) { return count(project, "accepted_count"); }
int invited_count(const AuthorProject& project) { return count(project, "invited_count"); }

// Works on a copy of the list and writes it back only when something was added. Results without an
// `invitationId` are skipped, and an id that comes twice in `results` is added once, since the
// search also covers the entries just appended.
void note_invitations(AuthorProject& beta, const std::vector<OrderedJson>& results) {
    const OrderedJson& known = member(beta.extra, "invitations");
    OrderedJson invitations = known.is_array() ? known : OrderedJson::array();
    // The recorded count may be ahead of the list, so the larger of the two is the base. With a
    // count of 3, a list of 2 and one new invitation the new count is 4, not 3.
    const int before = std::max<int>(invited_count(beta), int(invitations.size()));
    int added_count = 0;
    for (const OrderedJson& result : results) {
        const QString id = member_text(result, "invitationId");
        if (id.isEmpty()) continue;
        const bool listed = std::any_of(invitations.begin(), invitations.end(),
                                        [&](const OrderedJson& each) { return member_text(each, "invitationId") == id; });
        if (listed) continue;
        OrderedJson added = OrderedJson::object();
        added["invitationId"] = ordered_text(id);
        added["state"] = "pending";
        added["email"] = ordered_text(member_text(result, "email"));
        invitations.push_back(std::move(added));
        ++added_count;
    }
    if (added_count == 0) return;
    beta.extra["invited_count"] = qint64(before + added_count);
    beta.extra["invitations"] = std::move(invitations);
}

// Replaces the list and all three counts instead of merging, so the cloud's rows win over anything
// noted earlier. Rows with the states claimed, claimed, declined and pending give 4 invited, 2
// accepted and 1 declined. Without an array of rows the record stays as it was.
void note_cloud_invitations(AuthorProject& beta, const OrderedJson& cloud) {
    const OrderedJson& rows = member(cloud, "betaProgress");
    if (!rows.is_array()) return;
    OrderedJson invitations = OrderedJson::array();
    qint64 accepted = 0, declined = 0;
    for (const OrderedJson& row : rows) {
        // Everything the card and the roster read of an invitation, so that neither reads less
        // after a dashboard's load than after the hub's own.
        OrderedJson listed = OrderedJson::object();
        // Values that are not texts are left out rather than copied, so a null from the service is
        // the same to later readers as a missing member.
        for (const char* key : {"invitationId", "state", "email", "readerId", "displayName", "readerDisplayName",
                                "declineReason", "readLater", "statusChangedAt", "createdAt", "completedAt"})
            if (const OrderedJson& value = member(row, key); value.is_string()) listed[key] = value;
        if (const OrderedJson& completed = member(row, "completed"); completed.is_boolean()) listed["completed"] = completed;
        const QString state = member_text(row, "state");
        accepted += state == u"claimed";
        declined += state == u"declined";
        invitations.push_back(std::move(listed));
    }
    // The counts are known now; with the flag left in place the status would go on calling them
    // unavailable.
    beta.extra.erase(author_hub::INVITATIONS_UNAVAILABLE);
    beta.extra["invited_count"] = qint64(invitations.size());
    beta.extra["accepted_count"] = accepted;
    beta.extra["declined_count"] = declined;
    beta.extra["invitations"] = std::move(invitations);
}

// Cover bytes win over any file. When the first choice gives no picture, the book's own cover file
// is the last resort; `book` may be null, which ends the search there.
QImage card_cover(const AuthorProject& beta, const AuthorProject* book) {
    const QString path = !beta.cover_path.isEmpty() ? beta.cover_path : book ? book->cover_path : QString();
    const OrderedJson& bytes = member(beta.extra, "cover_bytes");
    const bool has_bytes = bytes.is_string() && !bytes.get_ref<const std::string&>().empty();
    QImage image = has_bytes ? bytes_cover(bytes.get_ref<const std::string&>()) : file_cover(path);
    if (image.isNull() && book) image = file_cover(book->cover_path);
    return image;
}

// The work must have a beta, which is used unchecked; its book may be missing and then only loses
// its cover as a fallback.
BetaBookCard::BetaBookCard(const library::AuthorWork& work, bool selected, QWidget* parent) : QPushButton(parent) {
    const author_hub::ProjectPtr beta = work.beta();
    const author_hub::ProjectPtr book = work.book();
    project_id_ = beta->project_id;
    const QString status = beta_status(*beta);
    const bool archived = status == u"Archived";
    setCheckable(true);
    // Set before the toggled signal is connected, so building a selected card does not open its
    // book.
    setChecked(selected);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(CARD_WIDTH, CARD_HEIGHT);
    shadow_ = beta_art::shadow(this, 12, 2);
    setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid #e4d9cd; border-radius: 12px; padding: 0; }"
                                 "QPushButton:hover { background: #fff8ef; border-color: #b9501b; }"
                                 "QPushButton:focus, QPushButton:checked { border: 2px solid #b9501b; }")
                      .arg(QLatin1String(archived ? "#f3eee7" : "#fffdfa")));
    // Without the service and with no count known, no number is better than a wrong one.
    const bool unknown = flag(*beta, author_hub::INVITATIONS_UNAVAILABLE) && !beta->extra.contains("invited_count");
    // One substitution pass: a title holding "%1" stays the title.
    setAccessibleName(unknown ? QStringLiteral("%1, %2. Open beta-read dashboard.").arg(beta->title, status)
                              : QStringLiteral("%1, %2, %3. Open beta-read dashboard.")
                                    .arg(beta->title, counted(accepted_count(*beta), "accepted reader", "accepted readers"),
                                         status));
    // A screen reader's only action on a checkable button is "toggle", which does not click: the
    // card opens its book however it is toggled.
    connect(this, &QAbstractButton::toggled, this, [this] {
        // In an ordinary click Qt emits clicked itself after the state change, so this stays
        // silent while `clicking_` is set. Without that test one click would open the book twice.
        if (!clicking_) emit clicked(isChecked());
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 10, 15, 10);
    layout->setSpacing(3);
    auto* cover = passive(new QLabel);
    cover->setFixedSize(CARD_COVER_WIDTH, CARD_COVER_HEIGHT);
    cover->setAlignment(Qt::AlignCenter);
    const QImage image = card_cover(*beta, book.get());
    if (image.isNull()) {
        cover->setTextFormat(Qt::PlainText);
        cover->setText(QStringLiteral("E V R E L L E\n\n―\n\nBETA EDITION"));
        cover->setStyleSheet(QStringLiteral(
            "QLabel { color: #6b523b; font-size: 13px; font-weight: 600; background: #e9dece; border-radius: 5px; }"));
    } else {
        cover->setPixmap(QPixmap::fromImage(image));
    }
    layout->addWidget(cover, 0, Qt::AlignHCenter);
    auto* title = passive(beta_art::label(beta->title, 14));
    // The label's own sheet asks for weight 400 at 14 px; a later rule for the same selector
    // overrides it and keeps the colour and size.
    title->setStyleSheet(title->styleSheet() + QStringLiteral(" QLabel { font-weight: 600; }"));
    title->setFixedHeight(34);
    // Titles come from the journal and the service: shown as typed, never as markup.
    workspace::set_plain_tooltip(title, beta->title);
    layout->addWidget(title);
    auto* counts = new QHBoxLayout;
    counts->setSpacing(4);
    counts->addWidget(passive(beta_art::icon(QStringLiteral("readers"), 20, false)));
    counts->addWidget(passive(beta_art::label(
        unknown ? QStringLiteral("Invitations unavailable")
                : QStringLiteral("%1 invited · %2 accepted").arg(invited_count(*beta)).arg(accepted_count(*beta)),
        12, true)));
    layout->addLayout(counts);
    auto* state = passive(new QLabel(status));
    state->setTextFormat(Qt::PlainText);
    state->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 12px; }")
                             .arg(QLatin1String(archived ? "#756452" : "#9e4215")));
    layout->addWidget(state);
}

// Qt calls this in the middle of a click, before it emits clicked. The flag covers exactly the
// toggled signal sent from the base call, and so tells a click from a toggle made elsewhere.
void BetaBookCard::nextCheckState() {
    clicking_ = true;
    QPushButton::nextCheckState();
    clicking_ = false;
}

// Raises the shadow from blur 12 and offset 2, the values set in the constructor; leaveEvent must
// restore the same pair or the card would stay lifted after its first hover.
void BetaBookCard::enterEvent(QEnterEvent* event) {
    shadow_->setBlurRadius(20);
    shadow_->setOffset(0, 4);
    QPushButton::enterEvent(event);
}

void BetaBookCard::leaveEvent(QEvent* event) {
    shadow_->setBlurRadius(12);
    shadow_->setOffset(0, 2);
    QPushButton::leaveEvent(event);
}

void BetaBookCard::focusInEvent(QFocusEvent* event) {
    QPushButton::focusInEvent(event);
    // Stops at the nearest scroll area, which for a card in the strip is the carousel. The outer
    // page is not moved; 8 px of room is kept at the card's sides.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            area->ensureWidgetVisible(this, 8, 0);
            return;
        }
    }
}

}  // namespace evrelle::beta
