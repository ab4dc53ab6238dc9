#pragma once

#include <QString>

#include <optional>

namespace zd {

class LegacyKeychain;

// The user's secrets (auth_token, llm_api_key, the translation services' keys, one
// "selfhosted.<framework>.<id>" token per self-hosted shop) as texts under short keys, kept in
// one private file: secrets.json in the application data folder, a JSON object of strings,
// written atomically and created 0600 from the start.
//
// Static operations only. Every read and write of the file runs under one process-wide lock,
// and every read-modify-write also under an advisory lock on secrets.json.lock beside it;
// callers block until it is done, so concurrent saves from many threads and from other
// processes (the harness beside the program) lose nothing. Nothing is cached: every load reads
// the file again. The file follows HOME at each call.
//
// Loads never fail: a missing or damaged file reads as no secrets. A save or delete that
// cannot write (a full disk, a folder it may not write to) throws the "File" error and leaves
// the file as it was, so the caller knows the secret is not stored (or still is). A damaged
// file met by a save or delete is not overwritten but renamed aside first
// (secrets.json.corrupt-<UTC time>, mode 0600), so no secret is lost silently.
//
// Items left by earlier versions in the system keychain (service "com.zadodeduv.mac", account
// = key) are moved into the file on the first load that misses, and deleted from the keychain
// at the next save or delete of their key. On Linux that keychain holds nothing.
class KeychainHelper {
public:
    KeychainHelper() = delete;

    static constexpr const char *kLegacyService = "com.zadodeduv.mac";

    // The value under `key`, or nothing.
    static std::optional<QString> load(const QString &key);
    // Stores `value` (the empty text included) under `key`, replacing an earlier one. Throws
    // zd::Error (domain "File") when the file cannot be written.
    static void save(const QString &key, const QString &value);
    // Removes `key`; the file is written even when the key was absent. (The delete operation;
    // "delete" itself is a keyword.) Throws like save(); the key then stays stored.
    static void remove(const QString &key);
    // Deletes the legacy keychain item of `key`; the outcome is ignored.
    static void legacyKeychainDelete(const QString &key);

    // The secret file of the current home folder.
    static QString storePath();

    // Replaces the legacy keychain (for tests); nullptr restores the system's.
    static void setLegacyKeychain(LegacyKeychain *keychain);

private:
    static std::optional<QString> legacyKeychainLoad(const QString &key);
};

} // namespace zd
