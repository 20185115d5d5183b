/*
 * Keeps the guard's count of unsent guest photos up to date and gives the system a matching reason
 * text. One thread reads the engine's upload state at a fixed period, stores the count for the
 * end-of-session procedure and changes the reason only when the count changes. It ends for good
 * once the run is in background mode or the kiosk window is gone.
 */
#include "fin_de_session/photos_en_attente.h"

#include "plateforme/fils.h"
#include "plateforme/journal.h"

namespace pelmorane::fin_de_session {

namespace {

constexpr const char* kModule = "fin_de_session";

const backend::Supervisor& superviseur_de(Borne& borne) {
  const auto* superviseur = borne.superviseur();
  if (superviseur == nullptr) plateforme::erreur_fatale("état géré absent : Supervisor");
  return *superviseur;
}

}  // namespace

// The caller asks for a text only from 1 upwards; 0 would take the plural form.
std::string texte_de_la_retenue(bool anglais, std::uint64_t n) {
  if (anglais) {
    if (n == 1) return "1 guest session has not been sent yet. Leave the booth on and connected for a few minutes.";
    return std::to_string(n) +
           " guest sessions have not been sent yet. Leave the booth on and connected for a few minutes.";
  }
  if (n == 1)
    return "1 session d'invité n'est pas encore envoyée. Laissez la borne allumée et connectée quelques minutes.";
  return std::to_string(n) +
         " sessions d'invités ne sont pas encore envoyées. Laissez la borne allumée et connectée quelques minutes.";
}

void lancer_le_guet_des_photos(ContexteDuGuet contexte) {
  // Offered before the thread starts, so the application handle is already there when the first
  // count is stored; without it a refusal could start no watcher.
  contexte.etat->offrir_la_poignee(contexte.borne);
  auto fil = plateforme::lancer_un_fil("photos-en-attente",
                                       [contexte = std::move(contexte)] { fil_des_photos_en_attente(contexte); });
  if (!fil)
    journal::avertissement(kModule, "[fin-de-session] fil des photos en attente impossible (" + fil.error() +
                                        ") : rien ne sera retenu");
}

void fil_des_photos_en_attente(const ContexteDuGuet& c) {
  const bool anglais = c.anglais();
  auto& borne = *c.borne;
  // Starting at 0 means that a run with nothing pending logs nothing and sets no reason.
  std::uint64_t precedent = 0;
  for (;;) {
    borne.horloge().dormir(c.periode);
    if (superviseur_de(borne).est_en_mode_fond()) return;
    if (!borne.fenetre_existe(kFenetreDeLaBorne)) return;
    std::optional<envoi_de_fond::EtatDeLEnvoi> etat;
    if (std::holds_alternative<backend::Ready>(superviseur_de(borne).etat_actuel())) etat = c.lire_l_etat();
    // Handed over to background upload meanwhile: this tick's count is no longer ours.
    if (superviseur_de(borne).est_en_mode_fond()) return;
    // No reading counts as zero, whether the engine is not ready or the read gave nothing.
    // Successive readings of 3, 3 and none set the reason, skip a tick, then clear it.
    const std::uint64_t n = etat ? etat->photos_a_envoyer : 0;
    c.etat->photos_d_invites_en_attente.exchange(n);
    if (n == precedent) continue;
    std::optional<std::string> raison;
    // Left empty at zero, which is what withdraws an earlier reason.
    if (n >= 1) raison = texte_de_la_retenue(anglais, n);
    journal::info(kModule, "[fin-de-session] photos d'invites en attente : " + std::to_string(n));
    (void)c.poser_la_raison(std::move(raison));
    precedent = n;
  }
}

}  // namespace pelmorane::fin_de_session
