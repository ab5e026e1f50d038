#pragma once

#include <QString>
#include <QTranslator>
#include <QtGlobal>
#include <memory>

// The catalogue of Qt's own texts (the Yes and No of the questions, the file dialogs) for a
// language of the program: its file name without ".qm", or empty for English, Qt's own language.
QString QtCatalogueName(quint16 language);

// Loads Qt's catalogue for the language from Qt's translations folder and installs it on the
// application, so that Qt's buttons and dialogs speak the language the program's own texts speak.
// The translator stays installed while it lives. Null for English, and when the catalogue is not
// installed (Debian's qt6-translations-l10n): Qt's texts then stay English.
std::unique_ptr<QTranslator> InstallQtTranslations(quint16 language);
