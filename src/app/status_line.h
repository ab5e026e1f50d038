#pragma once

#include <QFontMetrics>
#include <QString>

// The status line in parts, so that a file it names stays readable on a line too short for all
// of it: the text before the file, the words that lead to it (" Kept as "), the file's folder,
// its name, and what follows (how many more loggers are attached). A status naming no file is
// its lead alone.
struct StatusParts {
    QString lead;
    QString link;
    QString folder;  // ends with '/'
    QString name;
    QString trail;

    QString Whole() const { return lead + link + folder + name + trail; }
};

// A status naming a file: the lead, then text whose %1 is the file's path.
StatusParts StatusNamingFile(const QString& lead, const QString& text, const QString& path);

// What the line shows in width pixels: the whole status where it fits. Else the file's name,
// the words leading to it and the trail stay whole while the folder is shortened in the middle
// and then the lead is cut at its end, then the trail; only where not even that fits is the
// whole text shortened in the middle. A status naming no file is cut at its end.
QString FittedStatus(const StatusParts& parts, const QFontMetrics& metrics, int width);
