#pragma once
// What the records service and its link to the school server tell each
// other and the windows: the school's roster and how the link stands.
#include "records/classview.h"

#include <QString>
#include <QtGlobal>

#include <vector>

/// A class of the school's roster as the server gave it.
struct RosterPupil {
    qint64 id = 0; // the server's
    QString name;
};
struct RosterClass {
    QString name;
    std::vector<RosterPupil> pupils;
    int speedGoal = kousuan::records::kDefaultSpeedGoal; // right answers a minute the teacher set
};
/// A pupil picked from the roster.
struct RosterChoice {
    qint64 id = 0;
    QString className;
    QString name;
};

/// How the records stand with the school server, as the pupil is told.
struct RoomStatus {
    enum class Link {
        None,       // no room file: the records stay on this computer
        Connecting, // not yet heard from the server
        Online,
        Offline,    // away, slow or cut: records wait on disk
        Refused,    // the server was refused (its certificate, the login, a newer schema)
    };
    Link link = Link::None;
    int unsent = 0;
    QString problem; // what is wrong, in words, when refused or offline
};
