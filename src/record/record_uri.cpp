#include "record/record_uri.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr char kMask[] = "***";

// Where the text after SCHEME:// starts, or npos when text is no URI.
std::size_t AuthorityStart(const std::string& text)
{
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return std::string::npos;
    std::size_t at = 1;
    while (at < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '+' || text[at] == '-' || text[at] == '.'))
        ++at;
    return text.compare(at, 3, "://") == 0 ? at + 3 : std::string::npos;
}

// A password's place in the URI: [begin, end) of its text; a userinfo
// password is led by the ':' at begin - 1, a parameter by "password=".
struct Secret {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool userinfo = false;
};

constexpr char kPasswordKey[] = "password=";

// True when the '@' at at stands in a KEY=VALUE parameter of the query
// (options=x@y) rather than ending the userinfo.
bool InQueryParameter(const std::string& uri, std::size_t start, std::size_t at)
{
    const std::size_t separator = uri.find_last_of("?&", at);
    if (separator == std::string::npos || separator < start) return false;
    std::size_t key = separator + 1;
    while (key < at && (std::isalnum(static_cast<unsigned char>(uri[key])) || uri[key] == '_')) ++key;
    return key > separator + 1 && key < at && uri[key] == '=';
}

std::vector<Secret> FindSecrets(const std::string& uri)
{
    std::vector<Secret> secrets;
    const std::size_t start = AuthorityStart(uri);
    if (start == std::string::npos) return secrets;
    // The userinfo ends at the last '@' before the host, so that a password
    // with an '@' in it is taken whole.
    std::size_t hostStart = start;
    for (std::size_t at = uri.rfind('@'); at != std::string::npos && at >= start;
         at = at == 0 ? std::string::npos : uri.rfind('@', at - 1)) {
        if (InQueryParameter(uri, start, at)) continue;
        const std::size_t colon = uri.find(':', start);
        if (colon < at) secrets.push_back({colon + 1, at, true});
        hostStart = at + 1;
        break;
    }
    for (std::size_t param = uri.find_first_of("?&", hostStart); param != std::string::npos;
         param = uri.find_first_of("?&", param + 1)) {
        if (uri.compare(param + 1, sizeof kPasswordKey - 1, kPasswordKey) != 0) continue;
        const std::size_t begin = param + sizeof kPasswordKey;
        secrets.push_back({begin, std::min(uri.find('&', begin), uri.size()), false});
    }
    return secrets;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecoded(const std::string& text)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            decoded += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

}  // namespace

bool IsPostgresUri(const std::string& db)
{
    return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

bool CheckRecordName(const std::string& db, std::string& why)
{
    if (AuthorityStart(db) == std::string::npos) return true;
    if (!IsPostgresUri(db)) {
        why = RedactedDbName(db) + ": no record; a shared record is named by a postgresql:// or postgres:// URI, "
                                   "a record of this station by a file name";
        return false;
    }
    for (const Secret& secret : FindSecrets(db)) {
        if (!secret.userinfo) continue;
        if (db.find_first_of("@/", secret.begin) < secret.end) {
            why = RedactedDbName(db) +
                  ": the URI's password holds '@' or '/', which libpq would take for the host or the path; "
                  "write them as %40 and %2F, or better keep the password in ~/.pgpass";
            return false;
        }
    }
    return true;
}

std::vector<std::string> UriSecrets(const std::string& db)
{
    std::vector<std::string> texts;
    for (const Secret& secret : FindSecrets(db)) {
        const std::string written = db.substr(secret.begin, secret.end - secret.begin);
        for (const std::string& text : {written, PercentDecoded(written)})
            if (!text.empty() && std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(text);
    }
    return texts;
}

std::string WithoutSecrets(std::string text, std::vector<std::string> secrets)
{
    // The longest first, so that a secret holding another is masked whole.
    std::sort(secrets.begin(), secrets.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& secret : secrets) {
        if (secret.empty()) continue;
        for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + sizeof kMask - 1))
            text.replace(at, secret.size(), kMask);
    }
    return text;
}

std::string RedactedDbName(const std::string& db)
{
    std::string shown = db;
    std::vector<Secret> secrets = FindSecrets(db);
    // From the end, so that the places ahead stay where they were.
    std::reverse(secrets.begin(), secrets.end());
    for (const Secret& secret : secrets) {
        if (secret.userinfo) {
            shown.erase(secret.begin - 1, secret.end - secret.begin + 1);
            continue;
        }
        // password=... goes with one of its separators.
        std::size_t from = secret.begin - (sizeof kPasswordKey - 1);
        std::size_t to = secret.end;
        if (to < shown.size()) ++to;                  // the '&' after it
        else if (shown[from - 1] == '&') --from;      // or the one before
        else --from;                                  // the '?' of a query it was alone in
        shown.erase(from, to - from);
    }
    return shown;
}
