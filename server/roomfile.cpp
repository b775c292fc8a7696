#include "roomfile.h"

#include "certs.h"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>
#include <string_view>

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Bytes at or above this are drawn again, so that every character is as likely.
constexpr unsigned kUnbiasedLimit = 256 / kAlphabet.size() * kAlphabet.size();

// QSettings reads ';' at the start of a line as a comment ('#' is not one).
constexpr std::string_view kHeading =
    "; kousuan 口算 room file: 机房文件\n"
    "; 本文件让本校机房的电脑连接学校的练习记录服务器（kousuan-server）。\n"
    "; 其中有连接密码：请像保管密码一样保管它，只复制到本校机房的电脑上。\n"
    "; This file lets the school's room computers reach its records server\n"
    "; (kousuan-server). It holds the room's password: keep it like a password\n"
    "; and copy it only to the school's own computers.\n";

// A value escaped as QSettings' INI writer does (iniEscapedString):
// backslash escapes for '"', '\\' and control characters, quotes around a
// value with ';' or ',' (else ',' would make a list, ';' a comment) or with
// a space at either end, and '@' doubled at the start (else it names a
// type). QSettings also quotes a value with '=', but reads an '=' after the
// key's own as data: the CA's base64 padding stays bare, as plain INI
// readers expect it.
std::string iniValue(std::string_view value)
{
    std::string out;
    bool quote = !value.empty() && (value.front() == ' ' || value.back() == ' ');
    if (value.starts_with('@')) out += '@';
    bool hexBefore = false;
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        quote = quote || c == ';' || c == ',';
        const bool hexDigit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (hexBefore && hexDigit) {
            // After \xNN a hex digit would run on into the escape.
            constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
            continue;
        }
        hexBefore = false;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            if (u >> 4) out += kHex[u >> 4];
            out += kHex[u & 0xF];
            hexBefore = true;
        } else {
            out += c;
        }
    }
    return quote ? '"' + out + '"' : out;
}

} // namespace

std::string roomFileText(const RoomFileFields& fields)
{
    std::string text(kHeading);
    text += "\n[server]\n";
    const auto line = [&](std::string_view key, std::string_view value) {
        text += key;
        text += '=';
        text += iniValue(value);
        text += '\n';
    };
    line("host", fields.host);
    line("port", std::to_string(fields.port));
    line("database", fields.database);
    line("user", fields.user);
    line("password", fields.password);
    line("ca", pemBody(fields.caPem));
    return text;
}

std::string randomPassword()
{
    std::string password;
    std::array<unsigned char, kRoomPasswordLength> bytes;
    while (password.size() < static_cast<size_t>(kRoomPasswordLength)) {
        if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
            throw std::runtime_error("RAND_bytes failed");
        for (unsigned char b : bytes) {
            if (b < kUnbiasedLimit && password.size() < static_cast<size_t>(kRoomPasswordLength))
                password += kAlphabet[b % kAlphabet.size()];
        }
    }
    return password;
}
