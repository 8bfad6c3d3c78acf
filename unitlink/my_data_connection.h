#pragma once

// The stored profile of one recorder unit: name, address, login, password, local folder and
// options, with its serialised layouts (versions 0, 1 and 2) in the archive encoding of the
// stored unit list. The password is held in clear in memory and written sealed with a per-user
// key (see SealUnitPassword). A stored password that cannot be unsealed (key file missing or
// another user's) is never silently emptied: its sealed bytes are kept and written back as they
// were until the user enters the password again.

#include <cstdint>
#include <string>
#include <vector>

// Archive encoding: an int is 32 bits little-endian; a text is a length prefix (one byte below
// 255, else 0xFF and 16 bits below 0xFFFE, else 0xFF 0xFFFF and 32 bits) and its bytes.
class CArchiveWriter {
public:
    void WriteInt(int32_t v);
    void WriteString(const std::string& s);
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

class CArchiveReader {
public:
    CArchiveReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // False (and nothing read) when the data ends early.
    bool ReadInt(int32_t* v);
    bool ReadString(std::string* s);

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

class CMyDataConnection {
public:
    static constexpr int kLayoutVersion = 2;

    CMyDataConnection() { Reset(); }
    // Copies every field but the layout version; name and address without outer white space.
    CMyDataConnection(const CMyDataConnection& other);
    CMyDataConnection& operator=(const CMyDataConnection& other);

    // The defaults of every field but the layout version.
    void Reset();
    // False (and `error` says why) when the password cannot be sealed: nothing usable was
    // written and the record must not be stored.
    bool Serialize(CArchiveWriter& ar, std::string* error = nullptr) const;
    // Reads the fields of the layout version; those the layout lacks keep their values. False
    // when the data ends early (fields read so far are set).
    bool Deserialize(CArchiveReader& ar);

    int m_nVersion = 0;
    int m_bTCPIP = 0;
    int m_bPassive = 1;
    int m_bOffLineLog = 1;
    int m_bStartup = 0;
    int m_bAnonymous = 0;
    std::string m_strName;
    std::string m_strAddress;
    std::string m_strDescription;
    std::string m_strLocalPath;
    std::string m_strLogin;
    std::string m_strPassword;
    // 0 "Auto", 1..16 that many, 17 = 24 channels, 18 = 32 channels.
    int m_nChannels = 0;
    // 0 FTP, 1 FTPS implicit, 2 FTPS control, 3 FTPS control and data.
    int m_nFtpSecurity = 0;

    // The password the user entered; drops sealed bytes kept from loading.
    void SetPassword(const std::string& password);
    // Loading found a sealed password that could not be unsealed; why.
    bool IsPasswordUnreadable() const { return !m_strKeptSealedPassword.empty(); }
    const std::string& PasswordProblem() const { return m_strPasswordProblem; }

private:
    std::string m_strKeptSealedPassword;  // written back while m_strPassword is empty
    std::string m_strPasswordProblem;
};

// The stored form of a unit password: "" for "", else the marker "$tvsb1$" and the base64 of a
// random nonce and the secretbox of the password under this user's key. The key file is made
// when a password is first sealed.
bool SealUnitPassword(const std::string& plain, std::string* sealed, std::string* error = nullptr);
// The password of a stored value: a sealed one opened with this user's key, any other value is
// an older plain password taken as it is. False (and `error` says why) when a sealed value cannot
// be opened: the key file is missing or unreadable (it is never made here), or the value was
// sealed under another key or is damaged.
bool UnsealUnitPassword(const std::string& stored, std::string* plain,
                        std::string* error = nullptr);
bool IsProtectedUnitPassword(const std::string& stored);
// The key file (32 random bytes, mode 0600). Default <config>/unit-password.key; tests point it
// elsewhere. "" restores the default.
void SetUnitPasswordKeyFile(const std::string& path);
std::string UnitPasswordKeyFile();
