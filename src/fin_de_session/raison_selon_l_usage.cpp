/*
 * Callers store or clear the wanted text under the mutex and signal; one thread turns that wish
 * into calls on the system's reason. The thread remembers in a local what is in force and calls
 * the system on changes alone. The destructor raises the stop flag, wakes the thread and joins it
 * while the members it uses still exist.
 */
#include "fin_de_session/raison_selon_l_usage.h"

#include "fin_de_session/regle_de_fin_de_session.h"
#include "plateforme/fils.h"

namespace pelmorane::fin_de_session {

RaisonSelonLUsage::RaisonSelonLUsage(std::unique_ptr<plateforme::RaisonDeBlocage> systeme,
                                     std::function<std::unique_ptr<plateforme::EntreesDeLUtilisateur>()> entrees,
                                     std::chrono::milliseconds periode)
    : systeme_(std::move(systeme)), entrees_(std::move(entrees)), periode_(periode) {
  auto fil = plateforme::lancer_un_fil("raison-de-blocage", [this] { verifier(); });
  if (fil) fil_.emplace(std::move(*fil));
}

RaisonSelonLUsage::~RaisonSelonLUsage() {
  {
    std::lock_guard verrou(mutex_);
    arret_ = true;
  }
  changement_.notify_all();
  if (fil_) (void)fil_->joindre();
}

void RaisonSelonLUsage::poser(const std::string& texte) {
  {
    std::lock_guard verrou(mutex_);
    voulue_ = texte;
  }
  changement_.notify_all();
}

void RaisonSelonLUsage::retirer() {
  {
    std::lock_guard verrou(mutex_);
    voulue_.reset();
  }
  changement_.notify_all();
}

void RaisonSelonLUsage::verifier() {
  const auto entrees = entrees_();
  std::optional<std::string> en_vigueur;
  std::unique_lock verrou(mutex_);
  while (!arret_) {
    // Copied so that reading the inputs and calling the system happen with the mutex free, and
    // poser or retirer need not wait for them.
    const std::optional<std::string> voulue = voulue_;
    verrou.unlock();
    std::optional<std::string> effective;
    if (voulue) {
      const auto derniere = entrees->derniere_entree();
      // The guard's rule for an ordinary end (no flag): photos pending, recent use.
      if (derniere && refuser_la_fin_de_session(1, inactivite_ms(*derniere, entrees->ticks()), 0)) effective = voulue;
    }
    // With a text in force, an idle time reaching 600,000 ms empties effective: one removal, then
    // no further call until the booth is used again.
    if (effective != en_vigueur) {
      if (effective)
        systeme_->poser(*effective);
      else
        systeme_->retirer();
      en_vigueur = effective;
    }
    verrou.lock();
    if (voulue_ != voulue) continue;
    // The timeout is needed because idle time grows without any signal; the predicate also catches
    // a stop raised while the mutex was free.
    changement_.wait_for(verrou, periode_, [&] { return arret_ || voulue_ != voulue; });
  }
  // A removal asked just before the stop is carried out all the same.
  if (!voulue_ && en_vigueur) {
    verrou.unlock();
    systeme_->retirer();
  }
}

}  // namespace pelmorane::fin_de_session
