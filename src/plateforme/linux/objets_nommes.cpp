#include "plateforme/objets_nommes.h"

namespace pelmorane::plateforme {

struct MutexNomme::Etat {
  std::string nom;
};
struct EvenementNomme::Etat {
  std::string nom;
};

Resultat<std::filesystem::path> dossier_des_objets_nommes() { return echec("objets nommés : pas encore disponibles"); }

Resultat<MutexNomme::Creation> MutexNomme::creer(std::string_view) { return echec("objets nommés : pas encore disponibles"); }
Presence MutexNomme::sonder(std::string_view) { return Presence::Absente; }
MutexNomme::MutexNomme(std::unique_ptr<Etat> etat) : etat_(std::move(etat)) {}
MutexNomme::MutexNomme(MutexNomme&&) noexcept = default;
MutexNomme& MutexNomme::operator=(MutexNomme&&) noexcept = default;
MutexNomme::~MutexNomme() = default;
const std::string& MutexNomme::nom() const { return etat_->nom; }

Resultat<EvenementNomme::Creation> EvenementNomme::creer(std::string_view) {
  return echec("objets nommés : pas encore disponibles");
}
bool EvenementNomme::signaler(std::string_view) { return false; }
Attente EvenementNomme::attendre(std::chrono::milliseconds) const { return Attente::Echec; }
bool EvenementNomme::est_signale() const { return false; }
EvenementNomme::EvenementNomme(std::unique_ptr<Etat> etat) : etat_(std::move(etat)) {}
EvenementNomme::EvenementNomme(EvenementNomme&&) noexcept = default;
EvenementNomme& EvenementNomme::operator=(EvenementNomme&&) noexcept = default;
EvenementNomme::~EvenementNomme() = default;
const std::string& EvenementNomme::nom() const { return etat_->nom; }

}  // namespace pelmorane::plateforme
