/* The SQLite that the Windows build links, used as the program's records
 * are: a database in a folder with a Chinese name under the roaming
 * %APPDATA% (sqlite3_open takes the path in UTF-8), a table, a row of Chinese
 * text written and read back, and SQLite's own integrity check. Prints the
 * database's path and what it read; exit code 0 when all of it worked. */
#include <windows.h>

#include <shlobj.h>
#include <sqlite3.h>

#include <stdio.h>
#include <string.h>

static int fail(sqlite3* db, const char* what)
{
    printf("%s: %s\n", what, db ? sqlite3_errmsg(db) : "no database");
    sqlite3_close(db);
    return 1;
}

int wmain(void)
{
    wchar_t* roaming = NULL;
    if (FAILED(SHGetKnownFolderPath(&FOLDERID_RoamingAppData, 0, NULL, &roaming)))
        return fail(NULL, "no roaming application data folder");
    wchar_t folder[MAX_PATH];
    _snwprintf(folder, MAX_PATH, L"%ls\\kousuan-\u8bb0\u5f55", roaming); /* kousuan-记录 */
    CoTaskMemFree(roaming);
    if (!CreateDirectoryW(folder, NULL) && GetLastError() != ERROR_ALREADY_EXISTS)
        return fail(NULL, "cannot make the folder");
    char path[4 * MAX_PATH];
    int length = WideCharToMultiByte(CP_UTF8, 0, folder, -1, path, sizeof path - 16, NULL, NULL);
    if (!length)
        return fail(NULL, "the folder's path does not convert to UTF-8");
    strcat(path, "\\probe.db");

    sqlite3* db = NULL;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, NULL) != SQLITE_OK)
        return fail(db, "open");
    const char* setup = "PRAGMA journal_mode=WAL;"
                        "CREATE TABLE IF NOT EXISTS pupil(name TEXT NOT NULL, right INTEGER NOT NULL);"
                        "DELETE FROM pupil;";
    if (sqlite3_exec(db, setup, NULL, NULL, NULL) != SQLITE_OK)
        return fail(db, "schema");
    sqlite3_stmt* insert = NULL;
    if (sqlite3_prepare_v2(db, "INSERT INTO pupil(name, right) VALUES(?1, ?2)", -1, &insert, NULL) != SQLITE_OK)
        return fail(db, "prepare insert");
    sqlite3_bind_text(insert, 1, "\xe5\xb0\x8f\xe6\x98\x8e", -1, SQLITE_STATIC); /* 小明 */
    sqlite3_bind_int(insert, 2, 29);
    if (sqlite3_step(insert) != SQLITE_DONE)
        return fail(db, "insert");
    sqlite3_finalize(insert);

    sqlite3_stmt* query = NULL;
    if (sqlite3_prepare_v2(db, "SELECT name, right FROM pupil", -1, &query, NULL) != SQLITE_OK
        || sqlite3_step(query) != SQLITE_ROW)
        return fail(db, "read back");
    printf("database %s\nrow %s %d\n", path, (const char*)sqlite3_column_text(query, 0), sqlite3_column_int(query, 1));
    sqlite3_finalize(query);

    sqlite3_stmt* check = NULL;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, NULL) != SQLITE_OK
        || sqlite3_step(check) != SQLITE_ROW)
        return fail(db, "integrity check");
    printf("integrity %s\nsqlite %s\n", (const char*)sqlite3_column_text(check, 0), sqlite3_libversion());
    sqlite3_finalize(check);
    /* Closing the last connection folds the write-ahead log back in. */
    if (sqlite3_close(db) != SQLITE_OK)
        return fail(db, "close");
    return 0;
}
