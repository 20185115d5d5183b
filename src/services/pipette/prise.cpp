/*
 * Runs one colour pick at a time: it takes the screen, starts a time-out thread, pumps mouse and
 * keyboard events through the two handlers and turns the final state into an outcome. The handlers
 * and the timer compete to decide, and the first to move the state away from waiting wins. They
 * meet only in the shared atomics, which each pick resets before its events are pumped.
 */
#include "services/pipette/prise.h"

#include <atomic>
#include <string>

#include "plateforme/fils.h"
#include "plateforme/journal.h"

namespace pelmorane::pipette {

namespace {

constexpr const char* kModule = "pipette";

enum EtatDeLaPrise : std::uint8_t { kEnAttente = 0, kCouleurPrise = 1, kAnnulee = 2, kPixelIllisibleEtat = 3 };

// The pick's state, shared by the picker, the event handlers and the time-out threads.
std::atomic<bool> prise_en_cours{false};
// Leaves `kEnAttente` through `decider` alone, so a decided pick keeps its outcome until the next
// one resets it.
std::atomic<std::uint8_t> etat_de_la_prise{kEnAttente};
// Wider than a pixel so that -1 can mean "none" beside every 32-bit colour.
std::atomic<std::int64_t> couleur_prise{-1};
// Numbers the picks, so that a timer can tell whether its own is still the latest.
std::atomic<std::uint64_t> generation_de_la_prise{0};
// Set while a swallowed press still awaits its release; likewise for the right button.
std::atomic<bool> clic_gauche_avale{false};
std::atomic<bool> clic_droit_avale{false};

// Only the first decision counts.
bool decider(std::uint8_t etat) {
  std::uint8_t attendu = kEnAttente;
  // The exchange succeeds only from the waiting state: if a click and the time-out arrive
  // together, one gets true and the other changes nothing.
  return etat_de_la_prise.compare_exchange_strong(attendu, etat);
}

}  // namespace

// Returns true for an event to swallow. A press decides and its release wakes the pump, so the
// screen is still held when the release arrives and the program under the pointer does not get
// half a click.
bool crochet_de_souris(const plateforme::EvenementDeSouris& evenement, plateforme::SurfaceDePrise& surface,
                       plateforme::ReveilDeLaPrise& reveil) {
  using plateforme::BoutonDeSouris;
  if (evenement.bouton == BoutonDeSouris::Gauche) {
    if (evenement.pression) {
      if (etat_de_la_prise.load() != kEnAttente) return false;
      const auto pixel = surface.lire_le_pixel(evenement.x, evenement.y);
      // Stored before the decision, so whoever sees `kCouleurPrise` also finds the colour.
      couleur_prise.store(pixel ? static_cast<std::int64_t>(*pixel) : -1);
      decider(pixel ? kCouleurPrise : kPixelIllisibleEtat);
      // The press is swallowed, so its release must be too; the pick ends there.
      clic_gauche_avale.store(true);
      return true;
    }
    // Reads and clears the flag in one step; a release whose press was not swallowed passes
    // through.
    if (!clic_gauche_avale.exchange(false)) return false;
    reveil.poster_l_arret();
    return true;
  }
  if (evenement.bouton == BoutonDeSouris::Droit) {
    if (evenement.pression) {
      // The decision can still be lost to the timer after the load, in which case the press is let
      // through.
      if (etat_de_la_prise.load() != kEnAttente || !decider(kAnnulee)) return false;
      clic_droit_avale.store(true);
      return true;
    }
    if (!clic_droit_avale.exchange(false)) return false;
    reveil.poster_l_arret();
    return true;
  }
  return false;
}

bool crochet_de_clavier(const plateforme::EvenementDeClavier& evenement, plateforme::ReveilDeLaPrise& reveil) {
  // The Esc release goes on to the program under the pointer.
  if (!evenement.echap || !evenement.pression) return false;
  if (etat_de_la_prise.load() != kEnAttente || !decider(kAnnulee)) return false;
  // Esc ends the pick on the press, since its release is not awaited.
  reveil.poster_l_arret();
  return true;
}

void minuterie_de_la_prise(std::chrono::nanoseconds delai, std::uint64_t generation,
                           std::shared_ptr<plateforme::ReveilDeLaPrise> reveil,
                           std::shared_ptr<plateforme::Horloge> horloge) {
  horloge->dormir(delai);
  // Nothing cancels this thread when a pick ends early, so it may wake during a later one: the
  // timer of pick 4 finds 5 here and leaves.
  if (generation_de_la_prise.load() != generation) return;
  if (decider(kAnnulee)) reveil->poster_l_arret();
}

IssueDeLaPrise prendre_la_couleur(plateforme::SurfaceDePrise& surface, std::chrono::nanoseconds delai,
                                  std::shared_ptr<plateforme::Horloge> horloge) {
  // Claims the pick in one step. A refused caller returns before the guard below exists, so it
  // neither resets nor releases the running pick.
  if (prise_en_cours.exchange(true)) return IssueDeLaPrise::indisponible(kPriseDejaEnCours);

  etat_de_la_prise.store(kEnAttente);
  couleur_prise.store(-1);
  clic_gauche_avale.store(false);
  clic_droit_avale.store(false);
  const std::uint64_t generation = generation_de_la_prise.fetch_add(1) + 1;

  // Every outcome from here on ends the pick, whatever happens in between.
  struct FinDeLaPrise {
    ~FinDeLaPrise() { prise_en_cours.store(false); }
  } fin_de_la_prise;

  if (auto prise = surface.prendre_l_ecran(); !prise) {
    journal::avertissement(kModule, "[pipette] ecran impossible a prendre : " + prise.error());
    return IssueDeLaPrise::indisponible(kCrochetsRefuses);
  }
  // Built only once the screen is taken, so a failed attempt gives nothing back. Being declared
  // after the other guard it is destroyed first: the screen is returned before another pick may
  // start.
  struct EcranRendu {
    plateforme::SurfaceDePrise& surface;
    ~EcranRendu() { surface.rendre_l_ecran(); }
  } ecran_rendu{surface};

  std::shared_ptr<plateforme::ReveilDeLaPrise> reveil = surface.reveil();
  // The thread holds shared copies of the waker and the clock because it can sleep on after this
  // call has returned.
  auto minuterie = plateforme::lancer_un_fil(
      "", [delai, generation, reveil, horloge] { minuterie_de_la_prise(delai, generation, reveil, horloge); });
  if (!minuterie) return fil_de_la_pipette_perdu(minuterie.error());

  surface.pomper([&](const plateforme::EvenementDePrise& evenement) {
    if (const auto* souris = std::get_if<plateforme::EvenementDeSouris>(&evenement)) {
      return crochet_de_souris(*souris, surface, *reveil);
    }
    return crochet_de_clavier(std::get<plateforme::EvenementDeClavier>(evenement), *reveil);
  });

  switch (etat_de_la_prise.load()) {
    case kCouleurPrise: {
      const std::int64_t couleur = couleur_prise.load();
      if (couleur < 0) return IssueDeLaPrise::indisponible(kPixelIllisible);
      return IssueDeLaPrise::couleur(en_hex(static_cast<std::uint32_t>(couleur)));
    }
    case kPixelIllisibleEtat:
      return IssueDeLaPrise::indisponible(kPixelIllisible);
    // Covers cancellation, and also a pump that ended with no decision made.
    default:
      return IssueDeLaPrise::annulee();
  }
}

nlohmann::ordered_json prendre_une_couleur_a_l_ecran() {
  auto surface = plateforme::surface_de_prise_de_l_ecran();
  // The system clock lives as long as the program: nothing to free.
  std::shared_ptr<plateforme::Horloge> horloge(&plateforme::horloge_systeme(), [](plateforme::Horloge*) {});
  return en_json(prendre_la_couleur(*surface, kDelaiDeLaPrise, std::move(horloge)));
}

}  // namespace pelmorane::pipette
