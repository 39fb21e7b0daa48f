/*
 * Drives the platform decoder and encoder over complete std::string and std::u16string values.
 */
#include "support/utf8_strings.h"

#include "platform/utf8.h"

std::u16string DecodeString(const std::string& bytes) {
    // One unit per byte is room enough; the returned count trims the rest.
    std::u16string units(bytes.size(), u'\0');
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    units.resize(DecodeUtf8(p, p + bytes.size(), units.data()));
    return units;
}

std::string EncodeString(const std::u16string& units, bool rawByteEscapes) {
    Utf8Encoder encoder;
    encoder.rawByteEscapes = rawByteEscapes;
    std::string bytes;
    char buffer[8];
    for (const char16_t unit : units) {
        bytes.append(buffer, static_cast<std::size_t>(encoder.Encode(unit, buffer)));
    }
    // A high surrogate at the very end is written only here.
    bytes.append(buffer, static_cast<std::size_t>(encoder.Finish(buffer)));
    return bytes;
}
