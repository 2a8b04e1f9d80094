#pragma once
// What names a record: a file, or a libpq URI of a shared PostgreSQL
// database; and such a URI as it may be shown, without its password.

#include <string>
#include <vector>

// True for postgresql:// and postgres:// URIs.
bool IsPostgresUri(const std::string& db);

// False with why when db cannot name a record: a SCHEME:// of any other
// scheme (a mistyped one would otherwise make an SQLite file of that name),
// or a PostgreSQL URI whose password holds an '@' or '/' as written, which
// libpq would take for part of the host or the path, sending what is left
// of the password to the wrong server. why never holds the password.
bool CheckRecordName(const std::string& db, std::string& why);

// The passwords a URI holds: its userinfo's part after the first ':' up to
// the '@' before the host, and the values of password= parameters; each
// as written and percent-decoded, as libpq takes it. None for a file.
std::vector<std::string> UriSecrets(const std::string& db);

// text with every copy of each secret masked.
std::string WithoutSecrets(std::string text, std::vector<std::string> secrets);

// db as it may be shown: a URI of any scheme without its passwords.
std::string RedactedDbName(const std::string& db);
