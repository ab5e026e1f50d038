#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>

// Pictures of our own drawing: the banner across the top of the main window, drawn for the size
// it is shown at (its texts scale with the height), and the application icon.
QImage BannerPicture(const QSize& size);
QIcon ApplicationIcon();
QImage IconPicture(int size);
