#include "support/test_tls.hpp"

#include <botan/auto_rng.h>
#include <botan/ber_dec.h>
#include <botan/bigint.h>
#include <botan/ec_group.h>
#include <botan/ecdsa.h>
#include <botan/pkcs8.h>
#include <botan/x509self.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace orlune::test {

namespace fs = std::filesystem;

namespace {

// Whether both halves of a DER ECDSA signature take the curve's full 32 bytes.
bool full_width_signature(const std::vector<uint8_t>& signature) {
  Botan::BigInt r, s;
  Botan::BER_Decoder(signature).start_cons(Botan::ASN1_Tag::SEQUENCE).decode(r).decode(s).end_cons();
  return r.bytes() == 32 && s.bytes() == 32;
}

}  // namespace

TestCertificate make_test_certificate() {
  Botan::AutoSeeded_RNG rng;
  Botan::X509_Cert_Options options("127.0.0.1/KR/ORLUNE tests", 24 * 60 * 60);
  options.ip = "127.0.0.1";
  // Valid a little before now, so a clock step does not make it "not yet valid".
  options.start = Botan::X509_Time(std::chrono::system_clock::now() - std::chrono::hours(1));
  // A plain end-entity certificate that is its own trust anchor (curl --cacert style).
  options.add_constraints(Botan::DIGITAL_SIGNATURE);
  options.add_ex_constraint("PKIX.ServerAuth");
  // Wine's crypt32 joins the signature's r and s without padding them to the curve's size, so a
  // certificate whose r or s starts with a zero byte (about 1 in 128) never verifies there.
  for (;;) {
    Botan::ECDSA_PrivateKey key(rng, Botan::EC_Group("secp256r1"));
    Botan::X509_Certificate cert = Botan::X509::create_self_signed_cert(options, key, "SHA-256", rng);
    if (full_width_signature(cert.signature())) {
      return TestCertificate{cert.PEM_encode(), Botan::PKCS8::PEM_encode(key)};
    }
  }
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
