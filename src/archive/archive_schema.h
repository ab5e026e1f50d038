#pragma once

#include <vector>

// The archive's schema in numbered steps, one list per engine, kept side by side so the two
// stay alike. The version reached is stored in the database (schema_version); a step runs in
// the transaction that records it. A new step is appended to both lists, never edited in place.
struct Migration {
    int version;
    const char* sql;
};

const std::vector<Migration>& SqliteMigrations();
const std::vector<Migration>& PostgresMigrations();

// The version this program writes: the last step of either list.
int ArchiveSchemaVersion();
