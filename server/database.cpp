/*
 * Wraps one libpq connection, opened in the constructor and closed in the destructor. exec and
 * script run SQL and throw CommandError with the message on one line when it fails; value is exec
 * cut down to its first field. The remaining helpers quote names and strings for SQL text, make
 * password verifiers and roll back.
 */
#include "database.h"

#include <libpq-fe.h>

#include <memory>

namespace {

constexpr const char* kApplicationName = "kousuan-server";

// libpq's messages run over lines (a hint on the next, indented): the IT
// person gets one.
std::string firstLine(const std::string& text)
{
    // Keeps the text of all lines, not just the first: "ERROR:  a" with "HINT:  b" below it
    // becomes "ERROR: a HINT: b".
    std::string line;
    for (char c : text) {
        const bool space = c == '\n' || c == '\t' || c == ' ' || c == '\r';
        if (space && (line.empty() || line.back() == ' '))
            continue;
        line += space ? ' ' : c;
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

} // namespace

Database::Database(const std::string& dbname)
{
    const char* keys[] = {"dbname", "fallback_application_name", nullptr};
    const char* values[] = {dbname.c_str(), kApplicationName, nullptr};
    // The 0 stops libpq from expanding dbname, so a name that looks like a connection string is
    // taken literally.
    conn_ = PQconnectdbParams(keys, values, 0);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        const std::string why = conn_ ? firstLine(PQerrorMessage(conn_)) : "out of memory";
        throw CommandError("cannot connect to database " + dbname + ": " + why
                           + " (kousuan-server runs on the server as its administrator: sudo -u postgres kousuan-server)");
    }
}

Database::~Database()
{
    PQfinish(conn_);
}

std::vector<Row> Database::exec(std::string_view sql, const std::vector<Param>& params)
{
    const std::string text(sql);
    // These point into params, which outlives the call. A null pointer sends SQL NULL, which stays
    // distinct from an empty string.
    std::vector<const char*> values;
    for (const auto& p : params)
        values.push_back(p ? p->c_str() : nullptr);
    std::unique_ptr<PGresult, decltype(&PQclear)> res(
        PQexecParams(conn_, text.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr,
                     0),
        &PQclear);
    // PQresultStatus gives PGRES_FATAL_ERROR for a null result, so that case also throws, with the
    // message taken from the connection.
    const ExecStatusType status = PQresultStatus(res.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw CommandError(firstLine(res ? PQresultErrorMessage(res.get()) : PQerrorMessage(conn_)));
    std::vector<Row> rows;
    for (int r = 0; r < PQntuples(res.get()); ++r) {
        Row& row = rows.emplace_back();
        for (int c = 0; c < PQnfields(res.get()); ++c)
            row.push_back(PQgetisnull(res.get(), r, c) ? std::nullopt : Param(PQgetvalue(res.get(), r, c)));
    }
    return rows;
}

void Database::script(std::string_view sql)
{
    const std::string text(sql);
    // PQexec, unlike PQexecParams, accepts several statements separated by semicolons. Without
    // transaction commands in the text they run as one transaction, so an error in the third
    // undoes the first two.
    std::unique_ptr<PGresult, decltype(&PQclear)> res(PQexec(conn_, text.c_str()), &PQclear);
    const ExecStatusType status = PQresultStatus(res.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw CommandError(firstLine(res ? PQresultErrorMessage(res.get()) : PQerrorMessage(conn_)));
}

std::optional<std::string> Database::value(std::string_view sql, const std::vector<Param>& params)
{
    const auto rows = exec(sql, params);
    // No row and a NULL in the first field both give nullopt, so a caller cannot tell them apart.
    if (rows.empty() || rows.front().empty())
        return std::nullopt;
    return rows.front().front();
}

std::string Database::identifier(std::string_view name) const
{
    // The result includes the surrounding double quotes, and inner ones are doubled.
    std::unique_ptr<char, decltype(&PQfreemem)> quoted(PQescapeIdentifier(conn_, name.data(), name.size()),
                                                       &PQfreemem);
    if (!quoted)
        throw CommandError(firstLine(PQerrorMessage(conn_)));
    return quoted.get();
}

std::string Database::literal(std::string_view text) const
{
    std::unique_ptr<char, decltype(&PQfreemem)> quoted(PQescapeLiteral(conn_, text.data(), text.size()),
                                                       &PQfreemem);
    if (!quoted)
        throw CommandError(firstLine(PQerrorMessage(conn_)));
    return quoted.get();
}

std::string Database::verifier(const std::string& password, const std::string& role) const
{
    // The verifier is computed here in the client, so the server can be given it instead of the
    // password.
    std::unique_ptr<char, decltype(&PQfreemem)> made(
        PQencryptPasswordConn(conn_, password.c_str(), role.c_str(), "scram-sha-256"), &PQfreemem);
    if (!made)
        throw CommandError("cannot make a password verifier: " + firstLine(PQerrorMessage(conn_)));
    return made.get();
}

void Database::rollback() noexcept
{
    // The outcome is ignored: PQclear accepts null, and outside a transaction the server only
    // warns.
    PQclear(PQexec(conn_, "ROLLBACK"));
}
