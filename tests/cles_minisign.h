#pragma once
// Minisign keys for tests, made at test time with Debian's minisign (no password), and
// signatures of files in the configuration's form: the Base64 text of the whole file.
// No secret key lives in the repository.
#include <filesystem>
#include <string>
#include <string_view>

namespace pelmorane::test {

// Standard Base64 with padding.
std::string en_base64(std::string_view octets);

class CleMinisign {
 public:
  // A fresh key pair in `dossier` (created if needed), named `nom`.
  CleMinisign(const std::filesystem::path& dossier, const std::string& nom = "cle");

  // The public-key file's text, and its Base64 as the configuration holds it.
  std::string fichier_public() const;
  std::string en_base64() const { return test::en_base64(fichier_public()); }
  const std::filesystem::path& chemin_public() const { return public_; }

  // The signature file's text for `fichier`: prehashed (minisign's default) or legacy.
  std::string signer(const std::filesystem::path& fichier, bool historique = false,
                     const std::string& commentaire_de_confiance = "") const;
  std::string signer_en_base64(const std::filesystem::path& fichier, bool historique = false) const {
    return test::en_base64(signer(fichier, historique));
  }

 private:
  std::filesystem::path dossier_;
  std::filesystem::path public_;
  std::filesystem::path secret_;
};

}  // namespace pelmorane::test
