#pragma once
// The two process-wide public-key slots of the keyboard crypto library (envelope key and platform
// key), emptied with finalize after each request, and the curve builder for hexadecimal
// parameters. Callers keep initialise -> encrypt -> finalize together on one thread.
#include <openssl/ec.h>

extern "C" {

// Copies the key text into its slot (1); an empty text empties the slot (0); a missing text
// leaves the slot as it is (0).
int initializeWithEnvelopPublicKey(const char* text);
int initializeWithPlatformPublicKey(const char* text);

// Zero-fills and empties both slots, platform slot first; 1 when the envelope slot was occupied.
int finalize(void);

// Always 83 (the letter S).
int getDegree(void);

// A prime-field group y^2 = x^3 + ax + b with generator (gx, gy) of order n and cofactor 1, from
// hexadecimal texts; none when a text does not parse, p is not prime or the generator is off the
// curve. The caller owns the group.
EC_GROUP* getUDFCurve(const char* p, const char* a, const char* b, const char* gx, const char* gy, const char* n);
}
