/*
 * Builds an EC key pair and an X.509 certificate with OpenSSL, either a self-signed CA or a server
 * certificate signed by that CA, and returns both as PEM text. The two makers share their steps:
 * newCert fills in the common fields, addExtension adds the rest, sign seals the result and toPem
 * writes it out. A failed OpenSSL call ends in fail, which turns the library's error queue into
 * one exception, so each maker empties that queue first. The last two functions convert between a
 * PEM block and its bare base64 body without OpenSSL.
 */
#include "certs.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace {

constexpr const char* kCurve = "P-256";
constexpr long kDay = 24L * 60 * 60;
constexpr int kCaDays = 20 * 365 + 5;     // 20 years with their leap days
constexpr int kServerDays = 10 * 365 + 2; // 10 years
// A pupil computer whose clock is a day behind still accepts a fresh
// certificate.
constexpr long kBackdate = kDay;
constexpr int kSerialBytes = 16;
constexpr size_t kPemLine = 64;

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BigNum = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
void freeNames(GENERAL_NAMES* names) { GENERAL_NAMES_free(names); }
using Names = std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES, freeNames>>;

[[noreturn]] void fail(const std::string& what)
{
    std::string text = what;
    // ERR_get_error removes the oldest entry at each call and returns 0 once the queue is empty,
    // so the text lists the causes in the order they arose.
    for (unsigned long e; (e = ERR_get_error()) != 0;) {
        char buffer[256];
        ERR_error_string_n(e, buffer, sizeof buffer);
        text += ": ";
        text += buffer;
    }
    throw std::runtime_error(text);
}

void check(int ok, const char* what)
{
    if (ok <= 0) fail(what);
}

template <typename P>
P* check(P* p, const char* what)
{
    if (!p) fail(what);
    return p;
}

Key newKey()
{
    return Key(check(EVP_EC_gen(kCurve), "generating an EC P-256 key"));
}

void setSerial(X509* cert)
{
    // 128 random bits; BN_to_ASN1_INTEGER keeps them positive (17 octets at
    // most, within RFC 5280's 20).
    unsigned char bytes[kSerialBytes] = {};
    // The zeroed array makes the loop run at least once; it draws again if all bytes come out
    // zero, because a serial number must be positive.
    while (std::all_of(std::begin(bytes), std::end(bytes), [](unsigned char b) { return b == 0; }))
        check(RAND_bytes(bytes, sizeof bytes), "RAND_bytes");
    BigNum serial(check(BN_bin2bn(bytes, sizeof bytes, nullptr), "BN_bin2bn"));
    check(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) ? 1 : 0, "setting the serial");
}

// Leaves the issuer, the extensions and the signature to the caller. Serial, dates and subject are
// written in place through pointers the certificate owns.
Cert newCert(EVP_PKEY* key, const std::string& commonName, int days)
{
    Cert cert(check(X509_new(), "X509_new"));
    check(X509_set_version(cert.get(), X509_VERSION_3), "X509_set_version");
    setSerial(cert.get());
    check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kBackdate) ? 1 : 0, "setting notBefore");
    // Counted from now, not from notBefore: with 3652 days for a server, the certificate spans
    // 3653 days in all because of the backdating.
    check(X509_time_adj_ex(X509_getm_notAfter(cert.get()), days, 0, nullptr) ? 1 : 0, "setting notAfter");
    check(X509_set_pubkey(cert.get(), key), "X509_set_pubkey");
    X509_NAME* name = X509_get_subject_name(cert.get());
    // OpenSSL limits a common name to 64 characters, so a longer one fails here.
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()),
                                     static_cast<int>(commonName.size()), -1, 0),
          "setting the common name");
    return cert;
}

// The value uses the syntax of OpenSSL's configuration files. ctx supplies what it refers to:
// "hash" is computed from cert's public key, which must therefore be set already, and
// "keyid:always" copies the key identifier out of issuer and fails if there is none. X509_add_ext
// stores a copy, so ext is still freed here.
void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    Extension ext(check(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value), OBJ_nid2sn(nid)));
    check(X509_add_ext(cert, ext.get(), -1), "X509_add_ext");
}

// Each name a general name of its kind: an IPv4 or IPv6 address as an
// address (which host checks never match), anything else as a DNS name.
Names altNames(const std::vector<std::string>& namesAndAddresses)
{
    Names names(check(GENERAL_NAMES_new(), "GENERAL_NAMES_new"));
    for (const std::string& entry : namesAndAddresses) {
        unsigned char address[16];
        const bool ip = inet_pton(AF_INET, entry.c_str(), address) == 1
                        || inet_pton(AF_INET6, entry.c_str(), address) == 1;
        // A raw pointer until the push below hands it to names, so each failure before that must
        // free it. The set0 calls take over octets or dns, after which freeing name frees them
        // too.
        GENERAL_NAME* name = check(GENERAL_NAME_new(), "GENERAL_NAME_new");
        if (ip) {
            ASN1_OCTET_STRING* octets = a2i_IPADDRESS(entry.c_str());
            if (!octets) {
                GENERAL_NAME_free(name);
                fail("the address " + entry);
            }
            GENERAL_NAME_set0_value(name, GEN_IPADD, octets);
        } else {
            ASN1_IA5STRING* dns = ASN1_IA5STRING_new();
            if (!dns || !ASN1_STRING_set(dns, entry.data(), static_cast<int>(entry.size()))) {
                ASN1_IA5STRING_free(dns);
                GENERAL_NAME_free(name);
                fail("the name " + entry);
            }
            GENERAL_NAME_set0_value(name, GEN_DNS, dns);
        }
        if (!sk_GENERAL_NAME_push(names.get(), name)) {
            GENERAL_NAME_free(name);
            fail("sk_GENERAL_NAME_push");
        }
    }
    return names;
}

void sign(X509* cert, EVP_PKEY* key)
{
    // The signature covers the fields and extensions as they are now, so this has to be the last
    // change to the certificate.
    check(X509_sign(cert, key, EVP_sha256()), "signing the certificate");
}

Pem toPem(X509* cert, EVP_PKEY* key)
{
    auto text = [](auto write) {
        Bio bio(check(BIO_new(BIO_s_mem()), "BIO_new"));
        write(bio.get());
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio.get(), &data);
        // data points into the BIO's own buffer and is not null-terminated, so it is copied by
        // size before bio is freed.
        return std::string(data, static_cast<size_t>(size));
    };
    return {text([&](BIO* b) { check(PEM_write_bio_X509(b, cert), "writing the certificate"); }),
            text([&](BIO* b) {
                check(PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr), "writing the key");
            })};
}

Bio readBio(const std::string& text)
{
    // The BIO reads text in place without a copy, so the string must outlive it.
    return Bio(check(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), "BIO_new_mem_buf"));
}

} // namespace

Pem makeCa(const std::string& commonName)
{
    ERR_clear_error();
    Key key = newKey();
    Cert cert = newCert(key.get(), commonName, kCaDays);
    check(X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())), "X509_set_issuer_name");
    addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    sign(cert.get(), key.get());
    return toPem(cert.get(), key.get());
}

Pem makeServerCert(const Pem& ca, const std::vector<std::string>& namesAndAddresses)
{
    ERR_clear_error();
    if (namesAndAddresses.empty()) throw std::runtime_error("a server certificate needs a name or an address");
    Cert caCert(check(PEM_read_bio_X509(readBio(ca.cert).get(), nullptr, nullptr, nullptr), "reading the CA certificate"));
    Key caKey(check(PEM_read_bio_PrivateKey(readBio(ca.key).get(), nullptr, nullptr, nullptr), "reading the CA key"));
    // Without this, a key from another CA would still sign, and clients would reject the result.
    check(X509_check_private_key(caCert.get(), caKey.get()), "the CA key does not match its certificate");

    Key key = newKey();
    Cert cert = newCert(key.get(), namesAndAddresses.front(), kServerDays);
    check(X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get())), "X509_set_issuer_name");
    addExtension(cert.get(), caCert.get(), NID_basic_constraints, "CA:FALSE");
    addExtension(cert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), caCert.get(), NID_subject_key_identifier, "hash");
    addExtension(cert.get(), caCert.get(), NID_authority_key_identifier, "keyid:always");
    Names names = altNames(namesAndAddresses);
    check(X509_add1_ext_i2d(cert.get(), NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT), "subjectAltName");
    sign(cert.get(), caKey.get());
    return toPem(cert.get(), key.get());
}

std::string pemBody(const std::string& pem)
{
    const size_t begin = pem.find("-----BEGIN ");
    if (begin == std::string::npos) throw std::runtime_error("no PEM block");
    // line is the newline before the current line and next the one that ends it. Lines QUJD and
    // REVG between BEGIN and END give QUJDREVG. The END label is not compared with the BEGIN one,
    // and text outside the block is ignored.
    size_t line = pem.find('\n', begin);
    std::string body;
    while (line != std::string::npos) {
        const size_t next = pem.find('\n', line + 1);
        std::string_view text(pem.data() + line + 1, (next == std::string::npos ? pem.size() : next) - line - 1);
        if (text.starts_with("-----END ")) return body;
        for (char c : text)
            if (c != '\r' && c != ' ' && c != '\t') body += c;
        line = next;
    }
    throw std::runtime_error("a PEM block without its END line");
}

std::string pemFromBody(const std::string& body, const char* label)
{
    size_t padding = 0;
    for (char c : body) {
        if (c == '=') {
            ++padding;
            continue;
        }
        const bool base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
                            || c == '/';
        if (!base64 || padding > 0) throw std::runtime_error("not base64");
    }
    if (body.empty() || body.size() % 4 != 0 || padding > 2) throw std::runtime_error("not base64");
    std::string pem = std::string("-----BEGIN ") + label + "-----\n";
    // A body of 100 characters becomes a line of 64 and one of 36.
    for (size_t i = 0; i < body.size(); i += kPemLine) pem += body.substr(i, kPemLine) + '\n';
    pem += std::string("-----END ") + label + "-----\n";
    return pem;
}
