#pragma once
// The room file: what a pupil computer in a school's computer room needs to
// reach the school server (its name and port, the database, the room login
// and the school's CA). IT puts one file on every computer of the room;
// without one the records stay on this computer alone.
#include <QString>
#include <QStringList>

#include <optional>

struct RoomConfig {
    QString path; // the file it was read from
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString password;
    QString caPem; // the school's CA certificate
};

/// Where a room file is looked for, in order: the computer's own
/// (kousuan/room.conf in platform::systemConfigFolder()), then
/// kousuan/room.conf in each of the user's config folders.
QStringList defaultRoomFiles();

/// The first of `candidates` that exists, if any.
std::optional<QString> findRoomFile(const QStringList& candidates);

struct RoomFileRead {
    std::optional<RoomConfig> config;
    QString problem; // in words, when config is empty
};

/// Reads a room file; a file with a field missing or wrong gives no config
/// and says which field.
RoomFileRead readRoomFile(const QString& path);
