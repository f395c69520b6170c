#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace tallybrook::testing {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

// A freshly generated P-256 key and a self-signed certificate for it, valid for a day, naming
// 127.0.0.1 and localhost. No CA trusts it, which is the point.
struct TestCert {
  std::unique_ptr<X509, X509Free> cert;
  std::unique_ptr<EVP_PKEY, KeyFree> key;
  std::string certPEM;
  std::string keyPEM;
};

// Aborts the test program if OpenSSL fails, since no TLS test can run then.
TestCert MakeSelfSignedCert();

}  // namespace tallybrook::testing
