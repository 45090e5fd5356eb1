// The carousel's card: the status text in its order, the accessible name, titles shown as typed,
// the hover lift, and covers from outside refused past the size rule.
#include "beta/ui/beta_page_card.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QLabel>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace evrelle;
using author_hub::AuthorProjectStatus;

namespace {

// Builds a beta record with the fixed id "b1"; extra is the JSON object the card and the status
// read their counts and flags from.
author_hub::ProjectPtr beta_record(const QString& title, AuthorProjectStatus status, const char* extra) {
    author_hub::ProjectPtr project = author_hub::make_project(QStringLiteral("b1"), title);
    project->kind = author_hub::AuthorProjectKind::BETA;
    project->status = status;
    // The parse result is used without a check, so each caller has to pass well-formed JSON.
    project->extra = *parse_ordered_json(extra);
    return project;
}

// Several rows satisfy more than one condition, which is what fixes the order. A pending removal
// beats ARCHIVED, an archived beta_state beats ACTIVE_BETA, and a completed beta stays "Completed"
// even when invitations are unavailable. With 2 accepted readers, the unavailable flag still wins
// over "Active". The two spellings, "Status unavailable" for an unknown status and "Status
// Unavailable" for missing invitations, are distinct results, as the comparison is case-sensitive.
TEST(BetaStatus, FirstRowThatHoldsNamesTheState) {
    const struct {
        AuthorProjectStatus status;
        const char* extra;
        const char* text;
    } cases[] = {
        {AuthorProjectStatus::ARCHIVED, R"({"removal_pending": true})", "Removal pending"},
        {AuthorProjectStatus::ACTIVE_BETA, R"({"beta_state": "archived"})", "Archived"},
        {AuthorProjectStatus::COMPLETED_BETA, "{}", "Completed"},
        {AuthorProjectStatus::ACTIVE_BETA, R"({"beta_state": "draft"})", "Setup draft"},
        {AuthorProjectStatus::UNKNOWN, R"({"cloud_beta": true, "accepted_count": 2})", "Active"},
        {AuthorProjectStatus::ACTIVE_BETA, "{}", "Waiting for readers"},
        {AuthorProjectStatus::UNKNOWN, "{}", "Status unavailable"},
        {AuthorProjectStatus::ACTIVE_BETA, R"({"accepted_count": 2, "invitations_unavailable": true})", "Status Unavailable"},
        {AuthorProjectStatus::COMPLETED_BETA, R"({"invitations_unavailable": true})", "Completed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(beta::beta_status(*beta_record(QStringLiteral("T"), c.status, c.extra)), QString::fromUtf8(c.text));
    }
}

// The checksum PNG chunks carry, worked out bit by bit: the register starts with all bits set and
// is inverted at the end. Both picture builders below need it, because a decoder may reject a
// chunk whose checksum does not fit.
quint32 crc32(const char* data, int length) {
    quint32 crc = 0xffffffffu;
    for (int i = 0; i < length; ++i) {
        crc ^= quint8(data[i]);
        // Subtracting the lowest bit from zero gives a mask of all ones when the bit is 1 and of
        // zeros when it is 0, so the polynomial is applied only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A sound PNG whose header claims `side` × `side` pixels (its header's checksum made right).
QByteArray png_claiming(int side) {
    QImage small(4, 4, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "PNG");
    // The 8-byte signature, the 4-byte length and the 4-byte type come first, so the width starts
    // at byte 16 and the height at byte 20, both big-endian.
    qToBigEndian<quint32>(quint32(side), bytes.data() + 16);
    qToBigEndian<quint32>(quint32(side), bytes.data() + 20);
    // The checksum covers the chunk's type and its 13 data bytes, which makes 17 bytes from byte
    // 12, and is stored right after them at byte 29. It has to be computed after both sides are
    // written.
    qToBigEndian<quint32>(crc32(bytes.constData() + 12, 17), bytes.data() + 29);
    return bytes;
}

// Relies on the cover being the first label the card creates, since findChildren lists siblings in
// that order. The text is empty when the label holds a picture or when there is no label.
QString cover_text(const beta::BetaBookCard& card) {
    const QList<QLabel*> labels = card.findChildren<QLabel*>();
    return labels.isEmpty() ? QString() : labels.first()->text();
}

TEST(BetaBookCard, NameTitleAndCover) {
    QImage picture(60, 90, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");

    library::AuthorWork work;
    work.records.push_back(beta_record(QStringLiteral("<b>Salt</b> & Road"), AuthorProjectStatus::ACTIVE_BETA,
                                       R"({"accepted_count": 2, "invited_count": 3})"));
    // The cover travels in the record as base64 text, not as raw bytes.
    work.records.front()->extra["cover_bytes"] = png.toBase64().toStdString();
    beta::BetaBookCard card(work, true);
    EXPECT_TRUE(card.isChecked());
    EXPECT_EQ(card.size(), QSize(198, 320));
    EXPECT_EQ(card.accessibleName(), QStringLiteral("<b>Salt</b> & Road, 2 accepted readers, Active. Open beta-read dashboard."));
    const QList<QLabel*> labels = card.findChildren<QLabel*>();
    ASSERT_GE(labels.size(), 3);
    // The 60 × 90 picture is enlarged to 140 × 210, which keeps its 2:3 shape.
    EXPECT_EQ(labels.first()->pixmap().size(), QSize(140, 210));
    EXPECT_EQ(labels[1]->text(), QStringLiteral("<b>Salt</b> & Road"));
    EXPECT_EQ(labels[1]->textFormat(), Qt::PlainText);
    // Qt shows a tool tip that looks like markup as rich text, so here the title has to be
    // escaped, while the plain-text label above takes it unchanged.
    EXPECT_TRUE(labels[1]->toolTip().contains(QStringLiteral("&lt;b&gt;Salt&lt;/b&gt; &amp; Road")));
    // A label that took mouse events would keep clicks from reaching the card beneath it.
    for (QLabel* label : labels) EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents));

    // The same small picture with its header rewritten is still a cover; claiming 5,000 × 5,000
    // it is no cover at all.
    work.records.front()->extra["cover_bytes"] = png_claiming(4).toBase64().toStdString();
    // The control case: the header is rewritten with the true side of 4, so the picture still
    // decodes. That shows the patched bytes and checksum are sound and that the refusal at 5,000
    // comes from the claimed size.
    EXPECT_FALSE(beta::card_cover(*work.records.front(), nullptr).isNull());
    work.records.front()->extra["cover_bytes"] = png_claiming(5000).toBase64().toStdString();
    const beta::BetaBookCard refused(work, false);
    EXPECT_EQ(cover_text(refused), QStringLiteral("E V R E L L E\n\n―\n\nBETA EDITION"));
}

// Known counts stay visible when the invitations are unavailable, and only the status changes.
// When the record has no counts, the counts line says so and the accessible name leaves out the
// reader part instead of claiming zero. The name also uses the singular for 1 reader.
TEST(BetaBookCard, WithoutTheServiceShowsTheLastKnownCountsAsUnavailable) {
    const struct {
        const char* extra;
        const char* counts;
        const char* status;
        const char* name;
    } cases[] = {
        {R"({"invited_count": 3, "accepted_count": 1})", "3 invited · 1 accepted", "Active",
         "Salt Road, 1 accepted reader, Active. Open beta-read dashboard."},
        {R"({"invited_count": 3, "accepted_count": 1, "invitations_unavailable": true})", "3 invited · 1 accepted",
         "Status Unavailable", "Salt Road, 1 accepted reader, Status Unavailable. Open beta-read dashboard."},
        {R"({"invitations_unavailable": true})", "Invitations unavailable", "Status Unavailable",
         "Salt Road, Status Unavailable. Open beta-read dashboard."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        library::AuthorWork work;
        work.records.push_back(beta_record(QStringLiteral("Salt Road"), AuthorProjectStatus::ACTIVE_BETA, c.extra));
        const beta::BetaBookCard card(work, false);
        QStringList texts;
        for (const QLabel* label : card.findChildren<QLabel*>()) texts << label->text();
        // On failure the card's label texts are printed, joined by bars, to show what was there
        // instead.
        EXPECT_TRUE(texts.contains(QString::fromUtf8(c.counts))) << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(texts.contains(QString::fromUtf8(c.status))) << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(card.accessibleName(), QString::fromUtf8(c.name));
    }
}

TEST(BetaBookCard, TitleWithPlaceMarksAndTheAccessibleAction) {
    library::AuthorWork work;
    work.records.push_back(beta_record(QStringLiteral("Chapter %1 Rising"), AuthorProjectStatus::ACTIVE_BETA,
                                       R"({"accepted_count": 0})"));
    beta::BetaBookCard card(work, false);
    // QString::arg fills the lowest-numbered place mark it finds, so a name built by chained calls
    // with the title first would put the count into the title's own %1. The title has to come
    // through untouched.
    EXPECT_EQ(card.accessibleName(),
              QStringLiteral("Chapter %1 Rising, 0 accepted readers, Waiting for readers. Open beta-read dashboard."));

    // Whatever the screen reader offers, the card opens its book once per use; a click too.
    int opened = 0;
    QObject::connect(&card, &QAbstractButton::clicked, [&opened] { ++opened; });
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&card);
    ASSERT_TRUE(accessible && accessible->actionInterface());
    const QStringList actions = accessible->actionInterface()->actionNames();
    ASSERT_FALSE(actions.isEmpty());
    accessible->actionInterface()->doAction(actions.first());
    // The count is read with no event loop run in between, so the action has to emit clicked
    // before doAction returns.
    EXPECT_EQ(opened, 1);
    card.click();
    EXPECT_EQ(opened, 2);
}

// A one-colour PNG stored without compression (so its length does not depend on the colour)
// between a 1,000-byte text chunk and 1,000 bytes after its end, which the decoder skips: two of
// them differ only in their middle.
QByteArray padded_png(QColor colour) {
    QImage picture(20, 30, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Quality 100 asks Qt's PNG writer for no compression, which keeps the blue and the red file
    // equally long.
    picture.save(&buffer, "PNG", 100);
    QByteArray chunk(4, '\0');
    // The length field counts the data alone: 8 bytes of keyword and zero plus 992 of filler make
    // 1,000.
    qToBigEndian<quint32>(1000, chunk.data());
    chunk += "tEXt";
    chunk += QByteArray("Comment", 8);  // the keyword and its terminating zero
    chunk += QByteArray(1000 - 8, 'x');
    QByteArray crc(4, '\0');
    // The checksum leaves out the length field, so it runs over 1,004 bytes: the type and the
    // data.
    qToBigEndian<quint32>(crc32(chunk.constData() + 4, chunk.size() - 4), crc.data());
    constexpr int HEADER = 8 + 25;  // the signature and the IHDR chunk
    // IHDR has to be the first chunk of a PNG, so the text chunk goes in directly behind it.
    return png.left(HEADER) + chunk + crc + png.mid(HEADER) + QByteArray(1000, '\0');
}

TEST(BetaBookCard, CoverDecodedOncePerBytesValue) {
    const QByteArray blue = padded_png(Qt::blue).toBase64(), red = padded_png(Qt::red).toBase64();
    // These three checks secure the premise: 1,024 base64 characters stand for 768 bytes, fewer
    // than the 1,045 before the picture data and the 1,000 zeros after its end. A cache that
    // compared only the length and both ends would therefore return the blue cover for the red
    // one.
    ASSERT_EQ(blue.size(), red.size());
    ASSERT_EQ(blue.first(1024), red.first(1024));
    ASSERT_EQ(blue.last(1024), red.last(1024));
    const auto cover_of = [](const QByteArray& text) {
        // Each call makes a new record, so a cache hit can rest only on the cover's bytes and not
        // on the record object.
        author_hub::ProjectPtr beta = beta_record(QStringLiteral("T"), AuthorProjectStatus::ACTIVE_BETA, "{}");
        beta->extra["cover_bytes"] = text.toStdString();
        return beta::card_cover(*beta, nullptr);
    };
    const QImage first = cover_of(blue);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.pixelColor(first.width() / 2, first.height() / 2), QColor(Qt::blue));
    // The same bytes in another record: the picture decoded before.
    EXPECT_EQ(cover_of(blue).cacheKey(), first.cacheKey());
    const QImage other = cover_of(red);
    ASSERT_FALSE(other.isNull());
    EXPECT_EQ(other.pixelColor(other.width() / 2, other.height() / 2), QColor(Qt::red));
}

// The card is never shown, so the enter and leave events are sent to it directly. sendEvent
// returns after the card has handled them, so the new blur and offset must be in place at once;
// leaving has to restore both, from 20 and 4 back to 12 and 2.
TEST(BetaBookCard, HoverLiftsTheCard) {
    library::AuthorWork work;
    work.records.push_back(beta_record(QStringLiteral("T"), AuthorProjectStatus::ACTIVE_BETA, "{}"));
    beta::BetaBookCard card(work, false);
    EXPECT_EQ(card.elevation()->blurRadius(), 12);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&card, &enter);
    EXPECT_EQ(card.elevation()->blurRadius(), 20);
    EXPECT_EQ(card.elevation()->offset(), QPointF(0, 4));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&card, &leave);
    EXPECT_EQ(card.elevation()->blurRadius(), 12);
    EXPECT_EQ(card.elevation()->offset(), QPointF(0, 2));
}

}  // namespace
