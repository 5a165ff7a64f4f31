#pragma once
// The traditional PKWARE encryption of zip members: the 12-byte header check against the
// password, with retries through a need-password handler, and the decryption of the data.

#include "platform/base/Streams.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TArcZDecoder {
public:
    // CheckValue is the member's CRC-32, or its DOS time shifted into the two high bytes for
    // members written with a data descriptor, whose CRC was not known when the header was made.
    TArcZDecoder(const std::string& Password, bool CheckOneByte, uint32_t CheckValue,
                 std::unique_ptr<TStream>* StreamRef);
    virtual ~TArcZDecoder() = default;

    std::function<void(std::string& Password)> OnNeedPassword;
    std::string Password;
    uint8_t Retries = 3;

    // Checks the header at the stream's position, trying up to Retries passwords; leaves the
    // stream behind the header. EArcZipInvalidPassword when no attempt passes.
    bool CheckHeader();
    void DecryptBuffer(uint8_t* Buffer, size_t Count);

    void InitKeys();
    void UpdateKeys(uint8_t Byte);
    uint8_t DecryptByte() const;

    // Asks for another password; without a handler the member cannot be decrypted.
    virtual void NeedPassword(std::string& NewPassword);

private:
    uint32_t keys_[3] = {0, 0, 0};
    uint8_t header_[12] = {};
    uint32_t checkValue_;
    bool checkOneByte_;
    std::unique_ptr<TStream>* streamRef_;
};
