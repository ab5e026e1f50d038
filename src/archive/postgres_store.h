#pragma once

#include <memory>

#include "archive/archive_store.h"

// The archive on a PostgreSQL server through libpq: readings go in by COPY, partitioned by
// month with a default partition for months not made yet.
ArchiveResult OpenPostgresStore(const QString& uri, std::unique_ptr<ArchiveStore>& store);
