/*
 * Turns the raw bytes of a CSV class list into checked names, and compares two lists of names.
 * readRoster drops a byte-order mark, settles the encoding, guesses the separator, parses the
 * whole text into records and then judges one cell of each row, which ends up either as a name or
 * as a problem. Everything after the decoding relies on the text being valid UTF-8. Names are
 * handled as views into the parsed records until they are copied into the report, so the records
 * must outlive the loop over them.
 */
#include "roster.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <optional>
#include <unordered_set>

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kHeader = "姓名";
// Trimmed from both ends of a name: what a spreadsheet cell pads with.
constexpr std::array<std::string_view, 4> kPadding = {" ", "\t", "\xE3\x80\x80" /* U+3000 */,
                                                      "\xC2\xA0" /* U+00A0 */};
constexpr std::array<char, 3> kDelimiters = {',', '\t', ';'};
// Enough lines to tell the separator when the first is a lone header cell.
constexpr int kLinesForDelimiter = 50;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more;
        unsigned char lo = 0x80, hi = 0xBF;
        // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they fall through to the
        // rejection with the stray continuation bytes.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            // Lead bytes at the edge of a range narrow the second byte: after E0 anything below A0
            // would be overlong, and after ED anything above 9F would be a surrogate. F0 and F4
            // are bounded in the same way below.
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid. With 3 bytes in all and a
        // three-byte lead at 0, 0 + 2 is still inside; at 1 it is not.
        if (i + more >= s.size()) return false;
        for (int k = 1; k <= more; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) return false;
        }
        i += more + 1;
    }
    return true;
}

struct Decoded {
    std::string text;
    std::optional<size_t> badAt; // the offset of the first byte GBK does not have
};

Decoded fromGbk(std::string_view bytes)
{
    Decoded out;
    iconv_t cd = iconv_open("UTF-8", "GBK");
    // Without a converter the file is reported as unreadable from its first byte, rather than
    // passed on undecoded.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        out.badAt = 0;
        return out;
    }
    // Each byte of GBK gives at most three of UTF-8.
    out.text.resize(bytes.size() * 3);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* dst = out.text.data();
    size_t dstLeft = out.text.size();
    // iconv counts inLeft down as it reads and stops before a sequence it cannot convert, so the
    // difference is that sequence's offset.
    if (iconv(cd, &in, &inLeft, &dst, &dstLeft) == static_cast<size_t>(-1))
        out.badAt = bytes.size() - inLeft;
    iconv_close(cd);
    out.text.resize(out.text.size() - dstLeft);
    return out;
}

// Counts the line ends before offset, with CRLF counted once, at its '\n'. It works on undecoded
// GBK too, because the second byte of a GBK character is never as low as '\r' or '\n'.
int rowOfOffset(std::string_view bytes, size_t offset)
{
    int row = 1;
    for (size_t i = 0; i < offset && i < bytes.size(); ++i) {
        if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))) ++row;
    }
    return row;
}

// Counts each candidate outside quotes and takes the most frequent: "a;b,c;d" has two semicolons
// to one comma, so ';' wins. On a tie the earlier entry of kDelimiters stays, so a file with no
// separator at all gets the comma.
char findDelimiter(std::string_view text)
{
    std::array<int, kDelimiters.size()> counts{};
    bool quoted = false;
    int lines = 0;
    for (char c : text) {
        if (c == '"') {
            // A doubled quote inside a quoted cell flips this twice and so leaves it as it was.
            quoted = !quoted;
        } else if (!quoted && c == '\n') {
            if (++lines == kLinesForDelimiter) break;
        } else if (!quoted) {
            for (size_t d = 0; d < kDelimiters.size(); ++d) counts[d] += c == kDelimiters[d];
        }
    }
    size_t best = 0;
    for (size_t d = 1; d < kDelimiters.size(); ++d)
        if (counts[d] > counts[best]) best = d;
    return kDelimiters[best];
}

using Record = std::vector<std::string>;

// RFC 4180, leniently as spreadsheets read it: a quote inside an unquoted
// cell is data, and rows end with CRLF, LF or a lone CR.
std::vector<Record> parseCsv(std::string_view text, char delimiter)
{
    std::vector<Record> records;
    Record record;
    std::string cell;
    bool quoted = false;
    bool rowHasData = false;
    size_t i = 0;
    auto endCell = [&] {
        record.push_back(std::move(cell));
        cell.clear();
    };
    auto endRecord = [&] {
        endCell();
        records.push_back(std::move(record));
        record.clear();
        rowHasData = false;
    };
    while (i < text.size()) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                // Two quotes inside a quoted cell stand for one; both are consumed here so that
                // the second does not close the cell.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    cell += '"';
                    i += 2;
                    continue;
                }
                quoted = false;
            } else {
                cell += c;
            }
            ++i;
            continue;
        }
        rowHasData = true;
        if (c == '"' && cell.empty()) {
            quoted = true;
        } else if (c == delimiter) {
            endCell();
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            endRecord();
        } else {
            cell += c;
        }
        ++i;
    }
    // Keeps a last row that has no line end. After a final line end all four tests are false, so
    // no empty row is added; a blank line in the middle does make a record, which keeps the row
    // numbers in step.
    if (rowHasData || quoted || !cell.empty() || !record.empty()) endRecord();
    return records;
}

std::string_view trimmed(std::string_view s)
{
    // Repeats until a pass removes nothing, since kinds of padding can be mixed, such as a space,
    // then U+3000, then another space.
    for (bool again = true; again;) {
        again = false;
        for (std::string_view pad : kPadding) {
            if (s.starts_with(pad)) {
                s.remove_prefix(pad.size());
                again = true;
            }
            if (s.ends_with(pad)) {
                s.remove_suffix(pad.size());
                again = true;
            }
        }
    }
    return s;
}

// The text is valid UTF-8 here.
std::vector<char32_t> codePoints(std::string_view s)
{
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const int more = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three further
        // bytes. E5 A7 93 gives 5, then 0x167, then 0x59D3, which is 姓.
        char32_t cp = more == 0 ? c : c & (0x3F >> more);
        for (int k = 1; k <= more; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += more + 1;
    }
    return out;
}

bool isControl(char32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

} // namespace

RosterReport readRoster(std::string_view bytes)
{
    RosterReport report;
    std::string decoded;
    std::string_view text;
    // Must come before parsing, or the mark would stick to the first cell and a header there would
    // not match.
    if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
    if (isUtf8(bytes)) {
        report.encoding = "UTF-8";
        text = bytes;
    } else {
        report.encoding = "GBK";
        Decoded gbk = fromGbk(bytes);
        if (gbk.badAt) {
            report.problems.push_back({rowOfOffset(bytes, *gbk.badAt), RosterProblem::Kind::Unreadable, {}});
            return report;
        }
        // Moved to a string that lives as long as the function, because text is only a view and
        // gbk ends with this block.
        decoded = std::move(gbk.text);
        text = decoded;
    }

    const std::vector<Record> records = parseCsv(text, findDelimiter(text));
    size_t column = 0;
    size_t first = 0;
    if (!records.empty()) {
        for (size_t c = 0; c < records[0].size(); ++c) {
            if (trimmed(records[0][c]) == kHeader) {
                column = c;
                first = 1;
                break;
            }
        }
    }

    std::unordered_set<std::string_view> seen;
    seen.reserve(records.size());
    report.names.reserve(records.size());
    for (size_t r = first; r < records.size(); ++r) {
        const int row = static_cast<int>(r) + 1;
        // A row too short to reach the column is treated as blank, not skipped.
        const std::string_view name = column < records[r].size() ? trimmed(records[r][column]) : std::string_view{};
        const auto problem = [&](RosterProblem::Kind kind) {
            report.problems.push_back({row, kind, std::string(name)});
        };
        if (name.empty()) {
            problem(RosterProblem::Kind::Blank);
            continue;
        }
        // Length is measured in code points, not bytes: 32 Chinese characters of three bytes each
        // make 96 bytes and still fit.
        const std::vector<char32_t> cps = codePoints(name);
        bool control = false;
        for (char32_t cp : cps) control = control || isControl(cp);
        if (control) {
            problem(RosterProblem::Kind::BadCharacter);
        } else if (cps.size() > static_cast<size_t>(kMaxNameLength)) {
            problem(RosterProblem::Kind::TooLong);
        } else if (!seen.insert(name).second) {
            // Only names that passed the earlier checks are remembered, so a name that is too long
            // is reported as TooLong on each of its rows, never as a duplicate.
            problem(RosterProblem::Kind::Duplicate);
        } else {
            report.names.emplace_back(name);
        }
    }
    return report;
}

// Names are compared byte for byte, without trimming, and both results keep the order of their
// input. A name repeated in incoming is added once.
RosterDiff diffRoster(const std::vector<std::string>& existing, const std::vector<std::string>& incoming)
{
    RosterDiff diff;
    const std::unordered_set<std::string_view> had(existing.begin(), existing.end());
    const std::unordered_set<std::string_view> comes(incoming.begin(), incoming.end());
    std::unordered_set<std::string_view> addedOnce;
    for (const std::string& name : incoming)
        if (!had.contains(name) && addedOnce.insert(name).second) diff.added.push_back(name);
    for (const std::string& name : existing)
        if (!comes.contains(name)) diff.missing.push_back(name);
    return diff;
}
