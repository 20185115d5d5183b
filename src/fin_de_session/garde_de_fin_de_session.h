#pragma once
// The end-of-session guard of the kiosk window: a procedure in the window's chain of
// end-of-session handlers that tells the supervisor when the session is announced, ended or
// cancelled, and refuses the end while guest photos are pending and the booth was used
// lately; after a refusal, the watcher "retenue-de-l-arret" lets the system go on (the
// program exits) once no photo is pending or nobody touched the booth for 900 s.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "backend/superviseur.h"
#include "coquille/borne.h"
#include "plateforme/fin_de_session.h"
#include "plateforme/horloge.h"

namespace pelmorane::fin_de_session {

// The guard's process-wide state.
class EtatDeLaGarde {
 public:
  // Guest photos the engine still has to send, as "photos-en-attente" last read them.
  std::atomic<std::uint64_t> photos_d_invites_en_attente{0};
  // A watcher runs or is being started.
  std::atomic<bool> retenue_en_cours{false};

  // The set-once cell of the normal run's application: the first offer stays.
  void offrir_la_poignee(std::shared_ptr<Borne> borne);
  std::shared_ptr<Borne> poignee() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<Borne> poignee_;
};

EtatDeLaGarde& etat_de_la_garde();

// What the guard uses besides its state, injectable for tests.
struct ContexteDeLaGarde {
  EtatDeLaGarde* etat = &etat_de_la_garde();
  std::function<std::unique_ptr<plateforme::EntreesDeLUtilisateur>()> entrees = plateforme::entrees_de_l_utilisateur;
  std::function<plateforme::Horloge&()> horloge = [] -> plateforme::Horloge& { return plateforme::horloge_systeme(); };
  std::chrono::nanoseconds periode_de_la_retenue = std::chrono::seconds(5);
};

// The window's chain: adds a procedure under an identifier; false when the window layer
// refused it.
using SousClassement = std::function<bool(std::uint32_t identifiant, plateforme::ProcedureDeFinDeSession procedure)>;

// "PLMB" read as a big-endian number.
inline constexpr std::uint32_t kIdentifiantDuSousClassement = 0x504C4D42;

// Puts the guard into the kiosk window's chain with its own copy of the supervisor; false
// when the window layer refused it. Logs nothing.
bool installer_le_crochet_de_fin_de_session(const SousClassement& sous_classer, backend::Supervisor superviseur,
                                            ContexteDeLaGarde contexte = {});

// The guard's procedure for one message; `suite` passes it on down the chain.
std::int64_t procedure_de_fin_de_session(const ContexteDeLaGarde& contexte, const backend::Supervisor& superviseur,
                                         plateforme::EntreesDeLUtilisateur& entrees,
                                         const plateforme::MessageDeFinDeSession& message,
                                         const std::function<std::int64_t()>& suite);

// Starts the watcher unless one runs, or the application is not known yet.
void retenir_l_arret(const ContexteDeLaGarde& contexte, std::uint32_t derniere_entree);

// Body of "retenue-de-l-arret".
void fil_de_la_retenue(const ContexteDeLaGarde& contexte, const std::shared_ptr<Borne>& borne,
                       std::uint32_t derniere_entree);

}  // namespace pelmorane::fin_de_session
