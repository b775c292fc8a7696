#pragma once
// The room file: how every computer of a school's room reaches its server.

#include <string>

struct RoomFileFields {
    std::string host;
    int port;
    std::string database, user, password;
    std::string caPem; // the school CA's certificate, PEM
};

/// The room file's text, INI as Qt's QSettings (IniFormat) reads it, the
/// [server] group with host, port, database, user, password and ca (the
/// CA's base64 body on one line); throws std::runtime_error if caPem holds
/// no PEM block.
std::string roomFileText(const RoomFileFields& fields);

/// A new room password: kRoomPasswordLength characters from [A-Za-z0-9],
/// uniformly from RAND_bytes; throws std::runtime_error if that fails.
std::string randomPassword();

inline constexpr int kRoomPasswordLength = 32;
