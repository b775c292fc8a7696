// Rosters, certificates and the room file's parts, without a server.
#include "certs.h"
#include "roomfile.h"
#include "roster.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using Kind = RosterProblem::Kind;
using Names = std::vector<std::string>;

namespace {

// Joins n copies of s. The count is in copies and not bytes: repeat("一", 32) is 96 bytes of UTF-8,
// and n of zero gives an empty string.
std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

} // namespace

// -- rosters -------------------------------------------------------------------

struct RosterCase {
    const char* name;
    std::string bytes;
    Names names;
    const char* encoding;
};

// Every file here reads without a problem.
TEST(Roster, readsTheFormatsTeachersSave)
{
    // Hex escapes spell the bytes that matter: EF BB BF is the UTF-8 byte-order mark, D5 C5 C8 FD
    // is 张三 in GBK, E3 80 80 the full-width space U+3000 and C2 A0 the no-break space U+00A0. Only
    // the ends of a name are trimmed: the space inside 李 四 stays.
    const std::vector<RosterCase> cases = {
        {"one column, UTF-8", "张三\n李四\n", {"张三", "李四"}, "UTF-8"},
        {"a byte-order mark and CRLF", "\xEF\xBB\xBF张三\r\n李四\r\n", {"张三", "李四"}, "UTF-8"},
        {"GBK, as Excel saves CSV on Chinese Windows", "\xD5\xC5\xC8\xFD\r\n\xC0\xEE\xCB\xC4\r\n", {"张三", "李四"},
         "GBK"},
        {"GBK with 姓名 over the second column", "No,\xD0\xD5\xC3\xFB\r\n1,\xD5\xC5\xC8\xFD\r\n2,\xC0\xEE\xCB\xC4\r\n",
         {"张三", "李四"}, "GBK"},
        {"tabs, 姓名 over the second column", "学号\t姓名\t性别\n1\t张三\t男\n2\t李四\t女\n", {"张三", "李四"}, "UTF-8"},
        {"semicolons", "学号;姓名\n1;张三\n2;李四\n", {"张三", "李四"}, "UTF-8"},
        {"a header cell alone on its line, tabs below", "姓名\n张三\t男\n李四\t女\n", {"张三", "李四"}, "UTF-8"},
        {"no header: the first column, the others ignored", "张三,男,8\n李四,女,7\n", {"张三", "李四"}, "UTF-8"},
        {"the header cell padded", " 姓名 ,性别\n张三,男\n", {"张三"}, "UTF-8"},
        {"ASCII and full-width spaces trimmed", "  张三　\n\xE3\x80\x80李 四 \n\xC2\xA0王五\n", {"张三", "李 四", "王五"},
         "UTF-8"},
        {"quoted cells keep commas and quotes",
         "\"王,小明\",男\n\"say \"\"hi\"\"\"\n\"\"\"引\"\"\"\n", {"王,小明", "say \"hi\"", "\"引\""}, "UTF-8"},
        {"formula signs are only data", "=1+1\n+李四\n-五\n@六\n\"=HYPERLINK(\"\"x\"\")\"\n",
         {"=1+1", "+李四", "-五", "@六", "=HYPERLINK(\"x\")"}, "UTF-8"},
        {"CR alone ends a row (old Mac Excel)", "张三\r李四\r", {"张三", "李四"}, "UTF-8"},
        {"no line end after the last row", "张三\n李四", {"张三", "李四"}, "UTF-8"},
        {"the header alone", "姓名\r\n", {}, "UTF-8"},
        {"an empty file", "", {}, "UTF-8"},
    };
    for (const RosterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RosterReport report = readRoster(c.bytes);
        EXPECT_EQ(c.names, report.names);
        EXPECT_TRUE(report.problems.empty()) << report.problems.size() << " problems, the first in row "
                                             << (report.problems.empty() ? 0 : report.problems[0].row);
        EXPECT_EQ(c.encoding, report.encoding);
    }
}

// GoogleTest finds this by argument-dependent lookup, which would not see it in the unnamed
// namespace. Failed comparisons then print readable rows, with kind as its number.
void PrintTo(const RosterProblem& p, std::ostream* os)
{
    *os << "{row " << p.row << ", kind " << static_cast<int>(p.kind) << ", \"" << p.text << "\"}";
}
bool operator==(const RosterProblem& a, const RosterProblem& b)
{
    return a.row == b.row && a.kind == b.kind && a.text == b.text;
}

// Rows are numbered as the spreadsheet shows them: the header is row 1, and a
// quoted cell over two lines is one row.
TEST(Roster, reportsEveryRowItDoesNotTakeByItsRow)
{
    // One character over the limit, and below it a name exactly at the limit. Each character takes
    // three bytes, so the accepted name shows that the limit counts characters and not bytes.
    const std::string tooLong = repeat("一", kMaxNameLength + 1);
    const std::string longest = repeat("二", kMaxNameLength); // 96 bytes, 32 characters
    const std::string file = "姓名,性别\n"         // 1
                             "张三,男\n"           // 2
                             ",女\n"               // 3
                             "李四,女\n"           // 4
                             "张三,男\n"           // 5
                             "\"王\n五\",男\n"     // 6
                             "赵六,男\n"           // 7
                             + tooLong + ",男\n"   // 8
                             + longest + ",女\n"   // 9
                             "\"钱\t七\",女\n"     // 10
                             "\xE3\x80\x80,男\n"  // 11
                             "\n"                  // 12
                             "孙\x7F八\n";         // 13
    const RosterReport report = readRoster(file);
    EXPECT_EQ((Names{"张三", "李四", "赵六", longest}), report.names);
    // In row order. An empty name cell, one with only a full-width space and an empty line all
    // count as Blank with no text, while the line end after row 13 opens no row 14.
    const std::vector<RosterProblem> expected = {
        {3, Kind::Blank, ""},
        {5, Kind::Duplicate, "张三"},
        {6, Kind::BadCharacter, "王\n五"},
        {8, Kind::TooLong, tooLong},
        {10, Kind::BadCharacter, "钱\t七"},
        {11, Kind::Blank, ""},
        {12, Kind::Blank, ""},
        {13, Kind::BadCharacter, "孙\x7F八"},
    };
    EXPECT_EQ(expected, report.problems);
}

// Bytes that are neither UTF-8 nor GBK give no names at all, rather than
// names made of wrong characters.
TEST(Roster, readsNothingFromBytesThatAreNeitherUtf8NorGbk)
{
    // Rows 1 and 2 are good GBK; the FF FF of row 3 makes the whole file unreadable, and that is
    // the row reported.
    const RosterReport report = readRoster("\xD5\xC5\xC8\xFD\n\xC0\xEE\xCB\xC4\n\xFF\xFF\n");
    EXPECT_TRUE(report.names.empty());
    ASSERT_EQ(1u, report.problems.size());
    EXPECT_EQ(3, report.problems[0].row);
    EXPECT_EQ(Kind::Unreadable, report.problems[0].kind);
    // A UTF-16 file (Excel's "Unicode text") starts with FF FE.
    EXPECT_EQ(Kind::Unreadable, readRoster("\xFF\xFE\x20\x5F\x09\x4E").problems.at(0).kind);
}

// Order counts in the lists compared. With 张三, 李四, 王五 on the roster and 李四, 赵六, 张三, 钱七 coming in,
// added is 赵六, 钱七 as they come and missing is 王五; that the others changed places makes no
// difference.
TEST(Roster, diffAddsNewNamesAndListsTheMissingWithoutDeletingThem)
{
    struct Case {
        const char* name;
        Names existing, incoming, added, missing;
    };
    const std::vector<Case> cases = {
        {"a new class", {}, {"张三", "李四"}, {"张三", "李四"}, {}},
        {"the same list in another order", {"张三", "李四"}, {"李四", "张三"}, {}, {}},
        {"one left, two came", {"张三", "李四", "王五"}, {"李四", "赵六", "张三", "钱七"}, {"赵六", "钱七"}, {"王五"}},
        {"an empty file", {"张三"}, {}, {}, {"张三"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RosterDiff diff = diffRoster(c.existing, c.incoming);
        EXPECT_EQ(c.added, diff.added);
        EXPECT_EQ(c.missing, diff.missing);
    }
}

// -- certificates --------------------------------------------------------------

namespace {

// Turns an OpenSSL free function into a deleter without state, so the smart pointers need no
// function pointer passed to them. Free must return void: BIO_free_all fits, while BIO_free
// returns an int and would not.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;

Cert readCert(const std::string& pem)
{
    std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) throw std::runtime_error("not a certificate");
    return cert;
}

Key readKey(const std::string& pem)
{
    // The key is expected without a pass phrase: with no callback given, OpenSSL would ask for one
    // on the terminal.
    std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key) throw std::runtime_error("not a key");
    return key;
}

std::string der(X509* cert)
{
    unsigned char* bytes = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer itself and points bytes at it, so the
    // copy below is followed by OPENSSL_free.
    const int size = i2d_X509(cert, &bytes);
    std::string out(reinterpret_cast<char*>(bytes), static_cast<size_t>(size));
    OPENSSL_free(bytes);
    return out;
}

// X509_verify_cert of cert against ca alone, for a TLS server.
int verify(const Pem& ca, const Pem& cert)
{
    Cert caCert = readCert(ca.cert);
    Cert leaf = readCert(cert.cert);
    std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>> store(X509_STORE_new());
    X509_STORE_add_cert(store.get(), caCert.get());
    std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>> ctx(X509_STORE_CTX_new());
    // The null stands for the intermediates: there are none, so leaf must be signed by ca
    // directly. ctx keeps pointers to store and leaf; declared after them, it is freed before
    // them.
    X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), nullptr);
    X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
    // Gives 1 when the chain holds and 0 or a negative number otherwise, which is why the callers
    // compare with 1.
    return X509_verify_cert(ctx.get());
}

long validDays(X509* cert)
{
    int days = 0, seconds = 0;
    ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert), X509_get0_notAfter(cert));
    return days;
}

const std::vector<std::string> kServerNames = {"kousuan.school.lan", "192.168.1.10", "fd00::5", "kousuan"};

// The keys and certificates are made once for the suite and shared by its tests, which only read
// them, so the tests can run in any order.
struct Certs : ::testing::Test {
    static void SetUpTestSuite()
    {
        ca = makeCa("某某小学 kousuan CA");
        // The same name as ca with another key: a check that went by the issuer's name alone would
        // accept a certificate from the wrong CA.
        otherCa = makeCa("某某小学 kousuan CA");
        server = makeServerCert(ca, kServerNames);
    }
    static Pem ca, otherCa, server;
};
Pem Certs::ca, Certs::otherCa, Certs::server;

} // namespace

TEST_F(Certs, serverCertVerifiesAgainstItsCaAndNoOther)
{
    EXPECT_EQ(1, verify(ca, server));
    EXPECT_NE(1, verify(otherCa, server));
    EXPECT_NE(1, verify(otherCa, makeServerCert(ca, {"kousuan.school.lan"})));
    EXPECT_EQ(1, verify(otherCa, makeServerCert(otherCa, {"kousuan.school.lan"})));
}

// DNS names match as host names and addresses as addresses, never crosswise.
TEST_F(Certs, serverCertNamesItsHostsAndAddresses)
{
    Cert cert = readCert(server.cert);
    struct Case {
        const char* what;
        bool host, ip;
    };
    const std::vector<Case> cases = {
        {"kousuan.school.lan", true, false},
        {"KOUSUAN.school.lan", true, false},
        {"kousuan", true, false},
        {"other.school.lan", false, false},
        {"192.168.1.10", false, true},
        {"192.168.1.11", false, false},
        {"fd00::5", false, true},
        {"fd00:0:0:0:0:0:0:5", false, true},
        {"fd00::6", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A length of 0 means that the string ends at its NUL. Both calls return 1 for a match, 0
        // for none and a negative number on error, so only 1 counts as true.
        EXPECT_EQ(c.host, X509_check_host(cert.get(), c.what, 0, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1);
        EXPECT_EQ(c.ip, X509_check_ip_asc(cert.get(), c.what, 0) == 1);
    }
    char cn[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert.get()), NID_commonName, cn, sizeof cn);
    EXPECT_STREQ("kousuan.school.lan", cn);
}

TEST_F(Certs, caAndServerCertCarryTheirExtensions)
{
    Cert caCert = readCert(ca.cert);
    Cert leaf = readCert(server.cert);
    // X509_check_ca has other non-zero answers for weaker signs of a CA; 1 is the one for a
    // version 3 certificate whose basic constraints say so.
    EXPECT_EQ(1, X509_check_ca(caCert.get()));
    EXPECT_EQ(static_cast<uint32_t>(KU_KEY_CERT_SIGN | KU_CRL_SIGN), X509_get_key_usage(caCert.get()));
    int critical = -1;
    // Returns a decoded copy that has to be freed, and sets critical to 1 or 0, or to a negative
    // number when the extension is absent or repeated.
    BASIC_CONSTRAINTS* bc = static_cast<BASIC_CONSTRAINTS*>(
        X509_get_ext_d2i(caCert.get(), NID_basic_constraints, &critical, nullptr));
    ASSERT_NE(nullptr, bc);
    EXPECT_TRUE(bc->ca);
    EXPECT_EQ(1, critical);
    BASIC_CONSTRAINTS_free(bc);

    EXPECT_EQ(0, X509_check_ca(leaf.get()));
    EXPECT_EQ(1, X509_check_purpose(leaf.get(), X509_PURPOSE_SSL_SERVER, 0));
    EXPECT_EQ(static_cast<uint32_t>(XKU_SSL_SERVER), X509_get_extended_key_usage(leaf.get()));

    // Both ids belong to their certificates and are not freed here. Equal ids let a verifier pick
    // the issuer by its key, which the name cannot do when two CAs share one.
    const ASN1_OCTET_STRING* ski = X509_get0_subject_key_id(caCert.get());
    const ASN1_OCTET_STRING* aki = X509_get0_authority_key_id(leaf.get());
    ASSERT_NE(nullptr, ski);
    ASSERT_NE(nullptr, aki);
    EXPECT_EQ(0, ASN1_OCTET_STRING_cmp(ski, aki));

    for (const Pem* pem : {&ca, &server}) {
        Key key = readKey(pem->key);
        char group[64] = {};
        size_t length = 0;
        EVP_PKEY_get_group_name(key.get(), group, sizeof group, &length);
        EXPECT_STREQ("prime256v1", group);
        EXPECT_EQ(1, X509_check_private_key(readCert(pem->cert).get(), key.get()));
    }
    // 20 and 10 years, each from a day before it was made.
    EXPECT_GE(validDays(caCert.get()), 20 * 365 + 4);
    EXPECT_LE(validDays(caCert.get()), 20 * 365 + 6);
    EXPECT_GE(validDays(leaf.get()), 10 * 365 + 2);
    EXPECT_LE(validDays(leaf.get()), 10 * 365 + 4);
}

TEST_F(Certs, serialsAreRandomAndAtMost128Bits)
{
    auto serialBits = [](const Pem& pem) {
        Cert cert = readCert(pem.cert);
        BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert.get()), nullptr);
        const int bits = BN_num_bits(bn);
        EXPECT_FALSE(BN_is_negative(bn));
        BN_free(bn);
        return bits;
    };
    for (const Pem* pem : {&ca, &otherCa, &server}) {
        EXPECT_LE(serialBits(*pem), 128);
        // A number of 128 random bits comes out at 64 bits or shorter about once in 2^64 draws, so
        // this does not fail by chance.
        EXPECT_GT(serialBits(*pem), 64);
    }
    EXPECT_NE(0, ASN1_INTEGER_cmp(X509_get0_serialNumber(readCert(ca.cert).get()),
                                  X509_get0_serialNumber(readCert(otherCa.cert).get())));
}

TEST_F(Certs, failuresThrowWithOpenSslsReason)
{
    EXPECT_THROW(makeServerCert(ca, {}), std::runtime_error);
    EXPECT_THROW(makeServerCert({ca.cert, "not a key"}, {"kousuan"}), std::runtime_error);
    // The key of another CA under this CA's name.
    try {
        // The two CAs share a name, so only comparing the key with the certificate can show that
        // they do not belong together.
        makeServerCert({ca.cert, otherCa.key}, {"kousuan"});
        ADD_FAILURE() << "signed with a key that is not the CA's";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("key values mismatch"), std::string::npos) << e.what();
    }
}

namespace {

struct Ran {
    int status;
    std::string output;
};

// The command with its output and error output, through the shell; the
// arguments here are the test's own paths and names.
Ran run(const std::string& command)
{
    Ran result{-1, {}};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 512> buffer;
    while (fgets(buffer.data(), buffer.size(), pipe)) result.output += buffer.data();
    // pclose waits for the shell and gives a wait status, not an exit code: on Linux an exit with
    // 1 arrives as 256, which WEXITSTATUS turns back into 1.
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

struct TempDir {
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kousuan-certs-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        path = pattern;
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string write(const std::string& name, const std::string& text) const
    {
        const std::filesystem::path file = path / name;
        // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
        // closed before a command reads it.
        std::ofstream(file) << text;
        return file.string();
    }
    std::filesystem::path path;
};

} // namespace

// The openssl command, a check independent of the code under test's use of
// the library.
TEST_F(Certs, opensslCommandAgrees)
{
    const std::string openssl = OPENSSL_COMMAND;
    // CMake's find_program leaves a value that ends in NOTFOUND when it finds nothing; the test is
    // then skipped rather than failed.
    if (openssl.empty() || openssl.ends_with("NOTFOUND")) GTEST_SKIP() << "no openssl command";
    TempDir dir;
    const std::string caFile = dir.write("ca.crt", ca.cert);
    const std::string otherFile = dir.write("other.crt", otherCa.cert);
    const std::string serverFile = dir.write("server.crt", server.cert);

    const Ran good = run(openssl + " verify -purpose sslserver -CAfile " + caFile + " " + serverFile);
    EXPECT_EQ(0, good.status) << good.output;
    EXPECT_EQ(serverFile + ": OK\n", good.output);
    const Ran bad = run(openssl + " verify -purpose sslserver -CAfile " + otherFile + " " + serverFile);
    EXPECT_NE(0, bad.status) << bad.output;

    for (const char* host : {"kousuan.school.lan", "kousuan"}) {
        const Ran r = run(openssl + " verify -CAfile " + caFile + " -verify_hostname " + host + " " + serverFile);
        EXPECT_EQ(0, r.status) << r.output;
    }
    for (const char* ip : {"192.168.1.10", "fd00::5"}) {
        const Ran r = run(openssl + " verify -CAfile " + caFile + " -verify_ip " + ip + " " + serverFile);
        EXPECT_EQ(0, r.status) << r.output;
    }
    const Ran wrongHost = run(openssl + " verify -CAfile " + caFile + " -verify_hostname other.lan " + serverFile);
    EXPECT_NE(0, wrongHost.status) << wrongHost.output;

    const Ran checkHost = run(openssl + " x509 -noout -in " + serverFile + " -checkhost kousuan.school.lan");
    EXPECT_EQ("Hostname kousuan.school.lan does match certificate\n", checkHost.output);
    const Ran checkOther = run(openssl + " x509 -noout -in " + serverFile + " -checkhost 192.168.1.10");
    EXPECT_EQ("Hostname 192.168.1.10 does NOT match certificate\n", checkOther.output);
    const Ran checkIp = run(openssl + " x509 -noout -in " + serverFile + " -checkip fd00::5");
    EXPECT_EQ("IP fd00::5 does match certificate\n", checkIp.output);
}

TEST(Pem, bodyIsTheBase64OnOneLineAndComesBack)
{
    // Text before the BEGIN line and after the END line is dropped, and so are the CRLF line ends
    // between them.
    EXPECT_EQ("QUJDREVG", pemBody("junk\n-----BEGIN X-----\r\nQUJD\r\nREVG\r\n-----END X-----\r\nmore\n"));
    EXPECT_EQ("-----BEGIN X-----\nQUJDREVG\n-----END X-----\n", pemFromBody("QUJDREVG", "X"));
    // 17 times 4 is 68 characters: one line of 64 and a second with the last QUJD.
    const std::string long68 = repeat("QUJD", 17);
    EXPECT_EQ("-----BEGIN X-----\n" + long68.substr(0, 64) + "\nQUJD\n-----END X-----\n", pemFromBody(long68, "X"));

    const Pem ca = makeCa("kousuan CA");
    const std::string body = pemBody(ca.cert);
    EXPECT_EQ(std::string::npos, body.find_first_of("-\n\r "));
    EXPECT_EQ(der(readCert(ca.cert).get()), der(readCert(pemFromBody(body, "CERTIFICATE")).get()));
}

TEST(Pem, brokenTextThrows)
{
    // In turn: nothing at all, a length that is no multiple of four, padding before the end, a
    // character outside base64, a line break inside, and three padding signs where two are the
    // most.
    for (const char* body : {"", "QUJ", "QU=D", "QUJD!A==", "QUJD\nREVG", "Q==="})
        EXPECT_THROW(pemFromBody(body, "CERTIFICATE"), std::runtime_error) << body;
    // Sound base64 for two letters, which is no certificate: only the encoding is checked here,
    // not what it holds.
    EXPECT_NO_THROW(pemFromBody("QUI=", "CERTIFICATE"));
    EXPECT_THROW(pemBody("QUJD"), std::runtime_error);
    EXPECT_THROW(pemBody("-----BEGIN X-----\nQUJD\n"), std::runtime_error);
}

// -- the room file ---------------------------------------------------------------

TEST(RoomPassword, isLongAndFromLettersAndDigits)
{
    const std::string a = randomPassword();
    EXPECT_GE(a.size(), 24u);
    EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              std::string::npos)
        << a;
    EXPECT_NE(a, randomPassword());
}

// Bytes taken modulo 62 would make A to H (byte values 0 to 7 over 248) come
// a quarter more often than the rest; drawn fairly they come within a few per
// cent (the margin is about eight standard deviations).
TEST(RoomPassword, everyCharacterIsAsLikely)
{
    // At 24 characters or more each, this draws at least 48000 characters, about 774 for each of
    // the 62, enough to tell a quarter's surplus from chance.
    constexpr int kPasswords = 2000;
    std::array<long, 128> counts{};
    for (int i = 0; i < kPasswords; ++i)
        for (char c : randomPassword()) ++counts[static_cast<unsigned char>(c)];
    double low = 0, rest = 0;
    for (char c = 'A'; c <= 'H'; ++c) low += counts[c];
    for (char c = 'I'; c <= 'Z'; ++c) rest += counts[c];
    for (char c = 'a'; c <= 'z'; ++c) rest += counts[c];
    for (char c = '0'; c <= '9'; ++c) rest += counts[c];
    // The mean count of the eight letters over the mean count of the other 54 characters. Bytes
    // modulo 62 would give 5/4 = 1.25, as 256 = 4 * 62 + 8, well past the upper bound.
    const double ratio = (low / 8) / (rest / 54);
    EXPECT_GT(ratio, 0.9);
    EXPECT_LT(ratio, 1.1);
}

TEST(RoomFile, startsWithCommentsAndHoldsTheCaBody)
{
    const Pem ca = makeCa("kousuan CA");
    const std::string text = roomFileText({"kousuan.school.lan", 5432, "kousuan", "kousuan_room_1", "abc", ca.cert});
    EXPECT_TRUE(text.starts_with("; ")) << text;
    EXPECT_NE(text.find("\n[server]\nhost=kousuan.school.lan\nport=5432\ndatabase=kousuan\nuser=kousuan_room_1\n"
                        "password=abc\nca="),
              std::string::npos)
        << text;
    // Before the group, only comment lines and blank ones.
    const std::string head = text.substr(0, text.find("[server]"));
    // Walks line by line. head was cut just before [server], and the check above wants a line end
    // there, so the last find succeeds and at comes out as head.size(), which ends the loop.
    for (size_t at = 0; at < head.size();) {
        const size_t end = head.find('\n', at);
        EXPECT_TRUE(head[at] == ';' || head[at] == '\n') << head.substr(at, end - at);
        at = end + 1;
    }
    EXPECT_THROW(roomFileText({"h", 5432, "d", "u", "p", "not a PEM"}), std::runtime_error);
}
