// HTTPS with a certificate and key, and the options read from a settings file.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/machine.h"
#include "tests/server/server_process.h"

namespace {

using server_test::ServerProcess;

// A key (P-256, or RSA) and a certificate for 127.0.0.1 that signs itself,
// as PEM files.
void makeCertificate(const std::filesystem::path& cert, const std::filesystem::path& key,
                     bool rsa = false) {
  EVP_PKEY* pair = rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
  ASSERT_NE(pair, nullptr);
  X509* x509 = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
  X509_gmtime_adj(X509_getm_notBefore(x509), 0);
  X509_gmtime_adj(X509_getm_notAfter(x509), 3600);
  X509_set_pubkey(x509, pair);
  X509_NAME* name = X509_get_subject_name(x509);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(x509, name);
  ASSERT_GT(X509_sign(x509, pair, EVP_sha256()), 0);
  FILE* out = std::fopen(cert.c_str(), "w");
  PEM_write_X509(out, x509);
  std::fclose(out);
  out = std::fopen(key.c_str(), "w");
  PEM_write_PrivateKey(out, pair, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(out);
  X509_free(x509);
  EVP_PKEY_free(pair);
}

TEST(Transport, withACertificateItSpeaksHttpsOnTheNetworkAndItsCookiesAreSecure) {
  testing_machine::TempFolder folder;
  const auto cert = folder.path() / "cert.pem";
  const auto key = folder.path() / "key.pem";
  makeCertificate(cert, key);
  ServerProcess server({"--data", (folder.path() / "class").string(), "--listen", "0.0.0.0:0",
                        "--cert", cert.string(), "--key", key.string()});
  ASSERT_TRUE(server.listening()) << server.said();
  EXPECT_NE(server.said().find("listening on https://"), std::string::npos) << server.said();
  EXPECT_EQ(server.said().find("WARNING"), std::string::npos) << server.said();

  httplib::SSLClient client("127.0.0.1", server.port());
  client.enable_server_certificate_verification(false);
  const auto signedIn = client.Post("/api/pupil", {{"X-Fractions", "1"}},
                                    httplib::Params{{"key", "1001"}, {"name", "ANN"}});
  ASSERT_TRUE(signedIn);
  EXPECT_EQ(signedIn->status, 200);
  EXPECT_NE(signedIn->get_header_value("Set-Cookie").find("; Secure"), std::string::npos);

  EXPECT_EQ(signedIn->get_header_value("Strict-Transport-Security"), "max-age=31536000");

  // Plain HTTP on that port is sent to HTTPS, and told nothing else.
  httplib::Client plain("127.0.0.1", server.port());
  plain.set_read_timeout(5);
  const auto redirected = plain.Get("/teacher.html");
  ASSERT_TRUE(redirected);
  EXPECT_EQ(redirected->status, 301);
  EXPECT_EQ(redirected->get_header_value("Location"),
            "https://127.0.0.1:" + std::to_string(server.port()) + "/teacher.html");
}

// Whether a TLS handshake with only `ciphers` offered, at TLS 1.2 or only
// `version`, goes through.
bool handshakes(int port, const char* ciphers, int version = TLS1_2_VERSION) {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(context, version);
  SSL_CTX_set_max_proto_version(context, version);
  if (ciphers != nullptr) SSL_CTX_set_cipher_list(context, ciphers);
  BIO* connection = BIO_new_ssl_connect(context);
  BIO_set_conn_hostname(connection, ("127.0.0.1:" + std::to_string(port)).c_str());
  const bool done = BIO_do_handshake(connection) == 1;
  BIO_free_all(connection);
  SSL_CTX_free(context);
  return done;
}

// With an RSA key, where a key exchange by RSA alone could be offered: only
// the ones that keep past sessions secret are, and only TLS 1.2 and up.
TEST(Transport, tlsOffersForwardSecretCiphersAndNoVersionBefore12) {
  testing_machine::TempFolder folder;
  const auto cert = folder.path() / "cert.pem";
  const auto key = folder.path() / "key.pem";
  makeCertificate(cert, key, true);
  ServerProcess server({"--data", (folder.path() / "class").string(), "--listen", "127.0.0.1:0",
                        "--cert", cert.string(), "--key", key.string()});
  ASSERT_TRUE(server.listening()) << server.said();
  EXPECT_TRUE(handshakes(server.port(), "ECDHE-RSA-AES128-GCM-SHA256"));
  EXPECT_FALSE(handshakes(server.port(), "AES128-GCM-SHA256:AES256-SHA:AES128-SHA"));
  EXPECT_FALSE(handshakes(server.port(), "ECDHE-RSA-AES128-SHA"));
  EXPECT_FALSE(handshakes(server.port(), "DEFAULT:@SECLEVEL=0", TLS1_1_VERSION));
  EXPECT_FALSE(handshakes(server.port(), "DEFAULT:@SECLEVEL=0", TLS1_VERSION));
}

TEST(Transport, aSettingsFileGivesTheOptionsWhereItStands) {
  testing_machine::TempFolder folder;
  const auto settings = folder.path() / "server";
  std::ofstream(settings) << "# the room's server\n"
                          << "listen = 127.0.0.1:0\n"
                          << "data = " << (folder.path() / "class").string() << "\n"
                          << "trusted-proxy = 127.0.0.9\n";
  ServerProcess fromFile({"--settings", settings.string(), "--trusted-proxy", "::ffff:10.1.2.3"});
  ASSERT_TRUE(fromFile.listening()) << fromFile.said();
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "class"));
  for (const char* front : {"127.0.0.9", "10.1.2.3"})
    EXPECT_NE(fromFile.said().find(std::string("X-Forwarded-For from ") + front + " alone"),
              std::string::npos)
        << fromFile.said();

  // A front is named by its address: a name would be looked up anew, and
  // could be made to name anyone.
  ServerProcess named({"--settings", settings.string(), "--trusted-proxy", "front.example"});
  EXPECT_EQ(named.exitCode(), 2);
  EXPECT_NE(named.said().find("--trusted-proxy takes the front's address"), std::string::npos)
      << named.said();

  // A network address after the file wins, and is refused without HTTPS.
  ServerProcess overridden({"--settings", settings.string(), "--listen", "0.0.0.0:0"});
  EXPECT_FALSE(overridden.listening());
  EXPECT_EQ(overridden.exitCode(), 2);

  std::ofstream(settings, std::ios::app) << "colour = red\n";
  ServerProcess wrong({"--settings", settings.string()});
  EXPECT_FALSE(wrong.listening());
  EXPECT_NE(wrong.said().find("line 5: no setting is called colour"), std::string::npos)
      << wrong.said();
}

// The README's own command, in the folder that holds the certificate; and a
// settings file elsewhere whose paths are its own folder's. What is tested
// is the folder the command starts in, so the server alone is started in
// another folder than the test's (by env, before it is the server).
TEST(Transport, relativePathsAreTheCommandsFolderOrTheSettingsFilesFolder) {
  testing_machine::TempFolder folder;
  const auto room = folder.path() / "room";
  const auto etc = folder.path() / "etc";
  std::filesystem::create_directories(room);
  std::filesystem::create_directories(etc);
  makeCertificate(room / "lessons.pem", room / "lessons.key");
  const auto inRoom = [&room](const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {"/usr/bin/env", "--chdir=" + room.string(), "--",
                                      FRACTIONS_LAUNCHER_PATH, "serve"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return ServerProcess::Command{words};
  };
  ServerProcess given(
      inRoom({"--data", "class7", "--listen", "127.0.0.1:0", "--cert", "lessons.pem", "--key",
              "lessons.key", "--password-file", "password"}));
  ASSERT_TRUE(given.listening()) << given.said();
  EXPECT_NE(given.said().find("listening on https://"), std::string::npos) << given.said();
  EXPECT_TRUE(std::filesystem::is_directory(room / "class7"));

  std::ofstream(etc / "server") << "listen = 127.0.0.1:0\n"
                                << "data = class8\n"
                                << "cert = ../room/lessons.pem\n"
                                << "key = ../room/lessons.key\n";
  ServerProcess fromFile(
      inRoom({"--settings", (etc / "server").string(), "--password-file", "password"}));
  ASSERT_TRUE(fromFile.listening()) << fromFile.said();
  EXPECT_NE(fromFile.said().find("listening on https://"), std::string::npos) << fromFile.said();
  EXPECT_TRUE(std::filesystem::is_directory(etc / "class8"));
  EXPECT_FALSE(std::filesystem::exists(room / "class8"));
}

// One store, whichever was said last: a settings file's database stands over
// the --data before it, and a --data after it over the database. A
// database nowhere to be reached never makes the class folder said before.
TEST(Transport, theLastOfDataSchoolAndDatabaseIsTheStore) {
  testing_machine::TempFolder folder;
  const auto settings = folder.path() / "server";
  std::ofstream(settings) << "listen = 127.0.0.1:0\n"
                          << "database = postgresql://nobody@127.0.0.1:1/none\n";
  const std::string before = (folder.path() / "before").string();
  ServerProcess database({"--data", before, "--settings", settings.string()});
  EXPECT_FALSE(database.listening());
  EXPECT_EQ(database.exitCode(), 1) << database.said();
  EXPECT_FALSE(std::filesystem::exists(before));

  const std::string after = (folder.path() / "after").string();
  ServerProcess data({"--settings", settings.string(), "--data", after});
  ASSERT_TRUE(data.listening()) << data.said();
  EXPECT_NE(data.said().find("the class folder " + after), std::string::npos) << data.said();

  std::ofstream(settings, std::ios::app) << "database = /srv/school\n";
  ServerProcess wrong({"--settings", settings.string()});
  EXPECT_FALSE(wrong.listening());
  EXPECT_EQ(wrong.exitCode(), 2);
  EXPECT_NE(wrong.said().find("--database takes a postgresql:// URL"), std::string::npos)
      << wrong.said();
}

}  // namespace
