/*
 * Reads and writes one connection record in a compact binary archive and keeps its password
 * encrypted in that form. Serialize seals the password first and then writes the fields in a fixed
 * order; Deserialize walks the same order and unseals the password as it passes. Both rely on a
 * single key, loaded from a file on first use and cached in globals that g_keyLock guards. When
 * unsealing fails, the sealed text stays in the record, so that loading and saving again loses
 * nothing.
 */
#include "unitlink/my_data_connection.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/paths.h"

// ---- Archive encoding.

void CArchiveWriter::WriteInt(int32_t v) {
    // Going through unsigned makes the shifts well defined for negative values: -2 becomes
    // 0xFFFFFFFE and is written as FE FF FF FF.
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) m_bytes.push_back(uint8_t(u >> (8 * i)));
}

void CArchiveWriter::WriteString(const std::string& s) {
    const size_t n = s.size();
    // A first byte of 0xFF announces a longer prefix, so 255 itself already needs the 16-bit form.
    // A length of 300 is written as FF 2C 01.
    if (n < 0xFF) {
        m_bytes.push_back(uint8_t(n));
    } else if (n < 0xFFFE) {
        m_bytes.push_back(0xFF);
        m_bytes.push_back(uint8_t(n));
        m_bytes.push_back(uint8_t(n >> 8));
    } else {
        // 0xFFFF in the 16-bit place tells the reader that a 32-bit length follows, which is why
        // that value cannot stand for a length in the shorter form.
        m_bytes.insert(m_bytes.end(), {0xFF, 0xFF, 0xFF});
        WriteInt(static_cast<int32_t>(uint32_t(n)));
    }
    m_bytes.insert(m_bytes.end(), s.begin(), s.end());
}

bool CArchiveReader::ReadInt(int32_t* v) {
    // m_pos never passes m_size, so the subtraction cannot wrap. Comparing m_pos + 4 with m_size
    // would lack that guarantee.
    if (m_size - m_pos < 4) return false;
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(m_data[m_pos + i]) << (8 * i);
    m_pos += 4;
    *v = static_cast<int32_t>(u);
    return true;
}

bool CArchiveReader::ReadString(std::string* s) {
    // Works on a copy of the position and stores it back only after the whole text was read, so a
    // truncated prefix or body leaves both m_pos and *s as they were.
    size_t pos = m_pos;
    auto byte = [&](uint8_t* b) {
        if (pos >= m_size) return false;
        *b = m_data[pos++];
        return true;
    };
    uint8_t b0 = 0, b1 = 0, b2 = 0;
    if (!byte(&b0)) return false;
    size_t n = b0;
    if (b0 == 0xFF) {
        if (!byte(&b1) || !byte(&b2)) return false;
        n = size_t(b1) | size_t(b2) << 8;
        if (n == 0xFFFF) {
            if (m_size - pos < 4) return false;
            uint32_t u = 0;
            for (int i = 0; i < 4; ++i) u |= uint32_t(m_data[pos + i]) << (8 * i);
            pos += 4;
            n = u;
        }
    }
    // The length comes from the data, so it is checked against the bytes that remain before
    // anything is allocated or copied.
    if (m_size - pos < n) return false;
    s->assign(reinterpret_cast<const char*>(m_data + pos), n);
    m_pos = pos + n;
    return true;
}

// ---- The record.

namespace {

// For "  a b " first is 2 and the last kept index is 4, giving a length of 3 and the result "a b".
// Text of white space alone gives an empty string.
std::string trimmed(const std::string& s) {
    const char* ws = " \t\r\n\v\f";
    const size_t first = s.find_first_not_of(ws);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

}  // namespace

// m_nVersion is not taken from the source: it starts at 0 here, and the assignment leaves it
// alone. Set it before serialising a copy that must carry the channel or security fields.
CMyDataConnection::CMyDataConnection(const CMyDataConnection& other) {
    *this = other;
}

CMyDataConnection& CMyDataConnection::operator=(const CMyDataConnection& other) {
    // Self-assignment returns early, so in that case name and address are not trimmed.
    if (this == &other) return *this;
    m_bTCPIP = other.m_bTCPIP;
    m_bPassive = other.m_bPassive;
    m_bOffLineLog = other.m_bOffLineLog;
    m_bStartup = other.m_bStartup;
    m_bAnonymous = other.m_bAnonymous;
    m_strName = trimmed(other.m_strName);
    m_strAddress = trimmed(other.m_strAddress);
    m_strDescription = other.m_strDescription;
    m_strLocalPath = other.m_strLocalPath;
    m_strLogin = other.m_strLogin;
    m_strPassword = other.m_strPassword;
    m_strKeptSealedPassword = other.m_strKeptSealedPassword;
    m_strPasswordProblem = other.m_strPasswordProblem;
    m_nChannels = other.m_nChannels;
    m_nFtpSecurity = other.m_nFtpSecurity;
    return *this;
}

void CMyDataConnection::Reset() {
    m_bTCPIP = 0;
    m_bPassive = 1;
    m_bOffLineLog = 1;
    m_bStartup = 0;
    m_bAnonymous = 0;
    m_strName.clear();
    m_strAddress.clear();
    m_strDescription.clear();
    m_strLocalPath.clear();
    m_strLogin.clear();
    m_strPassword.clear();
    m_strKeptSealedPassword.clear();
    m_strPasswordProblem.clear();
    m_nChannels = 0;
    m_nFtpSecurity = 0;
}

// Dropping the kept sealed bytes matters even for an empty password: otherwise Serialize would
// write the old sealed one back.
void CMyDataConnection::SetPassword(const std::string& password) {
    m_strPassword = password;
    m_strKeptSealedPassword.clear();
    m_strPasswordProblem.clear();
}

bool CMyDataConnection::Serialize(CArchiveWriter& ar, std::string* error) const {
    std::string stored;
    // The password is settled before the first write, so a failed seal leaves the archive without
    // a partial record. A non-empty m_strPassword wins over kept bytes.
    if (m_strPassword.empty() && !m_strKeptSealedPassword.empty())
        stored = m_strKeptSealedPassword;  // not unsealed here: kept exactly as it was
    else if (!SealUnitPassword(m_strPassword, &stored, error))
        return false;
    ar.WriteString(m_strName);
    ar.WriteInt(m_bTCPIP);
    ar.WriteInt(m_bPassive);
    ar.WriteInt(m_bStartup);
    ar.WriteInt(m_bAnonymous);
    ar.WriteString(m_strAddress);
    ar.WriteString(m_strDescription);
    ar.WriteString(m_strLocalPath);
    ar.WriteString(m_strLogin);
    ar.WriteString(stored);
    ar.WriteInt(m_bOffLineLog);
    if (m_nVersion >= 1) ar.WriteInt(m_nChannels);
    if (m_nVersion >= 2) ar.WriteInt(m_nFtpSecurity);
    return true;
}

bool CMyDataConnection::Deserialize(CArchiveReader& ar) {
    int32_t v = 0;
    std::string password;
    // Each read depends on ok, so the first failure stops all later ones. The order must match
    // Serialize exactly, because the archive holds no field names or tags.
    bool ok = ar.ReadString(&m_strName) && ar.ReadInt(&v);
    if (ok) m_bTCPIP = v;
    ok = ok && ar.ReadInt(&v);
    if (ok) m_bPassive = v;
    ok = ok && ar.ReadInt(&v);
    if (ok) m_bStartup = v;
    ok = ok && ar.ReadInt(&v);
    if (ok) m_bAnonymous = v;
    ok = ok && ar.ReadString(&m_strAddress) && ar.ReadString(&m_strDescription) &&
         ar.ReadString(&m_strLocalPath) && ar.ReadString(&m_strLogin) && ar.ReadString(&password);
    if (ok) {
        m_strKeptSealedPassword.clear();
        m_strPasswordProblem.clear();
        // An unreadable password does not fail the load. The record keeps the sealed text and the
        // reason, and the remaining fields are still read.
        if (!UnsealUnitPassword(password, &m_strPassword, &m_strPasswordProblem)) {
            m_strPassword.clear();
            m_strKeptSealedPassword = password;
        }
    }
    ok = ok && ar.ReadInt(&v);
    if (ok) m_bOffLineLog = v;
    // m_nVersion is not stored in the record, so the caller must set it beforehand. With version 0
    // reading ends at m_bOffLineLog.
    if (ok && m_nVersion >= 1) {
        ok = ar.ReadInt(&v);
        if (ok) m_nChannels = v;
    }
    if (ok && m_nVersion >= 2) {
        ok = ar.ReadInt(&v);
        if (ok) m_nFtpSecurity = v;
    }
    return ok;
}

// ---- Password protection.

namespace {

constexpr char kMarker[] = "$tvsb1$";
// Leaves out the terminating zero, which makes 7 characters.
constexpr size_t kMarkerLength = sizeof(kMarker) - 1;

// Held while g_key is loaded, used or wiped. currentKey does not lock by itself, so its callers
// must.
std::mutex g_keyLock;
std::string g_keyFile;  // "" = default
std::string g_cachedKeyFile;
std::array<unsigned char, crypto_secretbox_KEYBYTES> g_key{};
bool g_keyLoaded = false;

// 1 read, 0 missing, -1 present but unusable (error says why).
int readKey(const std::string& path, std::array<unsigned char, crypto_secretbox_KEYBYTES>* key,
            std::string* error) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        *error = "the password key " + path + " cannot be read: " + std::strerror(errno);
        return errno == ENOENT ? 0 : -1;
    }
    struct stat st {};
    // The checks run on the open descriptor, so they describe the very file that is read, even if
    // the path is replaced meanwhile.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
                    st.st_size == static_cast<off_t>(key->size()) &&
                    ::read(fd, key->data(), key->size()) == static_cast<ssize_t>(key->size());
    ::close(fd);
    if (!ok) *error = "the password key " + path + " is not a key file of this user";
    return ok ? 1 : -1;
}

// Makes the key file when it is missing: written under a temporary name and linked into place,
// so two instances starting together end up with the same key.
bool makeKey(const std::string& path, std::string* error) {
    std::array<unsigned char, crypto_secretbox_KEYBYTES> key{};
    randombytes_buf(key.data(), key.size());
    std::string tmp = path + ".XXXXXX";
    // mkstemp replaces the X characters inside tmp itself. The temporary file sits beside the
    // target because a hard link cannot cross file systems.
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        *error = "the password key " + path + " cannot be made: " + std::strerror(errno);
        return false;
    }
    ::fchmod(fd, 0600);
    bool ok =
        ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    // Saved at once, since the close and unlink below may change errno.
    int err = errno;
    ::close(fd);
    sodium_memzero(key.data(), key.size());
    // link never overwrites an existing file. EEXIST means another instance was first, which
    // counts as success: its key stays and this one is discarded with the temporary file.
    if (ok && ::link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false, err = errno;
    ::unlink(tmp.c_str());
    if (!ok) *error = "the password key " + path + " cannot be made: " + std::strerror(err);
    return ok;
}

// The key; made when `create` and it is missing. Opening a stored password never makes one:
// a new key could never open it, and sealing under it would end the old key's passwords.
const unsigned char* currentKey(bool create, std::string* error) {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    if (sodium_init() < 0) {
        *error = "the sealing library cannot start";
        return nullptr;
    }
    // The path is looked up on each call, so a changed location misses the cache and loads the key
    // from there.
    const std::string path = UnitPasswordKeyFile();
    if (g_keyLoaded && g_cachedKeyFile == path) return g_key.data();
    // readKey writes straight into g_key and may fail halfway, so the cache must count as empty
    // until it succeeds.
    g_keyLoaded = false;
    const int found = readKey(path, &g_key, error);
    // An unusable key file is never replaced, even when create is set; only a missing one is made.
    if (found < 0 || (found == 0 && !create)) return nullptr;
    if (found == 0) {
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos) talvo::ensurePrivateDir(path.substr(0, slash));
        // The key is read back from the file instead of being taken from makeKey, because another
        // instance's key may have won.
        if (!makeKey(path, error) || readKey(path, &g_key, error) != 1) return nullptr;
    }
    g_keyLoaded = true;
    g_cachedKeyFile = path;
    return g_key.data();
}

}  // namespace

void SetUnitPasswordKeyFile(const std::string& path) {
    std::lock_guard lock(g_keyLock);
    g_keyFile = path;
    g_keyLoaded = false;  // read it again at the next use
    sodium_memzero(g_key.data(), g_key.size());
}

std::string UnitPasswordKeyFile() {
    // Takes no lock: currentKey calls this with g_keyLock held, and locking a std::mutex twice in
    // one thread is undefined.
    if (!g_keyFile.empty()) return g_keyFile;
    return talvo::configDir() + "/unit-password.key";
}

bool IsProtectedUnitPassword(const std::string& stored) {
    // compare stops at the end of a shorter text, so a value below 7 characters is simply unequal.
    return stored.compare(0, kMarkerLength, kMarker) == 0;
}

bool SealUnitPassword(const std::string& plain, std::string* sealed, std::string* error) {
    // The output is cleared before the input is looked at, so the two must not be the same string.
    sealed->clear();
    if (plain.empty()) return true;
    // Stays locked to the end, because key points into g_key, which SetUnitPasswordKeyFile wipes.
    std::lock_guard lock(g_keyLock);
    std::string why;
    const unsigned char* key = currentKey(true, &why);
    if (!key) {
        if (error) *error = why;
        return false;  // never the password in clear, nor an empty one in its place
    }
    // Layout is nonce, then MAC and ciphertext. A password of 10 bytes takes 24 + 16 + 10 = 50
    // bytes.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                   plain.size());
    // A new nonce for every seal, as reusing one under the same key would break the encryption.
    // Sealing the same password twice therefore gives different texts.
    randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                          box.data(), key);
    std::string text(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), box.data(), box.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts a terminating zero, which is cut off here: 50 bytes need 69 places
    // and leave 68 characters.
    text.resize(std::strlen(text.c_str()));
    *sealed = kMarker + text;
    return true;
}

bool UnsealUnitPassword(const std::string& stored, std::string* plain, std::string* error) {
    plain->clear();
    if (!IsProtectedUnitPassword(stored)) {
        *plain = stored;
        return true;
    }
    std::lock_guard lock(g_keyLock);
    std::string why;
    // Without create, a missing key file ends in the error from readKey.
    const unsigned char* key = currentKey(false, &why);
    if (!key) {
        if (error) *error = why;
        return false;
    }
    const std::string b64 = stored.substr(kMarkerLength);
    // Base64 decodes to fewer bytes than it has characters, so this size is always enough; length
    // receives the real count.
    std::vector<unsigned char> box(b64.size());
    size_t length = 0;
    std::string text;
    // The marker alone leaves nothing to decode (and no buffer to decode into).
    if (!b64.empty() && sodium_base642bin(box.data(), box.size(), b64.data(), b64.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) == 0 &&
        length >= crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        // Undoes the layout made when sealing: 50 decoded bytes less 24 and 16 leave a password of
        // 10.
        text.assign(length - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
        // The MAC is verified before decryption, so a different key or an altered byte is reported
        // as failure and *plain stays empty.
        if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(text.data()),
                                       box.data() + crypto_secretbox_NONCEBYTES,
                                       length - crypto_secretbox_NONCEBYTES, box.data(),
                                       key) == 0) {
            *plain = std::move(text);
            return true;
        }
    }
    if (error) *error = "the password was sealed with another key, or is damaged";
    return false;
}
