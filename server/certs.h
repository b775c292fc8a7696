#pragma once
// The school's own certificate authority and the server's certificate, for
// PostgreSQL's TLS and the clients' verify-full.

#include <string>
#include <vector>

struct Pem {
    std::string cert; // "-----BEGIN CERTIFICATE-----" ...
    std::string key;  // PKCS #8, unencrypted
};

/// A new school CA (EC P-256, 20 years); throws std::runtime_error with
/// OpenSSL's error text on failure.
Pem makeCa(const std::string& commonName);

/// A server certificate signed by ca for these DNS names and IP addresses
/// (the first is its CN; EC P-256, serverAuth, 10 years); throws
/// std::runtime_error on failure or when no name is given.
Pem makeServerCert(const Pem& ca, const std::vector<std::string>& namesAndAddresses);

/// The base64 lines of the first PEM block joined on one line.
std::string pemBody(const std::string& pem);

/// A PEM block with this label ("CERTIFICATE") around a one-line base64 body;
/// throws std::runtime_error if the body is not base64.
std::string pemFromBody(const std::string& body, const char* label);
