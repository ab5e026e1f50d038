#pragma once

#include <QSize>
#include <initializer_list>
#include <vector>

class QAbstractButton;
class QKeyEvent;
class QWidget;

// What the program's dialogs do alike, on top of the scaling rule of dialog_layout.h.

// Scales a dialog laid out at scale 1 by the shared rule: every listed control about its centre
// with the font scaled anew, the dialog's own font too, and the dialog's size by the factor, its
// height less 25 pixels for every unit above 1 (the caption does not grow). Returns the new size.
QSize ScaleDialog(QWidget& dialog, const std::vector<QWidget*>& controls, float scale);

// Moves a window of the given size to the middle of the primary screen's available area.
void CentreOnScreen(QWidget& window, const QSize& size);

// Enter and Return act only on the listed buttons, when one of them has the focus (and is
// enabled); anywhere else they are swallowed. True when the key was Enter or Return.
bool EnterOnlyOn(QKeyEvent& event, const QWidget* focus,
                 std::initializer_list<QAbstractButton*> buttons);
