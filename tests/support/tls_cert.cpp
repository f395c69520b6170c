/*
 * Creates a throw-away P-256 key and a certificate signed with that same key, and returns them as
 * OpenSSL objects and as PEM text. Any OpenSSL failure prints the failed step and aborts.
 */
#include "support/tls_cert.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>

namespace tallybrook::testing {
namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "test certificate: %s failed\n", what);
  std::abort();
}

// The PEM writer fills a memory BIO. The bytes are copied out before BIO_free because data points
// into the BIO's own buffer.
std::string pem(int (*write)(BIO*, void*), void* obj) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr || write(bio, obj) != 1) fail("PEM encoding");
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(len));
  BIO_free(bio);
  return out;
}

}  // namespace

TestCert MakeSelfSignedCert() {
  TestCert t;
  t.key.reset(EVP_EC_gen("P-256"));
  if (!t.key) fail("key generation");

  t.cert.reset(X509_new());
  X509* x = t.cert.get();
  if (x == nullptr) fail("X509_new");
  // The value 2 means X.509 version 3, which the subjectAltName extension needs.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  // notBefore is set a minute in the past, so a check made right away passes despite small clock
  // differences.
  X509_gmtime_adj(X509_getm_notBefore(x), -60);
  X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
  X509_set_pubkey(x, t.key.get());
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // The issuer is the subject, which makes the certificate self-issued.
  X509_set_issuer_name(x, name);

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  X509_EXTENSION* san =
      X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  if (san == nullptr || X509_add_ext(x, san, -1) != 1) fail("subjectAltName");
  // X509_add_ext stores its own copy, so this one is freed.
  X509_EXTENSION_free(san);

  if (X509_sign(x, t.key.get(), EVP_sha256()) == 0) fail("signing");

  t.certPEM = pem([](BIO* b, void* o) { return PEM_write_bio_X509(b, static_cast<X509*>(o)); }, x);
  t.keyPEM = pem(
      [](BIO* b, void* o) {
        // No cipher is given, so the key PEM is unencrypted.
        return PEM_write_bio_PrivateKey(b, static_cast<EVP_PKEY*>(o), nullptr, nullptr, 0, nullptr,
                                        nullptr);
      },
      t.key.get());
  return t;
}

}  // namespace tallybrook::testing
