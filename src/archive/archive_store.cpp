/*
 * Opens an archive with the engine its location names and runs Prepare(false) on it before handing
 * it out.
 */
#include "archive/archive_store.h"

#include "archive/postgres_store.h"
#include "archive/sqlite_store.h"

ArchiveResult OpenArchive(const ArchiveLocation& location, std::unique_ptr<ArchiveStore>& store) {
    // The caller's store is reset first, so after any failure it holds no store rather than an
    // older one.
    store.reset();
    std::unique_ptr<ArchiveStore> opened;
    const ArchiveResult r = location.engine == ArchiveLocation::Engine::kPostgres
                                ? OpenPostgresStore(location.target, opened)
                                : OpenSqliteStore(location.target, opened);
    if (!r) return r;
    if (const ArchiveResult prepared = opened->Prepare(false); !prepared) return prepared;
    store = std::move(opened);
    return ArchiveResult::Ok();
}
