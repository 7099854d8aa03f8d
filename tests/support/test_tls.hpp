// Certificates for the fake HTTPS servers, made at test time.
#pragma once
#include <filesystem>
#include <string>

namespace orlune::test {

// A self-signed certificate for IP:127.0.0.1 (CN 127.0.0.1) and its private key, both PEM.
struct TestCertificate {
  std::string cert_pem;
  std::string key_pem;
};

// The process's test certificate, made once on first use (ECDSA P-256, valid for a day).
const TestCertificate& test_certificate();

// A fresh certificate for the same address with a key of its own: an issuer nobody trusts.
TestCertificate make_test_certificate();

struct CertificateFiles {
  std::filesystem::path cert_file;
  std::filesystem::path key_file;
};

// Writes cert.pem and key.pem (0600) into the folder, creating it.
CertificateFiles write_certificate(const TestCertificate& certificate, const std::filesystem::path& dir);

}  // namespace orlune::test
