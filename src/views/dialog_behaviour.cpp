/*
 * Scales a dialog and its listed controls by one factor, centres a window on the primary screen
 * and confines Enter to chosen buttons.
 */
#include "views/dialog_behaviour.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWidget>

#include "views/dialog_layout.h"

QSize ScaleDialog(QWidget& dialog, const std::vector<QWidget*>& controls, float scale) {
    const QSize size = dialog.size();
    const QFont scaled = ScaledFont(DialogFont(), scale);
    dialog.setFont(scaled);
    for (QWidget* w : controls) {
        w->setFont(scaled);
        w->setGeometry(ScaleAboutCentre(w->geometry(), scale));
    }
    // At 1.5 a 200-pixel height gives 300 - 12.5, truncated to 287.
    const QSize grown(int(float(size.width()) * scale),
                      int(float(size.height()) * scale - 25.0f * (scale - 1.0f)));
    dialog.resize(grown);
    return grown;
}

void CentreOnScreen(QWidget& window, const QSize& size) {
    // Without a primary screen the window stays where it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window.move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
}

bool EnterOnlyOn(QKeyEvent& event, const QWidget* focus,
                 std::initializer_list<QAbstractButton*> buttons) {
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
    for (QAbstractButton* button : buttons) {
        if (focus == button) {
            if (button->isEnabled()) button->click();
            break;
        }
    }
    // Accepted even when no listed button has the focus; a focused but disabled one takes the key
    // without clicking.
    event.accept();
    return true;
}
