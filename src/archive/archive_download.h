#pragma once

#include <QByteArray>
#include <QString>

#include "archive/archive_result.h"
#include "archive/archive_types.h"
#include "platform/status.h"

// A recording file as the archive stores it. The file holds wall-clock times without a zone:
// its start is read in this station's time zone, and every reading becomes the instant
// start + i x interval.

// Where a reading lies against the limits and which of its values are missing (ReadingFlag).
std::uint8_t ReadingFlags(float temp, float humi, bool humidity, const ArchiveLimits& limits);

// Fills download from a whole .mvrd file: kBadData when it is not a valid recording. partial
// comes from the kept file's name (BASE_partial.mvrd); station and import time are this
// station's and now.
Status DownloadFromFile(const QByteArray& bytes, const QString& fileName,
                        ArchiveDownload& download);

// Whether the archive takes download's texts as they are: one holding NUL is refused (kNulIn...),
// whichever the engine, for PostgreSQL takes a text only up to its first NUL and would merge
// two loggers whose identities differ after it. Every other character is stored as it is.
ArchiveResult ArchivableTexts(const ArchiveDownload& download);

// SHA-256 of bytes as lower-case hex.
QString Sha256Hex(const QByteArray& bytes);
