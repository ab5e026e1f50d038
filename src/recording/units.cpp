/*
 * Defines the program-wide unit texts and picks the starting temperature unit from the language.
 */
#include "recording/units.h"

#include "platform/system_language.h"
#include "texts/texts.h"

QString g_unitC = QStringLiteral(u"\u00B0C");
QString g_unitF = QStringLiteral(u"\u00B0F");
QString g_unitRH = QStringLiteral(u"%RH");
// Fahrenheit is shown until InitUnitTexts runs.
QString g_tempUnit = g_unitF;

void InitUnitTexts() {
    g_unitRH = QStringLiteral(u"%RH");
    g_unitF = QStringLiteral(u"\u00B0F");
    g_unitC = QStringLiteral(u"\u00B0C");
    g_tempUnit = (g_language == kLanguageChinese) ? g_unitC : g_unitF;
}
