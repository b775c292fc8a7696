/*
 * Turns a CA certificate into PEM: text already holding a BEGIN line passes unchanged, anything
 * else is taken as bare base64 and wrapped.
 */
#include "school/roommodule.h"

namespace kousuan::school {

std::string caPem(const std::string& ca)
{
    constexpr char kBegin[] = "-----BEGIN CERTIFICATE-----";
    if (ca.find(kBegin) != std::string::npos)
        return ca;
    // PEM lines are 64 characters of base64.
    constexpr std::size_t kLine = 64;
    std::string body;
    for (const char c : ca)
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
            body += c;
    std::string pem = std::string(kBegin) + "\n";
    // A body of 100 characters gives lines of 64 and 36.
    for (std::size_t at = 0; at < body.size(); at += kLine)
        pem += body.substr(at, kLine) + "\n";
    return pem + "-----END CERTIFICATE-----\n";
}

} // namespace kousuan::school
