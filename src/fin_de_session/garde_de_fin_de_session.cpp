/*
 * Decides, message by message, whether the session may end, and watches over the time after a
 * refusal. The window procedure first passes the step on to the supervisor, then, for an
 * announcement only, weighs the pending photo count against the time since the last input. A
 * refusal starts a single watcher thread, which polls until the announcement is cancelled, the
 * photos are gone or the booth has been idle too long. The procedure, the watcher and the photo
 * count's writer share the process-wide state through atomics, and a mutex guards the application
 * handle.
 */
#include "fin_de_session/garde_de_fin_de_session.h"

#include "backend/arret.h"
#include "fin_de_session/regle_de_fin_de_session.h"
#include "plateforme/fils.h"
#include "plateforme/journal.h"

namespace pelmorane::fin_de_session {

namespace {

constexpr const char* kModule = "fin_de_session";
constexpr const char* kModuleDeLaProcedure = "fin_de_session::windows_impl";

}  // namespace

// Later offers are dropped without an error, so whoever reads the handle twice gets the same
// application both times.
void EtatDeLaGarde::offrir_la_poignee(std::shared_ptr<Borne> borne) {
  std::lock_guard verrou(mutex_);
  if (!poignee_) poignee_ = std::move(borne);
}

std::shared_ptr<Borne> EtatDeLaGarde::poignee() const {
  std::lock_guard verrou(mutex_);
  return poignee_;
}

EtatDeLaGarde& etat_de_la_garde() {
  static EtatDeLaGarde etat;
  return etat;
}

bool installer_le_crochet_de_fin_de_session(const SousClassement& sous_classer, backend::Supervisor superviseur,
                                            ContexteDeLaGarde contexte) {
  // The procedure runs on the main thread, which owns the window: its input reader too.
  std::shared_ptr<plateforme::EntreesDeLUtilisateur> entrees = contexte.entrees();
  // The closure outlives this call, so it holds its own context and supervisor. The input reader
  // comes as a unique_ptr and is kept in a shared_ptr so that the closure can be copied.
  return sous_classer(kIdentifiantDuSousClassement,
                      [contexte, superviseur = std::move(superviseur), entrees](
                          const plateforme::MessageDeFinDeSession& message, const std::function<std::int64_t()>& suite) {
                        return procedure_de_fin_de_session(contexte, superviseur, *entrees, message, suite);
                      });
}

std::int64_t procedure_de_fin_de_session(const ContexteDeLaGarde& contexte, const backend::Supervisor& superviseur,
                                         plateforme::EntreesDeLUtilisateur& entrees,
                                         const plateforme::MessageDeFinDeSession& message,
                                         const std::function<std::int64_t()>& suite) {
  const auto etape = etape_du_message(message.message, message.wparam);
  // Messages that are no step of the session's end go down the chain untouched and unlogged.
  if (!etape) return suite();
  journal::info(kModuleDeLaProcedure, texte_de_l_etape(*etape, message.message, message.wparam));
  switch (*etape) {
    case EtapeDeFinDeSession::Annoncer: superviseur.annoncer_la_fin_de_session(); break;
    case EtapeDeFinDeSession::ArreterLeMoteur:
      backend::arreter_le_moteur(superviseur, backend::CauseDArret::fin_de_session_windows());
      break;
    case EtapeDeFinDeSession::Annuler: superviseur.annuler_la_fin_de_session(); break;
  }
  // Only the announcement can be refused. The other steps have done their work above, and the rest
  // of the chain must still see them.
  if (*etape != EtapeDeFinDeSession::Annoncer) return suite();

  // The answer waits for nothing: the count comes from "photos-en-attente".
  const std::uint64_t photos = contexte.etat->photos_d_invites_en_attente.load();
  const auto derniere_entree = entrees.derniere_entree();
  // Stays empty when the last input cannot be read, which keeps "unknown" apart from an idle time
  // of 0 ms.
  std::optional<std::uint32_t> inactivite;
  if (derniere_entree) inactivite = inactivite_ms(*derniere_entree, entrees.ticks());
  if (refuser_la_fin_de_session(photos, inactivite, message.lparam)) {
    journal::avertissement(kModuleDeLaProcedure, texte_du_refus(photos, message.lparam));
    // Dereferencing here relies on the rule refusing only when the idle time is known, so a change
    // to refuser_la_fin_de_session must keep that.
    retenir_l_arret(contexte, *derniere_entree);
    // The refusal is the 0 itself: `suite` is not called, so no later handler in the chain can
    // answer differently.
    return 0;
  }
  if (photos != 0) journal::info(kModuleDeLaProcedure, texte_du_non_refus(photos, message.lparam, inactivite));
  return suite();
}

void retenir_l_arret(const ContexteDeLaGarde& contexte, std::uint32_t derniere_entree) {
  // The exchange tests and claims the flag in one step, so repeated refusals share one watcher.
  // Each path below that starts none gives the flag back, so that a later refusal can try again.
  if (contexte.etat->retenue_en_cours.exchange(true)) return;
  auto borne = contexte.etat->poignee();
  if (!borne) {
    contexte.etat->retenue_en_cours.exchange(false);
    return;
  }
  auto fil = plateforme::lancer_un_fil("retenue-de-l-arret", [contexte, borne, derniere_entree] {
    fil_de_la_retenue(contexte, borne, derniere_entree);
  });
  if (!fil) contexte.etat->retenue_en_cours.exchange(false);
}

void fil_de_la_retenue(const ContexteDeLaGarde& contexte, const std::shared_ptr<Borne>& borne,
                       std::uint32_t derniere_entree) {
  auto& horloge = contexte.horloge();
  const auto entrees = contexte.entrees();
  // Idle time counts from the watcher's start, not from the input seen at the refusal, so the
  // booth gets the full limit again.
  auto derniere_action = horloge.monotone();
  // Starting from the tick seen at the refusal makes an input that arrives before the first check
  // count as new.
  std::uint32_t tick_connu = derniere_entree;
  const auto secondes_depuis = [&] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(horloge.monotone() - derniere_action).count());
  };
  for (;;) {
    horloge.dormir(contexte.periode_de_la_retenue);
    if (const auto tick = entrees->derniere_entree(); tick && entree_nouvelle(*tick, tick_connu)) {
      // This is the moment the input was noticed, which can be up to one period after it happened.
      derniere_action = horloge.monotone();
      tick_connu = *tick;
    }
    const auto* superviseur = borne->superviseur();
    if (superviseur == nullptr) plateforme::erreur_fatale("état géré absent : Supervisor");
    const bool annoncee = superviseur->fin_de_session_est_annoncee();
    const std::uint64_t photos = contexte.etat->photos_d_invites_en_attente.load();
    const std::uint64_t secondes = secondes_depuis();
    // Tested before the photo count: if the end was cancelled and the last photo has gone too, the
    // program must keep running rather than exit.
    if (!annoncee) {
      journal::info(kModule, "[fin-de-session] retenue : fin de session annulee, le Pelmorane continue");
      contexte.etat->retenue_en_cours.exchange(false);
      return;
    }
    // Whole seconds are compared strictly: with a limit of 900, an elapsed 900.9 s counts as 900
    // and still holds, while 901 s lets go. The flag stays set on this path, so no new watcher
    // starts while the exit is under way.
    if (photos == 0 || secondes > kInactiviteMaximaleS) {
      journal::avertissement(kModule, "[fin-de-session] retenue sans suite (" + std::to_string(secondes_depuis()) +
                                          " s depuis la derniere action) : le Pelmorane se ferme pour laisser Windows "
                                          "poursuivre");
      // Not decided here: the announced end of the session lets the request through.
      (void)borne->demander_la_sortie(0);
      return;
    }
  }
}

}  // namespace pelmorane::fin_de_session
