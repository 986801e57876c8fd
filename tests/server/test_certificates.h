// A school's own CA and the certificates a test's class server speaks
// HTTPS with, made afresh for each test.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace server_test {

namespace certificates {

inline void writePem(const std::filesystem::path& path, X509* cert) {
  FILE* out = std::fopen(path.c_str(), "w");
  PEM_write_X509(out, cert);
  std::fclose(out);
}
inline void writePem(const std::filesystem::path& path, EVP_PKEY* key) {
  FILE* out = std::fopen(path.c_str(), "w");
  PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(out);
}

inline void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

inline X509* newCertificate(EVP_PKEY* key, const char* name, long serial) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  return cert;
}

}  // namespace certificates

// A school's own CA (ca.pem), and the server's key and certificate for
// 127.0.0.1 that it signed (server.pem, server.key); and a certificate for
// the same address that signs itself (stranger.pem, stranger.key), which no
// lab trusts.
inline void makeCertificates(const std::filesystem::path& folder) {
  using namespace certificates;
  EVP_PKEY* caKey = EVP_EC_gen("P-256");
  X509* ca = newCertificate(caKey, "Test school CA", 1);
  X509_set_issuer_name(ca, X509_get_subject_name(ca));
  addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  X509_sign(ca, caKey, EVP_sha256());
  writePem(folder / "ca.pem", ca);

  for (const char* which : {"server", "stranger"}) {
    const bool signedByCa = std::string(which) == "server";
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = newCertificate(key, "127.0.0.1", signedByCa ? 2 : 3);
    X509_set_issuer_name(cert,
                         signedByCa ? X509_get_subject_name(ca) : X509_get_subject_name(cert));
    addExtension(cert, signedByCa ? ca : cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    X509_sign(cert, signedByCa ? caKey : key, EVP_sha256());
    writePem(folder / (std::string(which) + ".pem"), cert);
    writePem(folder / (std::string(which) + ".key"), key);
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  X509_free(ca);
  EVP_PKEY_free(caKey);
}

}  // namespace server_test
