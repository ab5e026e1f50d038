#pragma once

#include <memory>

#include "archive/archive_store.h"

// The archive in one SQLite file (WAL; writers take the lock at the start of their
// transaction and wait for each other).
ArchiveResult OpenSqliteStore(const QString& path, std::unique_ptr<ArchiveStore>& store);
