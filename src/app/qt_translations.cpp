/*
 * Maps the program's language to Qt's catalogue and loads and installs it; the caller must keep
 * the returned translator alive, for Qt's texts stay translated only while it lives.
 */
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include "platform/system_language.h"

QString QtCatalogueName(quint16 language) {
    // The Chinese of the program is the simplified one of the mainland.
    return language == kLanguageChinese ? QStringLiteral("qtbase_zh_CN") : QString();
}

std::unique_ptr<QTranslator> InstallQtTranslations(quint16 language) {
    const QString name = QtCatalogueName(language);
    if (name.isEmpty()) return nullptr;
    auto translator = std::make_unique<QTranslator>();
    // A catalogue that fails to load or install gives null, never a translator holding nothing.
    if (!translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator.get()))
        return nullptr;
    return translator;
}
