#pragma once
// The command's one connection to the cluster, reached as PostgreSQL's own
// tools reach it (libpq's defaults: PGHOST, PGPORT, the local socket).

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;

/// A failure the IT person is told about in one line.
struct CommandError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using Row = std::vector<std::optional<std::string>>;
using Param = std::optional<std::string>;

class Database {
public:
    /// Connects to dbname with libpq's defaults for everything else; throws
    /// CommandError saying why not.
    explicit Database(const std::string& dbname);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    /// Runs one statement, every value a parameter; throws CommandError
    /// with the server's message.
    std::vector<Row> exec(std::string_view sql, const std::vector<Param>& params = {});
    /// Runs statements that take no parameters (a migration step).
    void script(std::string_view sql);
    /// The first column of the first row, or nullopt when there is no row.
    std::optional<std::string> value(std::string_view sql, const std::vector<Param>& params = {});

    std::string identifier(std::string_view name) const; ///< quoted by PQescapeIdentifier
    std::string literal(std::string_view text) const;    ///< quoted by PQescapeLiteral
    /// A SCRAM-SHA-256 verifier of password for role, made here.
    std::string verifier(const std::string& password, const std::string& role) const;

    /// Runs work in a transaction: committed when it returns, rolled back when it throws.
    template <typename Work>
    auto transaction(Work&& work)
    {
        script("BEGIN");
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                script("COMMIT");
            } else {
                auto result = work();
                script("COMMIT");
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

private:
    void rollback() noexcept;
    pg_conn* conn_ = nullptr;
};
