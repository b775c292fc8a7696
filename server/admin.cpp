/*
 * Carries out the administrator's commands on a PostgreSQL server: setting it up, writing the room
 * file, adding a class or a teacher, and reporting its state. Setup is a chain of steps that look
 * at what is there, change what differs and report it with an undo through one shared Changes, so
 * a second run finds little or nothing to do. Its order matters: roles, database, schema, state
 * folder, room login and certificates come before the settings that name them, and the reload
 * comes last. The folder inside the data directory holds the keys and the room password, which
 * roomFile and status read back.
 */
#include "admin.h"

#include "certs.h"
#include "database.h"
#include "roomfile.h"
#include "roster.h"
#include "schema.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kDatabase = "kousuan";
constexpr const char* kAdminDatabase = "postgres";
constexpr const char* kOwner = "kousuan_owner";
constexpr const char* kRoomGroup = "kousuan_room";
constexpr const char* kTeachersGroup = "kousuan_teachers";
// Every class, pupil and login written here belongs to this one school id, which schoolName
// creates when it is absent.
constexpr int kSchool = 1;
constexpr const char* kDefaultSchoolName = "学校";
constexpr const char* kStateFolder = "/kousuan";
// It begins with # so that PostgreSQL takes it as a comment at the end of a rule. putHbaLines
// knows its own lines by this text alone, so after a change to it the lines already in a pg_hba
// file would stay there as if they were somebody else's.
constexpr const char* kHbaMarker = "# kousuan-server";
// For private keys and the room password. PostgreSQL refuses to use a key file of its own user
// that group or others can open.
constexpr mode_t kSecretMode = 0600;
constexpr mode_t kCertificateMode = 0644;
constexpr mode_t kStateFolderMode = 0700;
constexpr std::size_t kMaxRoleBytes = 63; // NAMEDATALEN - 1
constexpr std::size_t kMinTeacherPassword = 8;
constexpr auto kReloadTimeout = std::chrono::seconds(30);
constexpr auto kReloadPoll = std::chrono::milliseconds(20);
constexpr const char* kRestart = "systemctl restart postgresql";

// The lines every connection to kousuan from the network meets first: TLS
// and a SCRAM password for the two groups, nothing without TLS.
constexpr const char* kHbaLines[] = {
    "hostssl   kousuan  +kousuan_room      all  scram-sha-256",
    "hostssl   kousuan  +kousuan_teachers  all  scram-sha-256",
    "hostnossl kousuan  all                all  reject",
};

// What a run changed, each with its undo; says so when nothing changed.
class Changes {
public:
    // Each change is printed as it is made and not gathered for the end, so when a later step
    // throws, the undo of the earlier ones is already on the screen.
    explicit Changes(std::ostream& out) : out_(out) {}
    void change(const std::string& what, const std::string& undo)
    {
        out_ << "changed: " << what << "\n    undo: " << undo << "\n";
        ++count_;
    }
    // A note is not counted, so setup can print one and still say that nothing had to change.
    void note(const std::string& text) { out_ << "note: " << text << "\n"; }
    int count() const { return count_; }

private:
    std::ostream& out_;
    int count_ = 0;
};

// An undo step in SQL, and where to type it; shown as is, never run.
std::string psql(const std::string& db, const std::string& sql)
{
    return "in sudo -u postgres psql " + db + ": " + sql + ";";
}

// ---- files of the server's state ----

struct Owner {
    uid_t uid;
    gid_t gid;
};

// A missing file and one that may not be opened both give nullopt, while an empty file gives an
// empty string. Callers that must tell these apart cannot do it from here.
std::optional<std::string> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Written beside and renamed over, so a reader never sees half a key; as
// root, given to the data directory's owner, whom the server runs as.
void writeFile(const std::string& path, std::string_view text, mode_t mode, const std::optional<Owner>& owner)
{
    // The temporary file is in the same folder as the target because rename replaces a file in one
    // step only within a file system. One left by an interrupted run is removed first, or O_EXCL
    // would make the open fail.
    const std::string temporary = path + ".new";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        throw CommandError("cannot write " + temporary + ": " + std::strerror(errno));
    // A short write counts as a failure, so a truncated key or certificate is never renamed into
    // place.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // The umask may have taken bits from the mode given to open; this sets exactly the mode asked
    // for.
    ok = ok && ::fchmod(fd, mode) == 0;
    if (ok && owner)
        ok = ::fchown(fd, owner->uid, owner->gid) == 0;
    // The bytes must be on the disk before the rename, or a crash could leave the new name on an
    // empty file. The sync comes first in the expression, so it runs even when an earlier step
    // failed.
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    // When a step before failed, the rename is not tried and the old file at path stays as it was.
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        // Copied before unlink, which may set errno itself.
        const std::string why = std::strerror(errno);
        ::unlink(temporary.c_str());
        throw CommandError("cannot write " + path + ": " + why);
    }
}

// Only the end is trimmed: "abc \r\n" becomes "abc", but " abc" keeps its space. It takes off the
// newline that makeRoomLogin writes after the password.
std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// ---- the server's certificate ----

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

// Gives a null pointer for text that is not a PEM certificate, the empty string included, so
// callers pass "" for a missing file and test one thing. The BIO reads pem's own memory without
// copying it, so pem must outlive the BIO, as it does here.
X509Ptr parseCertificate(const std::string& pem)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  &BIO_free);
    return X509Ptr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr, &X509_free);
}

// An address as inet_ntop writes it, or the DNS name in lower case.
std::string canonicalName(const std::string& name)
{
    // Names from the command line and names from a certificate both pass through here before they
    // are compared, so spelling does not make them differ: "0:0:0:0:0:0:0:1" becomes "::1" and
    // "Server.Local" becomes "server.local". The buffer has the 16 bytes of an IPv6 address; IPv4
    // uses 4 of them.
    unsigned char address[16];
    char text[INET6_ADDRSTRLEN];
    if (::inet_pton(AF_INET, name.c_str(), address) == 1)
        return ::inet_ntop(AF_INET, address, text, sizeof text);
    if (::inet_pton(AF_INET6, name.c_str(), address) == 1)
        return ::inet_ntop(AF_INET6, address, text, sizeof text);
    // What neither inet_pton call accepts is taken as a DNS name, whose case has no meaning. The
    // lambda takes unsigned char because tolower is undefined for negative values.
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

// The DNS names and addresses the certificate is for.
std::set<std::string> certificateNames(X509* cert)
{
    std::set<std::string> names;
    // Returns a structure of our own, to be freed below, or null when the certificate has no
    // subject alternative names; the result is then an empty set. The common name is not looked
    // at.
    auto* general = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (!general)
        return names;
    for (int i = 0; i < sk_GENERAL_NAME_num(general); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(general, i);
        if (name->type == GEN_DNS) {
            const ASN1_IA5STRING* dns = name->d.dNSName;
            // Built from pointer and length, since an ASN.1 string need not end in a NUL.
            names.insert(canonicalName(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                                                   static_cast<std::size_t>(ASN1_STRING_length(dns)))));
        } else if (name->type == GEN_IPADD) {
            // A certificate keeps an address as raw bytes, 4 for IPv4 and 16 for IPv6. inet_ntop
            // turns them into the same text canonicalName gives, so the two can be compared. Any
            // other length leaves the text empty.
            const ASN1_OCTET_STRING* ip = name->d.iPAddress;
            char text[INET6_ADDRSTRLEN] = {};
            const int length = ASN1_STRING_length(ip);
            if (length == 4 || length == 16)
                ::inet_ntop(length == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(ip), text, sizeof text);
            names.insert(text);
        }
    }
    GENERAL_NAMES_free(general);
    return names;
}

// Looks at the signature alone; makeCertificates compares the names separately. X509_verify may
// also return a negative number on an error, hence the comparison with 1. The key is borrowed from
// ca and must not be freed.
bool signedBy(X509* cert, X509* ca)
{
    EVP_PKEY* key = X509_get0_pubkey(ca);
    return key && X509_verify(cert, key) == 1;
}

// The names come out sorted, as the set keeps them, and not in the order they were typed.
std::string joined(const std::set<std::string>& names)
{
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// ---- passwords ----

std::string base64(const unsigned char* bytes, std::size_t size)
{
    // Base64 takes 4 characters for each 3 bytes begun: 32 bytes give 4 * (34 / 3) = 44.
    // EVP_EncodeBlock also writes a NUL after them, which lands on the string's own terminator,
    // and returns the length without it.
    std::string text(4 * ((size + 2) / 3), '\0');
    text.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes,
                                                         static_cast<int>(size))));
    return text;
}

// Whether a SCRAM-SHA-256 verifier
// (SCRAM-SHA-256$iterations:salt$StoredKey:ServerKey) is of this password,
// which is plain ASCII, as the room's is, so SASLprep leaves it as it is.
bool verifierMatches(const std::string& verifier, const std::string& password)
{
    // Each search starts where the one before ended, and a search from npos gives npos again, so
    // one missing separator shows in all the later positions. In
    // "SCRAM-SHA-256$4096:salt$stored:server", dollar is 13, the iterations lie between it and
    // colon, and the stored key lies between second and keyEnd.
    const auto dollar = verifier.find('$'), colon = verifier.find(':'), second = verifier.find('$', colon);
    const auto keyEnd = verifier.find(':', second);
    if (verifier.rfind("SCRAM-SHA-256$", 0) != 0 || colon == std::string::npos || second == std::string::npos
        || keyEnd == std::string::npos)
        return false;
    // atoi gives 0 for text that is not a number, and the check below refuses that.
    const int iterations = std::atoi(verifier.substr(dollar + 1, colon - dollar - 1).c_str());
    const std::string saltText = verifier.substr(colon + 1, second - colon - 1);
    std::string salt(saltText.size(), '\0');
    // EVP_DecodeBlock counts the padding as decoded bytes: a salt of 24 characters ending in "=="
    // gives 18, though only 16 are salt. The '=' signs are counted below and taken off, because
    // two extra zero bytes would change the derived key.
    const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(salt.data()),
                                        reinterpret_cast<const unsigned char*>(saltText.data()),
                                        static_cast<int>(saltText.size()));
    if (iterations <= 0 || decoded < 0)
        return false;
    // Padding is at most two characters, so only the last two are searched; the min keeps the
    // start inside a shorter text.
    const auto padding = static_cast<std::size_t>(std::count(saltText.end() - std::min<std::size_t>(2, saltText.size()),
                                                             saltText.end(), '='));
    salt.resize(static_cast<std::size_t>(decoded) - padding);
    unsigned char salted[SHA256_DIGEST_LENGTH], clientKey[SHA256_DIGEST_LENGTH], storedKey[SHA256_DIGEST_LENGTH];
    unsigned int length = 0;
    static constexpr char kClientKey[] = "Client Key";
    // These are SCRAM's own steps: PBKDF2 over the password gives the salted password, and an HMAC
    // of "Client Key" under it gives the client key. The - 1 leaves out the literal's closing NUL,
    // which is not part of the message.
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), sizeof salted, salted)
            != 1
        || !HMAC(EVP_sha256(), salted, sizeof salted, reinterpret_cast<const unsigned char*>(kClientKey),
                 sizeof kClientKey - 1, clientKey, &length))
        return false;
    // The server stores the hash of the client key, so equal hashes mean an equal password. The
    // ServerKey after the last colon comes from the same salted password and is not compared.
    SHA256(clientKey, sizeof clientKey, storedKey);
    return base64(storedKey, sizeof storedKey) == verifier.substr(second + 1, keyEnd - second - 1);
}

// ---- the cluster ----

void requireSuperuser(Database& admin)
{
    // The steps of setup create roles, alter the system's settings and read pg_authid, so this is
    // asked before the first of them. PostgreSQL writes a true boolean as "t".
    if (admin.value("SELECT rolsuper FROM pg_roles WHERE rolname = current_user") != "t")
        throw CommandError("connected as " + admin.value("SELECT current_user").value_or("?")
                           + ", who is not PostgreSQL's administrator: run it as sudo -u postgres kousuan-server");
}

// owner is what writeFile hands new files to. Run as another user it stays empty, and the files
// belong to whoever runs the command.
struct Cluster {
    std::string dataDirectory;
    std::string stateDir;
    std::optional<Owner> owner; // set when we run as root
};

// Where the server keeps its data, which must be on this machine.
Cluster cluster(Database& admin)
{
    Cluster c;
    c.dataDirectory = admin.value("SELECT current_setting('data_directory')").value_or("");
    // The certificates and the room password are written straight into this folder, so a server
    // reached over the network will not do. A path that is not a folder here is taken to mean
    // that.
    struct stat info {};
    if (::stat(c.dataDirectory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw CommandError("the server's data directory " + c.dataDirectory
                           + " is not on this computer: run kousuan-server on the database server itself");
    c.stateDir = c.dataDirectory + kStateFolder;
    if (::geteuid() == 0)
        c.owner = Owner{info.st_uid, info.st_gid};
    return c;
}

// Roles belong to the whole cluster, so the answer is the same from a connection to any of its
// databases.
bool roleExists(Database& db, const std::string& role)
{
    return db.value("SELECT count(*) FROM pg_roles WHERE rolname = $1", {role}) == "1";
}

// Sees direct membership only, not one that comes through another group.
bool memberOf(Database& db, const std::string& member, const std::string& group)
{
    // From PostgreSQL 16 on, a membership may be granted more than once (by each grantor).
    return db.value("SELECT EXISTS (SELECT FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid "
                    "JOIN pg_roles u ON u.oid = m.member WHERE g.rolname = $1 AND u.rolname = $2)",
                    {group, member})
           == "t";
}

// A setting as the configuration files will give it at the next reload or
// restart (ALTER SYSTEM's file last), else as it is now.
std::string pendingSetting(Database& db, const std::string& name)
{
    // A setting that waits for a restart is there too, with its error.
    const auto fromFile = db.value("SELECT setting FROM pg_file_settings WHERE name = $1 "
                                   "ORDER BY seqno DESC LIMIT 1",
                                   {name});
    // A setting that no configuration file names has no row, and then the running value is also
    // the coming one.
    return fromFile ? *fromFile : db.value("SELECT current_setting($1)", {name}).value_or("");
}

// Whether the server listens on no network but this computer's own ('' is none at all).
bool onlyLocal(const std::string& listen)
{
    std::istringstream parts(listen);
    std::string part;
    while (std::getline(parts, part, ',')) {
        // After a comma there may be spaces: "localhost, ::1" gives "localhost" and " ::1". A part
        // of spaces only is erased whole, since find_first_not_of then returns npos.
        part.erase(0, part.find_first_not_of(' '));
        part = trimmed(part);
        // One other entry is enough to answer no: "localhost, *" listens on the network.
        if (!part.empty() && part != "localhost" && part != "127.0.0.1" && part != "::1")
            return false;
    }
    return true;
}

// Compared with the pending value and not the running one, so a second run before the reload or
// restart does not report the same change again. ALTER SYSTEM takes no query parameters, so name
// and value are quoted into the statement.
void alterSystem(Database& admin, Changes& changes, const std::string& name, const std::string& value)
{
    const std::string pending = pendingSetting(admin, name);
    if (pending == value)
        return;
    admin.script("ALTER SYSTEM SET " + admin.identifier(name) + " = " + admin.literal(value));
    changes.change(name + " = '" + value + "' (was '" + pending + "')", psql(kAdminDatabase, "ALTER SYSTEM RESET " + name));
}

// pg_reload_conf() only signals; new connections see the reloaded files
// once the postmaster has read them.
void reload(Database& admin, std::ostream& out)
{
    // Read before the signal: a load time later than this one shows that the files were read after
    // we asked.
    const std::string before = admin.value("SELECT pg_conf_load_time()").value_or("");
    admin.script("SELECT pg_reload_conf()");
    const auto deadline = std::chrono::steady_clock::now() + kReloadTimeout;
    for (;;) {
        // A new connection is forked from the postmaster and carries its load time, so each round
        // asks what the postmaster has read. The admin session could only tell about itself.
        Database fresh(kAdminDatabase);
        if (fresh.value("SELECT pg_conf_load_time() > $1::timestamptz", {before}) == "t")
            break;
        // Giving up is not an error: the changes are already written and will count at the next
        // reload. The error reports below are skipped, since they would come too early.
        if (std::chrono::steady_clock::now() > deadline) {
            out << "note: the server has not reloaded its configuration yet; see its log\n";
            return;
        }
        std::this_thread::sleep_for(kReloadPoll);
    }
    out << "reloaded the server's configuration\n";
    // PostgreSQL keeps the rules it had when a reloaded pg_hba file has an error, so without these
    // notes the new lines would seem to be in force.
    for (const auto& row : admin.exec("SELECT line_number, error FROM pg_hba_file_rules WHERE error IS NOT NULL"))
        out << "note: pg_hba line " << row[0].value_or("?") << ": " << row[1].value_or("") << "\n";
    // listen_addresses waits for the restart setup asked for.
    const auto errors = admin.value("SELECT string_agg(coalesce(name, sourcefile) || ': ' || error, '; ') "
                                    "FROM pg_file_settings WHERE error IS NOT NULL "
                                    "AND name IS DISTINCT FROM 'listen_addresses'");
    // string_agg over no rows is NULL, which means no errors. IS DISTINCT FROM also keeps rows
    // without a name, such as a line that could not be parsed, where <> would drop them.
    if (errors)
        out << "note: configuration errors: " << *errors << "\n";
}

// ---- setup's steps ----

void makeRoles(Database& admin, Changes& changes)
{
    // These must exist before makeDatabase, which names the owner, before makeRoomLogin and
    // addTeacher, which grant the groups, and before the pg_hba lines, which match by group. None
    // can log in itself.
    for (const char* role : {kOwner, kRoomGroup, kTeachersGroup}) {
        if (roleExists(admin, role))
            continue;
        admin.script("CREATE ROLE " + admin.identifier(role) + " NOLOGIN");
        changes.change(std::string("role ") + role + " created",
                       psql(kAdminDatabase, std::string("DROP ROLE ") + role) + " (after dropping the database)");
    }
}

void makeDatabase(Database& admin, Changes& changes)
{
    // CREATE DATABASE has no IF NOT EXISTS, so the catalogue is asked first.
    if (admin.value("SELECT count(*) FROM pg_database WHERE datname = $1", {std::string(kDatabase)}) == "1")
        return;
    // template0 allows UTF8 even where template1 was made with another encoding; a copy of
    // template1 must keep its own.
    admin.script(std::string("CREATE DATABASE ") + kDatabase + " OWNER " + kOwner + " TEMPLATE template0 ENCODING 'UTF8'");
    changes.change("database kousuan created", "sudo -u postgres dropdb kousuan (this deletes every record in it)");
}

void migrateSchema(Database& db, Changes& changes)
{
    const Migration migration = migrate(db);
    if (!migration.changed())
        return;
    // From version 0 there were no records yet, so dropping the database undoes it. From a later
    // version that would lose records, so the undo is the backup.
    if (migration.from == 0)
        changes.change("schema kousuan made, version " + std::to_string(migration.to),
                       "sudo -u postgres dropdb kousuan (this deletes every record in it)");
    else
        changes.change("schema kousuan brought from version " + std::to_string(migration.from) + " to "
                           + std::to_string(migration.to),
                       "restore the backup made before (pg_dump kousuan); an older kousuan-server refuses this version");
}

// Returns the name in force after the call, which setup passes on into the CA's name. The default
// serves only for a school not yet there; an empty wanted leaves an existing name alone.
std::string schoolName(Database& db, const std::string& wanted, Changes& changes)
{
    const auto current = db.value("SELECT name FROM kousuan.schools WHERE id = $1", {std::to_string(kSchool)});
    if (!current) {
        const std::string name = wanted.empty() ? kDefaultSchoolName : wanted;
        db.exec("INSERT INTO kousuan.schools(id, name) VALUES ($1, $2)", {std::to_string(kSchool), name});
        changes.change("school " + std::to_string(kSchool) + " \"" + name + "\" added",
                       psql(kDatabase, "DELETE FROM kousuan.schools WHERE id = 1") + " (before it has classes)");
        return name;
    }
    if (wanted.empty() || wanted == *current)
        return *current;
    db.exec("UPDATE kousuan.schools SET name = $2 WHERE id = $1", {std::to_string(kSchool), wanted});
    changes.change("school " + std::to_string(kSchool) + " renamed \"" + wanted + "\" (was \"" + *current + "\")",
                   "kousuan-server setup --school '" + *current + "'");
    return wanted;
}

// A folder already there is taken as it is, its mode and owner unchanged. It must be made before
// makeRoomLogin and makeCertificates, which write into it.
void makeStateDir(const Cluster& c, Changes& changes)
{
    struct stat info {};
    if (::stat(c.stateDir.c_str(), &info) == 0)
        return;
    if (::mkdir(c.stateDir.c_str(), kStateFolderMode) != 0)
        throw CommandError("cannot make " + c.stateDir + ": " + std::strerror(errno));
    if (c.owner && ::chown(c.stateDir.c_str(), c.owner->uid, c.owner->gid) != 0)
        throw CommandError("cannot give " + c.stateDir + " to the server's user: " + std::strerror(errno));
    changes.change("folder " + c.stateDir + " made for the TLS files and the room password",
                   "rm -r " + c.stateDir + " (after the settings that name it are reset)");
}

// The password file and the role can each be missing. The file decides: whatever is in it becomes
// the role's password, and a new password is drawn only when there is no file.
void makeRoomLogin(Database& db, const Cluster& c, Changes& changes)
{
    const std::string passwordPath = c.stateDir + "/room-password";
    const auto stored = readFile(passwordPath);
    const bool exists = roleExists(db, kRoomLogin);
    if (!exists || !stored) {
        // With the file there but the role gone, the old password is used again, so room files
        // already handed out go on working.
        const std::string password = stored ? trimmed(*stored) : randomPassword();
        // Written before the SQL runs. If the role's statement then fails, the next run finds the
        // password and uses it; the other way round, the role could have a password that nobody
        // has kept.
        if (!stored)
            writeFile(passwordPath, password + "\n", kSecretMode, c.owner);
        const std::string verifier = db.literal(db.verifier(password, kRoomLogin));
        if (exists) {
            db.script("ALTER ROLE " + db.identifier(kRoomLogin) + " PASSWORD " + verifier);
            changes.change("new password of " + kRoomLogin + " kept in " + passwordPath,
                           "none: make the room file again (kousuan-server room-file) for every computer");
        } else {
            db.script("CREATE ROLE " + db.identifier(kRoomLogin) + " LOGIN PASSWORD " + verifier);
            changes.change("login " + kRoomLogin + " created, its password kept in " + passwordPath,
                           psql(kDatabase, "DELETE FROM kousuan.logins WHERE role = '" + kRoomLogin + "'") + " then "
                               + psql(kAdminDatabase, "DROP ROLE " + kRoomLogin));
        }
    } else {
        // A room login may change its own password, which would shut every
        // computer out; the stored one is the room's.
        const std::string password = trimmed(*stored);
        const auto current = db.value("SELECT rolpassword FROM pg_authid WHERE rolname = $1", {kRoomLogin});
        // Each verifier has a salt of its own, so two of the same password differ as text. The one
        // on the server is therefore recomputed from the stored password, not compared with a
        // fresh one. A role without a password has none to check and is given the stored one.
        if (!current || !verifierMatches(*current, password)) {
            db.script("ALTER ROLE " + db.identifier(kRoomLogin) + " PASSWORD "
                      + db.literal(db.verifier(password, kRoomLogin)));
            changes.change("the password of " + kRoomLogin + " had been changed on the server; it is the one in "
                               + passwordPath + " again",
                           "none needed: the room file holds this one");
        }
    }
    // Done for an old role as well as a new one, because the pg_hba lines admit a login by its
    // group: outside it, the room's computers would match no line that lets them in.
    if (!memberOf(db, kRoomLogin, kRoomGroup)) {
        db.script("GRANT " + db.identifier(kRoomGroup) + " TO " + db.identifier(kRoomLogin));
        changes.change(kRoomLogin + " made a member of " + kRoomGroup,
                       psql(kAdminDatabase, std::string("REVOKE ") + kRoomGroup + " FROM " + kRoomLogin));
    }
    // With DO NOTHING, RETURNING gives a row only when one was inserted, so an empty result means
    // the login was listed before and there is nothing to report.
    if (!db.exec("INSERT INTO kousuan.logins(role, school, kind) VALUES ($1, $2, 'room') "
                 "ON CONFLICT (role) DO NOTHING RETURNING role",
                 {kRoomLogin, std::to_string(kSchool)})
             .empty())
        changes.change(kRoomLogin + " is the room login of school " + std::to_string(kSchool),
                       psql(kDatabase, "DELETE FROM kousuan.logins WHERE role = '" + kRoomLogin + "'"));
}

// Returns whether a file the server reads changed.
bool makeCertificates(const Cluster& c, const std::vector<std::string>& names, const std::string& school,
                      Changes& changes)
{
    const std::string caCert = c.stateDir + "/ca.crt", caKey = c.stateDir + "/ca.key";
    const std::string serverCert = c.stateDir + "/server.crt", serverKey = c.stateDir + "/server.key";
    bool changed = false;

    Pem ca;
    auto storedCa = readFile(caCert);
    auto storedCaKey = readFile(caKey);
    X509Ptr caX509 = parseCertificate(storedCa.value_or(""));
    // Both files must be there and the certificate must parse, since signing needs the key and the
    // room computers need the certificate. If one is missing, both are replaced.
    if (storedCa && storedCaKey && caX509) {
        ca = {*storedCa, *storedCaKey};
    } else {
        ca = makeCa("kousuan CA " + school);
        writeFile(caKey, ca.key, kSecretMode, c.owner);
        writeFile(caCert, ca.cert, kCertificateMode, c.owner);
        // Put in place of the old one so that the check below sees the new CA: a server
        // certificate signed by the former CA then fails signedBy and is made again in the same
        // run.
        caX509 = parseCertificate(ca.cert);
        changes.change("school CA made: " + caCert,
                       "none: a new CA needs a new room file (kousuan-server room-file) on every computer");
        changed = true;
    }

    std::set<std::string> wanted;
    for (const auto& name : names)
        wanted.insert(canonicalName(name));
    const auto stored = readFile(serverCert);
    X509Ptr current = parseCertificate(stored.value_or(""));
    const bool keyThere = readFile(serverKey).has_value();
    // The certificate stays when its key is there, the CA signed it and its names are the wanted
    // set exactly, in any order. Without --name any names will do. Names are not merged: a
    // certificate for a and b, with only --name a given, is replaced by one for a alone.
    if (current && keyThere && signedBy(current.get(), caX509.get())
        && (wanted.empty() || certificateNames(current.get()) == wanted))
        return changed;
    // Setup has already asked for names when there was no server.crt. This catches a file that is
    // there but cannot be kept, for instance after a new CA was made.
    if (names.empty())
        throw CommandError("setup needs the server's names: --name NAME for each DNS name and address the room "
                           "computers use");
    const Pem server = makeServerCert(ca, names);
    writeFile(serverKey, server.key, kSecretMode, c.owner);
    writeFile(serverCert, server.cert, kCertificateMode, c.owner);
    // current was parsed before the file was overwritten, so it still has the old names for the
    // report.
    const std::string before = current ? joined(certificateNames(current.get())) : std::string();
    changes.change("server certificate for " + joined(wanted) + (before.empty() ? "" : " (was for " + before + ")")
                       + ": " + serverCert,
                   before.empty() ? "rm " + serverCert + " " + serverKey
                                  : "kousuan-server setup with the names it had");
    return true;
}

// Our lines first in the file, each marked; any marked lines elsewhere go.
bool putHbaLines(Database& admin, const std::optional<Owner>& owner, Changes& changes)
{
    const std::string path = admin.value("SELECT current_setting('hba_file')").value_or("");
    const auto text = readFile(path);
    if (!text)
        throw CommandError("cannot read " + path + ", the server's pg_hba file");
    std::string wanted;
    for (const char* line : kHbaLines)
        wanted += std::string(line) + "  " + kHbaMarker + "\n";
    std::istringstream lines(*text);
    std::string line;
    std::string rest;
    while (std::getline(lines, line)) {
        // A line is ours if the marker is anywhere in it, so edits made by hand to a marked line
        // are lost. Everything else keeps its order: A, a marked line and B become our three
        // lines, then A and B.
        if (line.find(kHbaMarker) == std::string::npos)
            rest += line + "\n";
    }
    wanted += rest;
    // PostgreSQL applies the first line that matches, so the place counts as well as the text.
    // After one run the rebuilt text equals the file, and a second run changes nothing and asks
    // for no reload.
    if (wanted == *text)
        return false;
    struct stat info {};
    ::stat(path.c_str(), &info);
    // The file keeps its own owner, who need not be the data directory's, as pg_hba may lie
    // elsewhere. owner serves here only as the sign that we run as root, who alone may give files
    // away.
    std::optional<Owner> fileOwner;
    if (owner)
        fileOwner = Owner{info.st_uid, info.st_gid};
    // st_mode also holds the file's type; the mask leaves the permissions: 0100640 becomes 0640.
    writeFile(path, wanted, info.st_mode & 07777, fileOwner);
    changes.change("TLS-only lines for kousuan put first in " + path,
                   "delete the lines ending in '" + std::string(kHbaMarker) + "' from " + path + ", then "
                       + psql(kAdminDatabase, "SELECT pg_reload_conf()"));
    return true;
}

// The database kousuan, by way of postgres, to tell a server not set up
// from one that cannot be reached.
Database kousuanDatabase()
{
    {
        // The inner block ends this connection before the one to kousuan is opened.
        Database admin(kAdminDatabase);
        if (admin.value("SELECT count(*) FROM pg_database WHERE datname = $1", {std::string(kDatabase)}) != "1")
            throw CommandError("the server has no database kousuan yet: run kousuan-server setup first");
    }
    return Database(kDatabase);
}

void requireCurrentSchema(Database& db)
{
    // The commands that write to the tables need exactly the version this build knows. An older
    // schema is not migrated here, since that belongs to setup, where the change is reported with
    // its undo.
    const int version = schemaVersion(db);
    if (version == 0)
        throw CommandError("the database kousuan has no schema yet: run kousuan-server setup first");
    if (version > kSchemaVersion)
        throw CommandError("the database kousuan has schema version " + std::to_string(version)
                           + ", newer than this kousuan-server knows (" + std::to_string(kSchemaVersion)
                           + "); install the newer kousuan-server");
    if (version < kSchemaVersion)
        throw CommandError("the database kousuan has schema version " + std::to_string(version)
                           + ": run kousuan-server setup to bring it up to date");
}

std::string problemText(const RosterProblem& problem)
{
    switch (problem.kind) {
    case RosterProblem::Kind::Blank:
        return "no name (blank row); skipped";
    case RosterProblem::Kind::Duplicate:
        return "\"" + problem.text + "\" again; taken once";
    case RosterProblem::Kind::TooLong:
        return "\"" + problem.text + "\" is longer than " + std::to_string(kMaxNameLength) + " characters; skipped";
    case RosterProblem::Kind::BadCharacter:
        return "\"" + problem.text + "\" holds a control character; skipped";
    case RosterProblem::Kind::Unreadable:
        return "the file is neither UTF-8 nor GBK";
    }
    // Reached only by a value outside the enumeration. Without a default label, the compiler can
    // warn when a new kind has no sentence.
    return "?";
}

bool validRoleName(const std::string& name)
{
    // PostgreSQL reserves pg_ for itself, and kousuan_ would let a teacher's name meet the owner's
    // or a group's. The limit is in bytes, beyond which PostgreSQL cuts a name short: 21 Chinese
    // characters of 3 bytes in UTF-8 just fit.
    if (name.empty() || name.size() > kMaxRoleBytes || name.rfind("pg_", 0) == 0 || name.rfind("kousuan_", 0) == 0)
        return false;
    // Taken as unsigned char, the bytes of a UTF-8 name are 0x80 and above and pass. As signed
    // char they would be negative, below 0x20, and every Chinese name would be refused.
    return std::none_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

} // namespace

void setup(const SetupOptions& options, std::ostream& out)
{
    Changes changes(out);
    Database admin(kAdminDatabase);
    requireSuperuser(admin);
    const Cluster c = cluster(admin);
    // Asked before the first change, so a first run without --name leaves the server as it was.
    if (options.names.empty() && !readFile(c.stateDir + "/server.crt"))
        throw CommandError("setup needs the server's names for its certificate: --name NAME for each DNS name and "
                           "address the room computers use");

    makeRoles(admin, changes);
    makeDatabase(admin, changes);
    Database db(kDatabase);
    migrateSchema(db, changes);
    const std::string school = schoolName(db, options.school, changes);
    makeStateDir(c, changes);
    makeRoomLogin(db, c, changes);

    bool reloadNeeded = makeCertificates(c, options.names, school, changes);
    // Counted after makeCertificates, which reports through its return value. From here a higher
    // count means that one of the settings below was altered.
    const int before = changes.count();
    alterSystem(admin, changes, "ssl_cert_file", c.stateDir + "/server.crt");
    alterSystem(admin, changes, "ssl_key_file", c.stateDir + "/server.key");
    alterSystem(admin, changes, "ssl", "on");
    // putHbaLines stands first because || stops at the first true: behind reloadNeeded it would be
    // skipped whenever the certificates had changed.
    reloadNeeded = putHbaLines(admin, c.owner, changes) || reloadNeeded || changes.count() != before;

    // There are three cases. If the files still say local only, they are changed to '*'. If the
    // files are right but the running server is still local, only a note is given. Otherwise
    // nothing is said. This does not ask for a reload, because the address takes effect at a
    // restart.
    const std::string listen = pendingSetting(admin, "listen_addresses");
    if (onlyLocal(listen)) {
        admin.script("ALTER SYSTEM SET listen_addresses = '*'");
        changes.change("listen_addresses = '*' (was '" + listen + "'); restart the server to listen on the network: "
                           + kRestart,
                       psql(kAdminDatabase, "ALTER SYSTEM RESET listen_addresses") + " then " + kRestart);
    } else if (onlyLocal(admin.value("SELECT current_setting('listen_addresses')").value_or(""))) {
        changes.note(std::string("the server still listens only on this computer, until it restarts: ") + kRestart
                     + " (a setting given on its command line comes first)");
    }

    if (reloadNeeded)
        reload(admin, out);
    if (changes.count() == 0)
        out << "nothing to change: the server was set up already\n";
    else
        out << changes.count() << " change" << (changes.count() == 1 ? "" : "s") << "\n";
}

void roomFile(const std::string& name, std::ostream& out)
{
    Database admin(kAdminDatabase);
    const Cluster c = cluster(admin);
    const auto password = readFile(c.stateDir + "/room-password");
    const auto ca = readFile(c.stateDir + "/ca.crt");
    const auto server = parseCertificate(readFile(c.stateDir + "/server.crt").value_or(""));
    // Setup writes all three files, so one missing or unreadable means it has not run here or we
    // run as a user who may not read them. The folder is open to its owner only.
    if (!password || !ca || !server)
        throw CommandError("no room password or certificates in " + c.stateDir
                           + " (or not readable): run kousuan-server setup first, as sudo -u postgres");
    const auto names = certificateNames(server.get());
    // A client that verifies the certificate refuses a host it does not name, so a room file for
    // such a name would be useless on every computer. Case and address spelling are evened out
    // first.
    if (!names.count(canonicalName(name)))
        throw CommandError("the server's certificate is not for " + name + " (it is for " + joined(names)
                           + "): run kousuan-server setup with --name " + name + " and the other names");
    RoomFileFields fields;
    fields.host = name;
    fields.port = std::stoi(admin.value("SELECT current_setting('port')").value_or("5432"));
    fields.database = kDatabase;
    fields.user = kRoomLogin;
    // The file ends with a newline that is not part of the password.
    fields.password = trimmed(*password);
    fields.caPem = *ca;
    // The text holds the room password, so whatever out leads to must be kept as private as the
    // password file.
    out << roomFileText(fields);
}

void addClass(const std::string& name, const std::string& rosterPath, std::ostream& out)
{
    if (trimmed(name).empty())
        throw CommandError("the class needs a name");
    // The roster is read and judged before the database is opened, so a file that cannot be used
    // changes nothing there.
    const auto bytes = readFile(rosterPath);
    if (!bytes)
        throw CommandError("cannot read " + rosterPath);
    const RosterReport roster = readRoster(*bytes);
    for (const auto& problem : roster.problems) {
        // This one concerns the whole file and ends the command. The other kinds concern one row,
        // which is named while the rest go on.
        if (problem.kind == RosterProblem::Kind::Unreadable)
            throw CommandError(rosterPath + " is neither UTF-8 nor GBK text: save it from the spreadsheet as CSV");
        out << rosterPath << ": row " << problem.row << ": " << problemText(problem) << "\n";
    }
    out << rosterPath << ": " << roster.names.size() << " names (" << roster.encoding << ")\n";

    Database db = kousuanDatabase();
    requireCurrentSchema(db);
    // The class and its pupils go in together or not at all: an error halfway leaves no class with
    // part of its pupils.
    db.transaction([&] {
        const std::string school = std::to_string(kSchool);
        // Empty when the class is there already, because DO NOTHING returns no row; its id is then
        // looked up. That makes the command usable again with a longer list.
        auto made = db.value("INSERT INTO kousuan.classes(school, name) VALUES ($1, $2) "
                             "ON CONFLICT (school, name) DO NOTHING RETURNING id",
                             {school, name});
        const std::string classId =
            made ? *made
                 : db.value("SELECT id FROM kousuan.classes WHERE school = $1 AND name = $2", {school, name}).value();
        if (made)
            out << "changed: class \"" << name << "\" added\n    undo: "
                << psql(kDatabase, "DELETE FROM kousuan.classes WHERE id = " + classId) << " (once it has no pupils)\n";
        std::vector<std::string> existing;
        for (const auto& row : db.exec("SELECT name FROM kousuan.pupils WHERE class = $1 ORDER BY id", {classId}))
            existing.push_back(row[0].value_or(""));
        // Only names the class lacks are inserted. With A and B in the class and B and C in the
        // file, C is added and A is reported but kept, since a pupil may have records.
        const RosterDiff diff = diffRoster(existing, roster.names);
        std::string ids;
        // The new ids are gathered as a list such as "12, 13", so the undo deletes just these
        // pupils and not others of the same name.
        for (const auto& pupil : diff.added) {
            ids += (ids.empty() ? "" : ", ")
                   + db.value("INSERT INTO kousuan.pupils(school, class, name) VALUES ($1, $2, $3) RETURNING id",
                              {school, classId, pupil})
                         .value();
        }
        if (!diff.added.empty()) {
            out << "changed: " << diff.added.size() << " pupils added to \"" << name << "\":";
            for (const auto& pupil : diff.added)
                out << " " << pupil;
            out << "\n    undo: " << psql(kDatabase, "DELETE FROM kousuan.pupils WHERE id IN (" + ids + ")")
                << " (before they have records)\n";
        }
        if (!diff.missing.empty()) {
            out << "note: in \"" << name << "\" but not in the file (kept):";
            for (const auto& pupil : diff.missing)
                out << " " << pupil;
            out << "\n";
        }
        if (!made && diff.added.empty())
            out << "nothing to change: every name is in the class already\n";
    });
}

void addTeacher(const std::string& name, const std::string& password, std::ostream& out)
{
    if (!validRoleName(name))
        throw CommandError("a teacher's login name must be 1 to 63 bytes, without control characters, and must "
                           "not begin with pg_ or kousuan_");
    if (password.size() < kMinTeacherPassword)
        throw CommandError("the password must have at least " + std::to_string(kMinTeacherPassword) + " characters");
    Database db = kousuanDatabase();
    requireCurrentSchema(db);
    db.transaction([&] {
        const std::string role = db.identifier(name);
        const std::string verifier = db.literal(db.verifier(password, name));
        // A listed teacher gets a new password. A login of another kind, or a role that kousuan
        // does not list, is refused below, so this command never takes over someone else's role.
        const auto kind = db.value("SELECT kind FROM kousuan.logins WHERE role = $1", {name});
        if (kind && *kind == "teacher") {
            db.script("ALTER ROLE " + role + " PASSWORD " + verifier);
            out << "changed: the password of teacher " << name << "\n    undo: none (give the old one again)\n";
            // Leaves the lambda only, so the transaction still ends in the ordinary way and the
            // new password is kept.
            return;
        }
        if (kind || roleExists(db, name))
            throw CommandError("a PostgreSQL role named " + name + " exists already and is not a kousuan teacher");
        // PostgreSQL creates roles inside transactions too, so if the row in logins cannot be
        // added, the role goes as well. IN ROLE puts the teacher in the group that the pg_hba
        // lines admit.
        db.script("CREATE ROLE " + role + " LOGIN PASSWORD " + verifier + " IN ROLE " + kTeachersGroup);
        db.exec("INSERT INTO kousuan.logins(role, school, kind) VALUES ($1, $2, 'teacher')",
                {name, std::to_string(kSchool)});
        out << "changed: teacher login " << name << " created\n    undo: "
            << psql(kDatabase, "DELETE FROM kousuan.logins WHERE role = " + db.literal(name)) << " then "
            << psql(kAdminDatabase, "DROP ROLE " + role) << "\n";
    });
}

// Only reads. Each finding is printed before the next question, so when one throws, the lines
// above show how far the server is in order.
void status(std::ostream& out)
{
    Database admin(kAdminDatabase);
    out << "server: reachable, " << admin.value("SELECT current_setting('server_version')").value_or("?") << "\n";
    if (admin.value("SELECT count(*) FROM pg_database WHERE datname = $1", {std::string(kDatabase)}) != "1")
        throw CommandError("the server has no database kousuan: run kousuan-server setup");
    Database db(kDatabase);
    const int version = schemaVersion(db);
    out << "schema version: " << version << " (this kousuan-server knows " << kSchemaVersion << ")\n";
    if (version == 0)
        throw CommandError("the database kousuan has no schema yet: run kousuan-server setup");
    // Only a newer schema ends the report. An older one goes on, with both numbers in the line
    // above to show the difference.
    if (version > kSchemaVersion)
        throw CommandError("the database kousuan has a newer schema than this kousuan-server knows");
    out << "ssl: " << admin.value("SELECT current_setting('ssl')").value_or("?") << "\n";
    const auto stored = readFile(cluster(admin).stateDir + "/room-password");
    const auto verifier = admin.value("SELECT rolpassword FROM pg_authid WHERE rolname = $1", {kRoomLogin});
    // A missing file, a missing role and a role without a password all count as not set up.
    if (!stored || !verifier)
        out << "room login " << kRoomLogin << ": not set up; run kousuan-server setup\n";
    else if (!verifierMatches(*verifier, trimmed(*stored)))
        out << "room login " << kRoomLogin << ": its password was changed on the server, and the room computers "
            << "cannot send; kousuan-server setup puts it back\n";
    else
        out << "room login " << kRoomLogin << ": password as in the room file\n";
    out << "classes: " << db.value("SELECT count(*) FROM kousuan.classes").value_or("0")
        << ", pupils: " << db.value("SELECT count(*) FROM kousuan.pupils").value_or("0") << "\n";
    // Today begins at midnight in the time zone of this database session, and received is compared
    // with that. A computer that sent nothing since then has no row, so the list shows who was
    // heard from, not who is missing.
    const auto computers = db.exec("SELECT computer, to_char(max(received), 'HH24:MI:SS') FROM kousuan.sessions "
                                   "WHERE received >= date_trunc('day', now()) GROUP BY computer ORDER BY computer");
    out << "computers heard from today: " << computers.size() << "\n";
    for (const auto& row : computers)
        out << "  " << row[0].value_or("") << "  last record " << row[1].value_or("") << "\n";
    out << "database size: " << admin.value("SELECT pg_size_pretty(pg_database_size($1))", {std::string(kDatabase)}).value_or("?")
        << "\n";
}
