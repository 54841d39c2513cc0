#include <openssl/evp.h>

#include "lazylib/forward.h"

namespace {
void* cryptoLib() {
  static const char* const names[] = {"libcrypto.so.3", "libcrypto.so", "libcrypto.3.dylib",
                                      "libcrypto.dylib", nullptr};
  static void* lib = nolk::lazylib::Open(names);
  return lib;
}
}  // namespace

// Only the SHA-256 of the checksum lists: a context that can't be made
// (no libcrypto) fails the hash.
NOLK_FORWARD(cryptoLib, EVP_MD_CTX*, EVP_MD_CTX_new, (void), (), nullptr)
NOLK_FORWARD(cryptoLib, void, EVP_MD_CTX_free, (EVP_MD_CTX * c), (c), void())
NOLK_FORWARD(cryptoLib, const EVP_MD*, EVP_sha256, (void), (), nullptr)
NOLK_FORWARD(cryptoLib, int, EVP_DigestInit_ex, (EVP_MD_CTX * c, const EVP_MD* t, ENGINE* e),
             (c, t, e), 0)
NOLK_FORWARD(cryptoLib, int, EVP_DigestUpdate, (EVP_MD_CTX * c, const void* d, size_t n), (c, d, n),
             0)
NOLK_FORWARD(cryptoLib, int, EVP_DigestFinal_ex,
             (EVP_MD_CTX * c, unsigned char* md, unsigned int* n), (c, md, n), 0)
