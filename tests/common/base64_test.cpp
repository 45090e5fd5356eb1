// Strict standard Base64: exactly the alphabet and its padding, decoded as any decoder would.
#include "common/base64.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace evrelle {
namespace {

TEST(StrictBase64, DecodesWhatTheEncoderWrites) {
    QRandomGenerator random(11);
    for (int size = 0; size < 70; ++size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& byte : bytes) byte = char(random.bounded(256));
        EXPECT_EQ(strict_base64(bytes.toBase64()), bytes) << size;
    }
    // Spare bits in the last character are not checked, as other decoders do not check them.
    EXPECT_EQ(strict_base64("QR=="), QByteArray("A"));
}

TEST(StrictBase64, RefusesAnythingElse) {
    for (const char* text : {"QQ", "QQ=", "QQ===", "Q===", "====", "=QQQ", "QQ=Q", "QUJD RA==", "QUJDRA==\n", "QUJD\nRA==",
                             "QUJ-RA==", "QUJ_RA==", "QUJDRA=A", "QUJDRA%3D"}) {
        EXPECT_EQ(strict_base64(text), std::nullopt) << text;
    }
    EXPECT_EQ(strict_base64(""), QByteArray());
}

}  // namespace
}  // namespace evrelle
