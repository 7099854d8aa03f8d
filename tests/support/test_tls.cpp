#include "support/test_tls.hpp"

#include <botan/auto_rng.h>
#include <botan/ec_group.h>
#include <botan/ecdsa.h>
#include <botan/pkcs8.h>
#include <botan/x509self.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

namespace orlune::test {

namespace fs = std::filesystem;

TestCertificate make_test_certificate() {
  Botan::AutoSeeded_RNG rng;
  Botan::ECDSA_PrivateKey key(rng, Botan::EC_Group("secp256r1"));
  Botan::X509_Cert_Options options("127.0.0.1/KR/ORLUNE tests", 24 * 60 * 60);
  options.ip = "127.0.0.1";
  // Valid a little before now, so a clock step does not make it "not yet valid".
  options.start = Botan::X509_Time(std::chrono::system_clock::now() - std::chrono::hours(1));
  // A plain end-entity certificate that is its own trust anchor (curl --cacert style).
  options.add_constraints(Botan::DIGITAL_SIGNATURE);
  options.add_ex_constraint("PKIX.ServerAuth");
  Botan::X509_Certificate cert = Botan::X509::create_self_signed_cert(options, key, "SHA-256", rng);
  return TestCertificate{cert.PEM_encode(), Botan::PKCS8::PEM_encode(key)};
}

const TestCertificate& test_certificate() {
  static const TestCertificate certificate = make_test_certificate();
  return certificate;
}

CertificateFiles write_certificate(const TestCertificate& certificate, const fs::path& dir) {
  fs::create_directories(dir);
  CertificateFiles files{dir / "cert.pem", dir / "key.pem"};
  auto write = [](const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  };
  write(files.cert_file, certificate.cert_pem);
  write(files.key_file, certificate.key_pem);
  return files;
}

}  // namespace orlune::test
