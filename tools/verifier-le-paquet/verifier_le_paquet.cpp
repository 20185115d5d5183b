// verifier-le-paquet PAQUET SIGNATURE_B64 CLE_B64 [VERSION]
//
// Checks an update package the way the shell checks a kept package before installing it
// (the shell's own `verifier_la_signature`, without taking anything out of a running
// shell's state nor deleting the file): SIGNATURE_B64 and CLE_B64 are the Base64 texts of
// the whole minisign signature and public-key files, as the update check's answer and the
// configuration hold them. With VERSION, the version the package is offered as: a signature
// whose trusted comment names another version is refused, as the shell refuses it. Prints
// "valide" and exits 0, or prints why and exits 1 (2 for a wrong command line).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "maj_en_fond/verification_du_paquet.h"

namespace {

// The file mapped read-only: a tool that only reads needs no private copy of a large
// package (the shell, which installs what it checked, reads one).
class FichierProjete {
 public:
  explicit FichierProjete(const char* chemin) {
    descripteur_ = ::open(chemin, O_RDONLY | O_CLOEXEC);
    if (descripteur_ < 0) {
      erreur_ = errno;
      return;
    }
    struct stat etat {};
    if (::fstat(descripteur_, &etat) != 0) {
      erreur_ = errno;
      return;
    }
    taille_ = static_cast<std::size_t>(etat.st_size);
    if (taille_ == 0) return;
    void* adresse = ::mmap(nullptr, taille_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, descripteur_, 0);
    if (adresse == MAP_FAILED) {
      erreur_ = errno;
      return;
    }
    adresse_ = static_cast<const std::uint8_t*>(adresse);
    ::madvise(adresse, taille_, MADV_SEQUENTIAL);
  }
  ~FichierProjete() {
    if (adresse_ != nullptr) ::munmap(const_cast<std::uint8_t*>(adresse_), taille_);
    if (descripteur_ >= 0) ::close(descripteur_);
  }
  FichierProjete(const FichierProjete&) = delete;
  FichierProjete& operator=(const FichierProjete&) = delete;

  int erreur() const { return erreur_; }
  std::span<const std::uint8_t> octets() const { return {adresse_, adresse_ == nullptr ? 0 : taille_}; }

 private:
  int descripteur_ = -1;
  int erreur_ = 0;
  std::size_t taille_ = 0;
  const std::uint8_t* adresse_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage : verifier-le-paquet PAQUET SIGNATURE_B64 CLE_B64 [VERSION]\n");
    return 2;
  }
  const FichierProjete paquet(argv[1]);
  if (paquet.erreur() != 0) {
    std::fprintf(stderr, "fichier illisible (%s)\n", std::strerror(paquet.erreur()));
    return 1;
  }
  pelmorane::Statut verifie;
  if (argc == 5) {
    verifie = pelmorane::maj_en_fond::diagnostiquer_la_signature(paquet.octets(), argv[2], argv[3], argv[4]);
  } else if (auto signature = pelmorane::minisign::verifier_en_base64(paquet.octets(), argv[2], argv[3]); !signature) {
    verifie = pelmorane::echec(signature.error());
  }
  if (!verifie) {
    std::fprintf(stderr, "refusé : %s\n", verifie.error().c_str());
    return 1;
  }
  std::printf("valide\n");
  return 0;
}
