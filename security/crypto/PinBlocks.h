#pragma once
// PIN blocks: the plain 16- and 32-character blocks ("%02d" length, PIN, 'F' fill) and the blocks
// combined with the account number (the 16-character one is ISO 9564-1 format 0).
extern "C" {

// Writes the block into out (at least 17 or 33 zero-filled bytes); 16 or 32, or -1 when an
// argument is missing or the PIN is longer than 12 or 31 characters.
int getPINBlock(const char* pin, char* out);
int getPINBlock32(const char* pin, char* out);

// Writes exactly 16 or 32 upper-case hex characters (no terminator); -1 when an argument is
// missing or the plain block cannot be built.
int getPINBlockWithAccNo(const char* pin, const char* account, char* out);
int getPINBlockWithAccNo32(const char* pin, const char* account, char* out);
}
