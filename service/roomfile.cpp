/*
 * Finds an INI room file and turns it into a RoomConfig, or into a sentence saying what is wrong
 * with it. The candidates from defaultRoomFiles can go to findRoomFile, and the path it picks to
 * readRoomFile. No step keeps state, so a file can be read again at any time.
 */
#include "service/roomfile.h"

#include "platform/folders.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

constexpr char kFileName[] = "kousuan/room.conf";
constexpr int kPemLine = 64;

// The room file holds the certificate's base64 body on one line, as an INI
// value cannot hold the PEM's line breaks.
QString pemFromBody(const QString& body)
{
    // A character outside the base64 alphabet makes the decoding give nothing, so the PEM stays
    // empty and readRoomFile reports "ca".
    const QByteArray der = QByteArray::fromBase64(body.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (der.isEmpty())
        return {};
    const QString base64 = QString::fromLatin1(der.toBase64());
    QString pem = QStringLiteral("-----BEGIN CERTIFICATE-----\n");
    // The last line may be shorter: 150 characters become lines of 64, 64 and 22.
    for (qsizetype i = 0; i < base64.size(); i += kPemLine)
        pem += base64.mid(i, kPemLine) + u'\n';
    return pem + QStringLiteral("-----END CERTIFICATE-----\n");
}

} // namespace

QStringList defaultRoomFiles()
{
    QStringList files{QDir(kousuan::platform::systemConfigFolder()).filePath(QString::fromLatin1(kFileName))};
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ConfigLocation))
        files << QDir(folder).filePath(QString::fromLatin1(kFileName));
    // Keeps the first of equal paths, so the search order stands.
    files.removeDuplicates();
    return files;
}

std::optional<QString> findRoomFile(const QStringList& candidates)
{
    for (const QString& file : candidates)
        if (QFileInfo(file).isFile())
            return file;
    return std::nullopt;
}

RoomFileRead readRoomFile(const QString& path)
{
    const QSettings settings(path, QSettings::IniFormat);
    // A file that does not exist is no error to QSettings; its values are then empty and "host" is
    // reported.
    if (settings.status() != QSettings::NoError)
        return {std::nullopt, QStringLiteral("机房配置文件 %1 读不了。").arg(QDir::toNativeSeparators(path))};
    RoomConfig config;
    config.path = path;
    // An unquoted comma makes QSettings return a list, whose toString is empty, so such a value
    // counts as missing.
    const auto text = [&](const char* key) { return settings.value(QString::fromLatin1(key)).toString().trimmed(); };
    config.host = text("server/host");
    config.database = text("server/database");
    config.user = text("server/user");
    // Not trimmed, since spaces at the ends may belong to the password.
    config.password = settings.value(QStringLiteral("server/password")).toString();
    config.caPem = pemFromBody(text("server/ca"));
    bool portOk = true;
    const QString port = text("server/port");
    // Without a port the default 5432 stays; text such as "54x" clears portOk.
    if (!port.isEmpty())
        config.port = port.toInt(&portOk);
    // Names the first bad field in this order; with no host and port 70000, "host" is told.
    const char* missing = config.host.isEmpty()                          ? "host"
                          : !portOk || config.port < 1 || config.port > 65535 ? "port"
                          : config.database.isEmpty()                    ? "database"
                          : config.user.isEmpty()                        ? "user"
                          : config.password.isEmpty()                    ? "password"
                          : config.caPem.isEmpty()                       ? "ca"
                                                                         : nullptr;
    if (missing)
        return {std::nullopt, QStringLiteral("机房配置文件 %1 缺少或写错了 %2 一项，练习记录只留在这台电脑上。")
                                  .arg(QDir::toNativeSeparators(path), QString::fromLatin1(missing))};
    return {std::move(config), {}};
}
