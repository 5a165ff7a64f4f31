/*
 * Implements the traditional zip encryption: three keys seeded from the password and advanced by
 * each plaintext byte, with each keystream byte drawn from the third key. CheckHeader decrypts the
 * 12-byte header and, when it passes, leaves the keys set for DecryptBuffer on the data that
 * follows.
 */
#include "installer/ArcZDecoder.h"

#include "installer/ArcExcept.h"
#include "installer/ArcUtils.h"

TArcZDecoder::TArcZDecoder(const std::string& password, bool CheckOneByte, uint32_t CheckValue,
                           std::unique_ptr<TStream>* StreamRef)
    : Password(password), checkValue_(CheckValue), checkOneByte_(CheckOneByte), streamRef_(StreamRef)
{
}

void TArcZDecoder::InitKeys()
{
    keys_[0] = 0x12345678;
    keys_[1] = 0x23456789;
    keys_[2] = 0x34567890;
    for (unsigned char c : Password)
        UpdateKeys(c);
}

void TArcZDecoder::UpdateKeys(uint8_t b)
{
    keys_[0] = ArcCrcTable[(keys_[0] ^ b) & 0xFF] ^ (keys_[0] >> 8);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = ArcCrcTable[(keys_[2] ^ (keys_[1] >> 24)) & 0xFF] ^ (keys_[2] >> 8);
}

uint8_t TArcZDecoder::DecryptByte() const
{
    uint32_t t = (keys_[2] | 2) & 0xFFFF;
    return uint8_t((t * (t ^ 1)) >> 8);
}

void TArcZDecoder::DecryptBuffer(uint8_t* buf, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        buf[i] ^= DecryptByte();
        // The keys advance with the decrypted byte, so bytes must be decrypted in stream order and
        // only once.
        UpdateKeys(buf[i]);
    }
}

void TArcZDecoder::NeedPassword(std::string& NewPassword)
{
    if (!OnNeedPassword)
        throw EArcZipInvalidPassword();
    OnNeedPassword(NewPassword);
}

bool TArcZDecoder::CheckHeader()
{
    TStream& stream = **streamRef_;
    int64_t start = stream.Position();
    for (int attempt = 0; attempt < Retries; ++attempt) {
        // Each attempt starts from freshly seeded keys and the header's start, since a failed
        // attempt has moved both.
        InitKeys();
        stream.SetPosition(start);
        stream.ReadBuffer(header_, 12);
        DecryptBuffer(header_, 12);
        bool passed =
            header_[11] == uint8_t(checkValue_ >> 24) && (checkOneByte_ || header_[10] == uint8_t(checkValue_ >> 16));
        if (passed)
            return true;
        // The handler writes into Password, which the next InitKeys uses. With Retries at 0, the
        // loop is skipped and the exception follows at once.
        NeedPassword(Password);
    }
    throw EArcZipInvalidPassword();
}
