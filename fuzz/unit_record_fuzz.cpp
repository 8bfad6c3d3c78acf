// A stored unit connection record (the settings store's binary value), read, written again and
// read back: every field must survive the round trip, the password included.
#include "fuzz/fuzz_input.h"
#include "unitlink/my_data_connection.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetUnitPasswordKeyFile(talvo::fuzz::ScratchDir() + "/unit-password.key");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte is the layout version, which the caller reads apart from the record.
    talvo::fuzz::Input input{data, size};
    CMyDataConnection record;
    record.m_nVersion = input.TakeByte() % 3;
    CArchiveReader in(input.data, input.size);
    if (!record.Deserialize(in)) return 0;
    CArchiveWriter out;
    std::string error;
    if (!record.Serialize(out, &error)) {
        TALVO_FUZZ_CHECK(!error.empty());
        return 0;
    }
    CMyDataConnection again;
    again.m_nVersion = record.m_nVersion;
    CArchiveReader back(out.Bytes().data(), out.Bytes().size());
    TALVO_FUZZ_CHECK(again.Deserialize(back));
    TALVO_FUZZ_CHECK(again.m_strName == record.m_strName);
    TALVO_FUZZ_CHECK(again.m_strAddress == record.m_strAddress);
    TALVO_FUZZ_CHECK(again.m_strDescription == record.m_strDescription);
    TALVO_FUZZ_CHECK(again.m_strLocalPath == record.m_strLocalPath);
    TALVO_FUZZ_CHECK(again.m_strLogin == record.m_strLogin);
    TALVO_FUZZ_CHECK(again.m_strPassword == record.m_strPassword);
    TALVO_FUZZ_CHECK(again.IsPasswordUnreadable() == record.IsPasswordUnreadable());
    TALVO_FUZZ_CHECK(again.m_nChannels == record.m_nChannels);
    TALVO_FUZZ_CHECK(again.m_nFtpSecurity == record.m_nFtpSecurity);
    TALVO_FUZZ_CHECK(again.m_bTCPIP == record.m_bTCPIP && again.m_bStartup == record.m_bStartup);
    return 0;
}
