#include "app/app_art.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>
#include <cmath>

#include "app/icon_art.h"

QImage BannerPicture(const QSize& size) {
    // Laid out for a height of 150 pixels and scaled to the height asked for, so that both text
    // lines keep their place inside it at any window scale; sky and curves span the full width.
    const int width = std::max(1, size.width()), height = std::max(1, size.height());
    const double s = height / 150.0;
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0.0, QColor(24, 44, 60));
    sky.setColorAt(0.55, QColor(52, 84, 104));
    sky.setColorAt(1.0, QColor(82, 105, 118));
    p.fillRect(image.rect(), sky);

    // A day of readings drawn faintly across the banner: temperature and humidity.
    const double pi = std::acos(-1.0);
    QPainterPath temp, humi;
    // The last point lies at or past the right edge, so the curves reach it at any width.
    for (int x = 0; x < width + 6; x += 6) {
        const double t = double(x) / width * 4 * pi;
        const double yt = s * (82 - 30 * std::sin(t - 0.6) - 6 * std::sin(3.1 * t));
        const double yh = s * (92 + 26 * std::sin(t - 0.6) + 5 * std::cos(2.3 * t));
        if (x == 0) {
            temp.moveTo(x, yt);
            humi.moveTo(x, yh);
        } else {
            temp.lineTo(x, yt);
            humi.lineTo(x, yh);
        }
    }
    const double curveWidth = std::max(1.0, 3 * s);
    p.setPen(QPen(QColor(255, 60, 60, 120), curveWidth));
    p.drawPath(temp);
    p.setPen(QPen(QColor(255, 255, 20, 90), curveWidth));
    p.drawPath(humi);
    p.setPen(QPen(QColor(255, 255, 255, 28), 1));
    for (int line = 1; line < 6; ++line)
        p.drawLine(QPointF(0, 25 * s * line), QPointF(width, 25 * s * line));

    DrawThermometer(p, QRectF(40 * s, 14 * s, 36 * s, 96 * s), QColor(230, 236, 240),
                    QColor(230, 40, 40));
    QFont title(QStringLiteral("Sans Serif"));
    title.setPixelSize(std::max(1, int(std::lround(44 * s))));
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(245, 248, 250));
    p.drawText(QRectF(104 * s, 20 * s, 900 * s, 60 * s), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Molvane Velquist"));
    QFont subtitle = title;
    subtitle.setPixelSize(std::max(1, int(std::lround(20 * s))));
    subtitle.setBold(false);
    p.setFont(subtitle);
    p.setPen(QColor(255, 205, 15));
    p.drawText(QRectF(106 * s, 80 * s, 900 * s, 30 * s), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral(u"Temperature & Humidity Data Logger  \u00B7  温湿度记录仪"));
    return image;
}

QImage IconPicture(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    PaintApplicationIcon(p, size);
    return image;
}

QIcon ApplicationIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(IconPicture(size)));
    return icon;
}
