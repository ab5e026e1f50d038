#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage936, AsciiMapsToItselfBothWays) {
    const QString text = QStringLiteral("Cold room 3 - shelf #2");
    EXPECT_EQ(ToCodePage936(text), text.toLatin1());
    EXPECT_EQ(FromCodePage936(text.toLatin1()), text);
}

TEST(CodePage936, ChineseTextRoundTrips) {
    const QString text = QStringLiteral(u"温湿度记录 A区");
    const QByteArray bytes = ToCodePage936(text);
    EXPECT_EQ(bytes.left(2), QByteArray("\xCE\xC2"));  // 温
    EXPECT_EQ(bytes.size(), 14);
    EXPECT_EQ(FromCodePage936(bytes), text);
}

TEST(CodePage936, CutNeverSplitsADoubleByteCharacter) {
    const QString text = QStringLiteral("a") + QString(40, QChar(0x6E29));  // a + 40 x 温
    const QByteArray cut = ToCodePage936(text, 64);
    EXPECT_EQ(cut.size(), 63);  // 1 + 31 x 2; a 32nd character would need bytes 64 and 65
    EXPECT_EQ(FromCodePage936(cut), text.left(32));
    EXPECT_EQ(ToCodePage936(QString(70, QLatin1Char('x')), 64).size(), 64);
}

TEST(CodePage936, UnmappableAndInvalidInput) {
    EXPECT_EQ(ToCodePage936(QStringLiteral(u"a\U0001F600b")), QByteArray("a?b"));
    // Stops at the first zero byte; a lone lead byte at the end is dropped; an invalid pair
    // becomes a replacement character without swallowing the next character.
    EXPECT_EQ(FromCodePage936(QByteArray("ab\0cd", 5)), QStringLiteral("ab"));
    EXPECT_EQ(FromCodePage936(QByteArray("ab\xCE")), QStringLiteral("ab"));
    EXPECT_EQ(FromCodePage936(QByteArray("\xFF"
                                         "A")),
              QStringLiteral(u"\uFFFDA"));
}

}  // namespace
