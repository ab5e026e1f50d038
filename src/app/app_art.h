#pragma once

#include <QIcon>
#include <QImage>

// Pictures of our own drawing: the banner across the top of the main window (1440 x 150) and
// the application icon.
QImage BannerPicture();
QIcon ApplicationIcon();
QImage IconPicture(int size);
