#include "plateforme/processus.h"

#include <unistd.h>

namespace pelmorane::plateforme {

struct ProcessusEnfant::Partage {
  pid_t pid = -1;
};
struct Lanceur::Etat {};

Tuyau& Tuyau::operator=(Tuyau&& autre) noexcept {
  if (this != &autre) {
    fermer();
    descripteur_ = std::exchange(autre.descripteur_, -1);
  }
  return *this;
}
Tuyau::~Tuyau() { fermer(); }
void Tuyau::fermer() {
  if (descripteur_ >= 0) ::close(descripteur_);
  descripteur_ = -1;
}
Resultat<std::size_t> Tuyau::lire(std::span<char>) { return echec("pas encore disponible"); }

std::string FinDuProcessus::texte() const { return ""; }

ProcessusEnfant::ProcessusEnfant(std::shared_ptr<Partage> partage) : partage_(std::move(partage)) {}
ProcessusEnfant::~ProcessusEnfant() = default;
pid_t ProcessusEnfant::pid() const { return partage_->pid; }
Resultat<std::optional<FinDuProcessus>> ProcessusEnfant::essayer_de_lire_la_sortie() const {
  return echec("pas encore disponible");
}
Statut ProcessusEnfant::tuer() { return echec("pas encore disponible"); }
Job ProcessusEnfant::job() const { return Job(partage_); }

Job::Job(std::shared_ptr<ProcessusEnfant::Partage> partage) : partage_(std::move(partage)) {}
Job::~Job() = default;
void Job::fermer() {}
bool Job::est_ferme() const { return true; }
pid_t Job::pid_du_chef() const { return partage_->pid; }

Lanceur::Lanceur() : etat_(std::make_unique<Etat>()) {}
Lanceur::~Lanceur() = default;
Resultat<std::shared_ptr<Lanceur>> Lanceur::creer() { return std::shared_ptr<Lanceur>(new Lanceur()); }
Resultat<Lancement> Lanceur::lancer(const CommandeDeLancement&) { return echec("lancement pas encore disponible"); }

}  // namespace pelmorane::plateforme
