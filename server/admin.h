#pragma once
// kousuan-server's commands, run by the server's IT person as PostgreSQL's
// administrator. Each prints what it changed and how to undo it, and throws
// CommandError (database.h) for a failure told in one line.

#include <iosfwd>
#include <string>
#include <vector>

struct SetupOptions {
    std::vector<std::string> names; ///< the server's DNS names and addresses, for its certificate
    std::string school;             ///< school 1's name; empty: keep it, or 学校 for a new one
};

/// Database, schema, roles, the room login, TLS files, pg_hba lines and
/// settings; a second run changes nothing and says so.
void setup(const SetupOptions& options, std::ostream& out);

/// Writes the room file for computers that reach the server as name.
void roomFile(const std::string& name, std::ostream& out);

/// Adds class and the new names of the roster file's pupils to it.
void addClass(const std::string& name, const std::string& rosterPath, std::ostream& out);

/// Adds a teacher login (or sets its password) with the password given.
void addTeacher(const std::string& name, const std::string& password, std::ostream& out);

/// The server's state: schema version, classes, pupils, computers heard
/// from today, the database's size.
void status(std::ostream& out);

/// The room login of school 1.
inline const std::string kRoomLogin = "kousuan_room_1";
