#pragma once
// The object identifiers of the SM2/SM3 modules, kept in the modules' own table: their numeric
// ids 920-982 are taken by other objects in OpenSSL 3, which also knows several of the same
// identifiers under its own numbers (SM2 curve, SM3, SM2 with SM3, ...). Ids map both ways to
// OpenSSL's numbers where OpenSSL knows the identifier.
#include <openssl/ec.h>

extern "C" {

#define SM2_OBJ_ISO_CN 920
#define SM2_OBJ_CCSTC 921
#define SM2_OBJ_SM2 922
#define SM2_OBJ_SM2ENCRYPT 925
#define SM2_OBJ_SM2prime256v1 927
#define SM2_OBJ_SM3 928
#define SM2_OBJ_SM2SIGN 941
#define SM2_OBJ_SM2KEYEX 942
#define SM2_OBJ_sm2dsa_with_SM3 943

typedef struct {
    int id;
    const char* sn;
    const char* ln;
    const char* oid; // dotted form; null for names without an identifier
} SM2_OBJECT;

const SM2_OBJECT* SM2_OBJ_id2obj(int id);
// Looks a short name, long name or dotted identifier up; 0 when unknown.
int SM2_OBJ_txt2id(const char* text);
// OpenSSL's number for the same identifier, or NID_undef.
int SM2_OBJ_id2nid(int id);
// The table's id for an OpenSSL number with the same identifier, or 0.
int SM2_OBJ_nid2id(int nid);

// A new group on the SM2 recommended curve (GB/T 32918.5), named with OpenSSL's number for the
// curve identifier 1.2.156.10197.1.301 so that the curve's identifier can be read back from it.
EC_GROUP* SM2_GROUP_new(void);
}
