#pragma once
// What the secure field reads of its build settings and of the system below it, with the overrides of
// FieldTesting.h applied: the envelope key, the digest salt, 32-bit random numbers and the buffers of
// SecureText.
#include <cstddef>
#include <cstdint>
#include <string>

namespace fieldsettings {

// The envelope key's modulus: 256 lower-case hex digits (exponent 65537), ZEV_FIELD_ENVELOPE_KEY.
const std::string& envelopeKey();
// The digest salt in UUID form, ZEV_FIELD_DIGEST_SALT.
const std::string& digestSalt();

// One number from the kernel's generator (getrandom, retried when interrupted); false when it fails.
bool randomNumber(uint32_t& number);

void* allocateSecure(size_t size);
// The buffer is already zero-filled.
void releaseSecure(void* data, size_t size);

} // namespace fieldsettings
