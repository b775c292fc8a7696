/*
 * Turns a room file's text into a RoomFile, taking only the key=value lines under [server] and
 * undoing each value's quotes. Other lines are skipped, a repeated key keeps its last value, and a
 * required value left empty throws.
 */
#include "room_file.h"

#include <sstream>
#include <stdexcept>

namespace room {

namespace {

std::string unquote(std::string value)
{
    // The \r of a CRLF file has to go first, or the closing quote would not be the last character.
    while (!value.empty() && (value.back() == '\r' || value.back() == ' '))
        value.pop_back();
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return value;
    std::string out;
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        // The text "a\"b" gives a"b. A backslash right before the closing quote has nothing to
        // escape and is kept.
        if (value[i] == '\\' && i + 2 < value.size())
            ++i;
        out += value[i];
    }
    return out;
}

} // namespace

RoomFile parseRoomFile(const std::string& text)
{
    RoomFile room;
    room.text = text;
    std::istringstream lines(text);
    std::string line, group;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // Without a ']' npos + 1 wraps to 0, the group becomes empty and the lines below it
            // are ignored.
            group = line.substr(0, line.find(']') + 1);
            continue;
        }
        // Only the first '=' splits, so base64 padding at the end of a value survives.
        const auto equals = line.find('=');
        if (group != "[server]" || equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = unquote(line.substr(equals + 1));
        if (key == "host")
            room.host = value;
        else if (key == "port")
            room.port = std::stoi(value);
        else if (key == "database")
            room.database = value;
        else if (key == "user")
            room.user = value;
        else if (key == "password")
            room.password = value;
        else if (key == "ca")
            room.ca = value;
    }
    if (room.host.empty() || room.port == 0 || room.user.empty() || room.password.empty() || room.ca.empty())
        throw std::runtime_error("the room file lacks a value of [server]");
    return room;
}

} // namespace room
