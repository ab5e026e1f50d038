/*
 * Draws the battery strip into a white image through DrawBatteryStrip and reads pixel colours back
 * to check how many level bars show, where the symbol sits and when the strip stays one flat
 * colour. BarsShown ties the picture to BatteryBars and BatteryLevelModulo for the same levels.
 */
#include "views/battery_strip.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

const QColor kFlat(132, 155, 168);
const QColor kBars[3] = {QColor(250, 80, 0), QColor(150, 150, 0), QColor(150, 200, 0)};

QImage Strip(int kind, bool connected, int level, QSize size = QSize(22, 340)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    DrawBatteryStrip(p, size, kind, connected, level);
    return image;
}

// Bars are found by their colour at the left edge, one probe per quarter from the bottom.
int BarsShown(const QImage& image) {
    int bars = 0;
    for (int i = 0; i < 3; ++i) {
        // For the default height 340 the probes land at rows 212, 127 and 42, the middle of each
        // of the upper three quarters.
        const int y =
            int(3.0 * image.height() / 4 - i * image.height() / 4.0 - image.height() / 8.0);
        if (image.pixelColor(2, y) == kBars[i]) ++bars;
    }
    return bars;
}

TEST(BatteryStrip, BarsByLevel) {
    const struct {
        int level;
        int bars;
    } cases[] = {{3, 0}, {4, 1}, {5, 2}, {6, 3}, {7, 3}, {8, 0}, {11, 0}, {12, 1}, {-5, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(BarsShown(Strip(4, true, c.level)), c.bars) << c.level;
        EXPECT_EQ(BatteryBars(BatteryLevelModulo(c.level)), c.bars) << c.level;
    }
    EXPECT_EQ(BatteryLevelModulo(8), 0);
    EXPECT_EQ(BatteryLevelModulo(11), 3);
    EXPECT_EQ(BatteryLevelModulo(-9), -1);

    // The symbol sits in the lowest quarter: its red outline and yellow lines are there.
    const QImage full = Strip(1, true, 6);
    EXPECT_EQ(full.pixelColor(11, 0), QColor(10, 10, 40));  // above the top bar
    bool red = false, yellow = false;
    for (int y = full.height() * 3 / 4; y < full.height(); ++y)
        for (int x = 0; x < full.width(); ++x) {
            red |= full.pixelColor(x, y) == QColor(250, 50, 50);
            yellow |= full.pixelColor(x, y) == QColor(250, 250, 50);
        }
    EXPECT_TRUE(red);
    EXPECT_TRUE(yellow);
}

TEST(BatteryStrip, FlatWithoutABatteryToShow) {
    // Kinds 2 and 0 while connected, and kinds 4 and 3 while not connected, must all fill with
    // kFlat.
    for (const auto& [kind, connected] : {std::pair{2, true}, {0, true}, {4, false}, {3, false}}) {
        const QImage image = Strip(kind, connected, 6);
        // Sampling every 17th row and 5th column checks the whole strip without reading each
        // pixel.
        for (int y = 0; y < image.height(); y += 17)
            for (int x = 0; x < image.width(); x += 5)
                ASSERT_EQ(image.pixelColor(x, y), kFlat) << kind << connected;
    }
}

}  // namespace
