#pragma once
// Fixtures shared by the tests: throw-away folders, free loopback ports.
#include <cstdint>
#include <filesystem>
#include <string>

namespace pelmorane::test {

// A fresh folder under the system's temporary folder, removed with its content at the end.
class DossierTemporaire {
 public:
  DossierTemporaire();
  ~DossierTemporaire();
  DossierTemporaire(const DossierTemporaire&) = delete;
  DossierTemporaire& operator=(const DossierTemporaire&) = delete;
  const std::filesystem::path& chemin() const { return chemin_; }
  std::filesystem::path operator/(const std::filesystem::path& suite) const { return chemin_ / suite; }

 private:
  std::filesystem::path chemin_;
};

// A TCP port of 127.0.0.1 that nothing listened on a moment ago.
std::uint16_t port_libre();

// Writes a whole file, creating its folders.
void ecrire_le_fichier(const std::filesystem::path& chemin, const std::string& contenu);
std::string lire_le_fichier(const std::filesystem::path& chemin);

}  // namespace pelmorane::test
