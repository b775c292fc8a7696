/*
 * Opens the SQLite store behind a C-named entry point and hands it over as a plain Store. A
 * throwing constructor leaves `opened` untouched.
 */
#include "records/storemodule.h"

#include "kousuan_store_export.h"
#include "records/sqlitestore.h"

#include <type_traits>

using kousuan::records::OpenedStore;
using kousuan::records::SqliteStore;

extern "C" KOUSUAN_STORE_EXPORT void kousuan_open_store(const char* path, OpenedStore& opened)
{
    auto store = std::make_unique<SqliteStore>(path);
    opened.keptAside = store->keptAside();
    opened.readOnly = store->readOnly();
    opened.unwritable = store->unwritable();
    // Moved last, since the lines above still read from `store`.
    opened.store = std::move(store);
}

static_assert(std::is_same_v<decltype(&kousuan_open_store), kousuan::records::OpenStoreFunction>);
