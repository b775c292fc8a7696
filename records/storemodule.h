#pragma once
// The records' SQLite file, in a module of its own that the program loads
// when it opens the records, once the worksheet shows: SQLite is mapped
// only then, not at start-up, and the module is still the only code that
// knows SQL. The entry point below is the module's one export.
#include "records/store.h"

#include <memory>
#include <string>

namespace kousuan::records {

/// What opening the records file gave.
struct OpenedStore {
    std::unique_ptr<Store> store;
    std::string keptAside; // where a damaged file was kept, or empty
    bool readOnly = false; // every write will throw ReadOnly
    std::string unwritable; // when readOnly: the file, its folder, or its -wal or -shm
};

inline constexpr char kOpenStoreFunction[] = "kousuan_open_store";
/// Opens (or creates) the records file at `path` (UTF-8) as the SQLite store
/// does, filling `opened`. Throws StoreError.
using OpenStoreFunction = void (*)(const char* path, OpenedStore& opened);

} // namespace kousuan::records
