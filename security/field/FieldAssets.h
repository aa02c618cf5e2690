#pragma once
// The keyboards' embedded assets as Base64 texts, made at build time by
// security/field/assets/maker (samples computed, pictures drawn) and decoded with OCBase64 at every use.
namespace fieldassets {

// The key click: a Core Audio Format file of linear PCM, 44,100 Hz, 2 channels, 16-bit little-endian,
// 4,416 bytes of audio (about 25 ms).
const char* clickSound();
// The brand picture shown on the keyboards: a PNG of 1297 x 257 pixels.
const char* logo();

} // namespace fieldassets
