#pragma once
// Error entries of the SM2 modules on OpenSSL's error queue. Each module has its own library code,
// taken from OpenSSL's dynamic range on first use (the fixed codes of the original library are
// OpenSSL 3's own CT, ASYNC and KDF libraries). Common reasons are OpenSSL's ERR_R_* values.
extern "C" {

int ZEV_ERR_LIB_SM2DSA(void);
int ZEV_ERR_LIB_SM2DH(void);
int ZEV_ERR_LIB_SM2ED(void);

// Module reasons.
#define SM2_R_BAD_SIGNATURE 100
#define SM2_R_POINT_AT_INFINITY 101
#define SM2_R_FIELD_SIZE_MISMATCH 102
#define SM2_R_RANDOM_NUMBER_FAILED 103
#define SM2_R_C3_MISMATCH 104
}
