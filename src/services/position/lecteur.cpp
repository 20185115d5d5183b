/*
 * Runs the planner thread that has the system's position read and hands it to the engine, and the
 * two entry points that ask it for a pass. Both set a request under the planning lock, then
 * notify; the planner takes that request or waits for its deadline, and does the slow work with
 * the lock released. A pass goes through token, preference, reading and hand-over, stopping early
 * when one of the first three forbids it, and its state decides the next deadline. The reader and
 * both threads share ownership of the common block, so it outlives whichever ends first.
 */
#include "services/position/lecteur.h"

#include <algorithm>
#include <exception>

#include "commun/canal.h"
#include "plateforme/fils.h"
#include "plateforme/journal.h"
#include "services/position/issue.h"
#include "services/position/lecture.h"
#include "services/position/reglage_du_poste.h"

namespace pelmorane::position {

namespace {

constexpr const char* kModule = "position";
constexpr const char* kPlanningCasse = "planning de la position";

struct PlanningDeLaPosition {
  std::optional<plateforme::Instant> derniere_demande;
  bool demarre = false;
  bool relance_demandee = false;
  // State found by the last pass that got as far as the hand-over; empty until then.
  std::optional<EtatDeLaPosition> etat;
  // The reader was dropped: the planner ends at its next wait.
  bool ferme = false;
};

class SourceMuette final : public plateforme::SourceDePosition {
 public:
  bool localisation_desactivee() override { return false; }
  bool acces_refuse() override { return false; }
  std::optional<plateforme::PositionLue> lire(std::chrono::nanoseconds) override { return std::nullopt; }
};

}  // namespace

struct LecteurDePosition::Partage {
  explicit Partage(LiensDeLaPosition l) : liens(std::move(l)) {}
  plateforme::MutexCassable<PlanningDeLaPosition> planning;
  std::condition_variable reveil;
  // Outside the planning lock: a pass takes it by exchange, and the reading thread gives it back
  // without locking.
  std::atomic<bool> lecture_en_cours{false};
  LiensDeLaPosition liens;

  // For callers that cannot go on with a broken lock: the failure is fatal here, so they get a
  // guard without testing it.
  plateforme::MutexCassable<PlanningDeLaPosition>::Garde verrouiller() {
    auto garde = planning.verrouiller();
    if (!garde) plateforme::erreur_fatale(kPlanningCasse);
    return std::move(*garde);
  }
};

using Partage = LecteurDePosition::Partage;

EchangeAvecLeMoteur echange_avec(backend::AdresseDuMoteur adresse) {
  return [adresse](std::string_view requete, std::chrono::nanoseconds delai) {
    return backend::requete_locale(adresse, requete, delai);
  };
}

namespace {

// Fills the empty links so that the rest of the code can call them untested; the installer's
// answer stays optional and is tested where it is used. The clock must be filled before the wait,
// which captures it.
LiensDeLaPosition completer(LiensDeLaPosition liens) {
  if (!liens.arret_est_demande) liens.arret_est_demande = [] { return false; };
  if (!liens.mode_fond) liens.mode_fond = [] { return false; };
  if (!liens.jeton_du_lanceur) liens.jeton_du_lanceur = [] { return std::optional<std::string>(); };
  if (!liens.source) liens.source = std::make_shared<SourceMuette>();
  if (!liens.echange) liens.echange = echange_avec();
  if (!liens.horloge) {
    // The system clocks live as long as the program.
    liens.horloge = std::shared_ptr<plateforme::Horloge>(&plateforme::horloge_systeme(), [](plateforme::Horloge*) {});
  }
  if (!liens.attendre) {
    liens.attendre = [horloge = liens.horloge](std::unique_lock<std::mutex>& verrou, std::condition_variable& reveil,
                                               plateforme::Instant echeance) {
      // The condition variable waits on a clock that stops while the PC sleeps; waking at
      // least every minute keeps a deadline on the boot clock from slipping by the sleep.
      const auto reste = std::clamp<std::chrono::nanoseconds>(echeance - horloge->monotone(), std::chrono::nanoseconds(0),
                                                               std::chrono::minutes(1));
      // A deadline 1,800 s away waits 60 s at most, and one already past waits 0. The early return
      // is harmless because the planner compares the clock with its deadline again.
      reveil.wait_for(verrou, reste);
    };
  }
  return liens;
}

// One pass that reached the engine; its state of the system, when it read it.
std::optional<EtatDeLaPosition> faire_une_passe(const std::shared_ptr<Partage>& partage, JournalDesIssues& issues) {
  const LiensDeLaPosition& liens = partage->liens;
  const std::optional<std::string> jeton = liens.jeton_du_lanceur();
  // Checked before any exchange: without a token the hand-over could not be built, so neither the
  // engine nor the system is asked.
  if (!jeton) {
    issues.noter_l_issue(IssueDeLEcheance::simple(IssueDeLEcheance::Genre::SansJeton));
    return std::nullopt;
  }

  const ReglageDuPoste reglage =
      lire_le_reglage_du_poste(liens.echange(backend::requete_get(kCheminDesPreferences), liens.delais.requete));
  if (reglage != ReglageDuPoste::Oui) {
    issues.noter_l_issue(IssueDeLEcheance::du_reglage(reglage));
    return std::nullopt;
  }

  // Test and claim in one step. True means an earlier reading thread has not finished, perhaps one
  // its pass gave up on; starting another would pile up blocked threads.
  if (partage->lecture_en_cours.exchange(true)) {
    issues.noter_l_issue(IssueDeLEcheance::simple(IssueDeLEcheance::Genre::LectureEnAttente));
    return std::nullopt;
  }
  auto [envoi, reception] = creer_un_canal<MessageDeLecture>();
  // The lambda's captures are const; going through the pointer lets it still move the sender out.
  auto envoi_du_fil = std::make_shared<Emetteur<MessageDeLecture>>(std::move(envoi));
  // Capturing the shared block keeps the source and the flag alive for a thread that outlasts its
  // pass, or the reader itself.
  auto fil = plateforme::lancer_un_fil(kNomDuFilDeLecture, [partage, envoi_du_fil] {
    fil_de_lecture(*partage->liens.source, std::move(*envoi_du_fil), partage->lecture_en_cours,
                   partage->liens.delais.lecture);
  });
  ResultatDeLecture lu{EtatDeLaPosition::Indisponible};
  if (fil) {
    lu = attendre_la_lecture(reception, liens.delais.premiere_attente, liens.delais.seconde_attente);
  } else {
    // No thread exists to clear the flag; left set, it would turn every later pass into
    // LectureEnAttente.
    partage->lecture_en_cours.store(false);
  }

  const std::string corps = corps_de_la_remise(lu.etat, lu.position);
  const ReponseALaRemise reponse = classer_la_reponse(liens.echange(requete_de_remise(*jeton, corps), liens.delais.requete));
  issues.noter_l_issue(IssueDeLEcheance::remise(lu.etat, reponse));
  if (lu.plantee) issues.noter_l_issue(IssueDeLEcheance::simple(IssueDeLEcheance::Genre::LecturePlantee));

  // Recorded whatever the engine answered: this is the system's state, not the success of the
  // hand-over.
  partage->verrouiller()->etat = lu.etat;
  return lu.etat;
}

// Body of the planner thread; returns only once the reader is dropped.
void boucle_de_position(const std::shared_ptr<Partage>& partage) {
  const LiensDeLaPosition& liens = partage->liens;
  plateforme::Horloge& horloge = *liens.horloge;
  plateforme::Instant depart_de_la_cadence = horloge.monotone();
  // Due at once, so the first pass does not depend on a request.
  plateforme::Instant prochaine = depart_de_la_cadence;
  JournalDesIssues issues;

  for (;;) {
    bool demandee = false;
    plateforme::Instant instant;
    {
      auto planning = partage->verrouiller();
      for (;;) {
        // Tested before the request, so a dropped reader ends the thread even when a pass is
        // pending.
        if (planning->ferme) return;
        if (planning->relance_demandee) {
          planning->relance_demandee = false;
          demandee = true;
          instant = horloge.monotone();
          break;
        }
        instant = horloge.monotone();
        if (instant >= prochaine) break;
        liens.attendre(planning.verrou(), partage->reveil, prochaine);
        // The lock was released during the wait, so its state must be tested again before the
        // planning is read.
        if (partage->planning.est_casse()) plateforme::erreur_fatale(kPlanningCasse);
      }
    }
    // Only a requested pass moves the start. With passes at 0, 120 and 600 s that find no
    // position, the next comes a full cadence after the third, not after another 120 s.
    if (demandee) depart_de_la_cadence = instant;

    std::optional<EtatDeLaPosition> etat;
    // A skipped pass leaves the state empty, which gives the full cadence rather than a retry.
    const bool sautee = liens.arret_est_demande() || liens.mode_fond();
    if (!sautee) {
      try {
        // Must come before the pass, which reads the preference this step may have changed.
        if (demandee && liens.appliquer_la_reponse_de_l_installeur) liens.appliquer_la_reponse_de_l_installeur();
        etat = faire_une_passe(partage, issues);
      } catch (...) {
        journal::avertissement(kModule, "[position] une echeance a plante (rattrapee) -- la cadence continue");
        etat.reset();
      }
    }
    // The clock is read again because a pass can last minutes: its duration counts against the
    // retries.
    prochaine = prochaine_echeance(etat, depart_de_la_cadence, horloge.monotone(), liens.delais);
  }
}

}  // namespace

LecteurDePosition::LecteurDePosition(LiensDeLaPosition liens)
    : partage_(std::make_shared<Partage>(completer(std::move(liens)))) {}

LecteurDePosition::~LecteurDePosition() {
  {
    // Locks directly rather than through the fatal helper, so that a broken lock does not end the
    // program during destruction.
    auto planning = partage_->planning.verrouiller();
    if (planning) (*planning)->ferme = true;
  }
  partage_->reveil.notify_all();
}

void demarrer_la_position(LecteurDePosition& lecteur, std::string_view charge_de_l_etat) {
  // Parsing without exceptions: malformed text gives a value that is not an object, and the event
  // is ignored.
  const nlohmann::json etat = nlohmann::json::parse(charge_de_l_etat, nullptr, false);
  if (!etat.is_object()) return;
  const auto state = etat.find("state");
  if (state == etat.end() || !state->is_string() || state->get<std::string>() != "ready") return;

  const std::shared_ptr<Partage>& partage = lecteur.partage_;
  if (partage->liens.arret_est_demande() || partage->liens.mode_fond()) return;

  bool deja_demarre = false;
  {
    auto planning = partage->verrouiller();
    // Read and set under one lock, so two "ready" events close together cannot both launch a
    // planner. A later event still leaves its request for the running one.
    deja_demarre = planning->demarre;
    planning->demarre = true;
    planning->relance_demandee = true;
  }
  partage->reveil.notify_all();
  if (deja_demarre) return;

  auto fil = plateforme::lancer_un_fil(kNomDuFil, [partage] { boucle_de_position(partage); });
  if (fil) return;
  journal::avertissement(kModule, "[position] fil de la position impossible a lancer (" + fil.error() +
                                      ") : la ville ne sera pas transmise");
  // Lets the next "ready" try the launch again.
  partage->verrouiller()->demarre = false;
}

ReponseDeRelance relancer_la_lecture(LecteurDePosition& lecteur) {
  Partage& partage = *lecteur.partage_;
  const bool lecture_en_cours = partage.lecture_en_cours.load();
  ReponseDeRelance reponse{false, lecture_en_cours, std::nullopt};
  {
    auto planning = partage.verrouiller();
    const plateforme::Instant maintenant = partage.liens.horloge->monotone();
    // Accepted at 0 s, a request at 9 s is refused and one at 10 s passes. A refusal does not move
    // the reference time, so repeated asking does not prolong the wait.
    const bool trop_tot = planning->derniere_demande.has_value() &&
                          maintenant - *planning->derniere_demande < partage.liens.delais.refus_de_la_commande;
    if (!lecture_en_cours && !trop_tot) {
      reponse.relancee = true;
      planning->relance_demandee = true;
      planning->derniere_demande = maintenant;
    }
    // The state known before the requested pass, which has yet to run.
    reponse.etat = planning->etat;
  }
  if (reponse.relancee) partage.reveil.notify_all();
  return reponse;
}

nlohmann::ordered_json ReponseDeRelance::en_json() const {
  nlohmann::ordered_json json;
  json["relancee"] = relancee;
  json["lecture_en_cours"] = lecture_en_cours;
  json["etat"] = etat ? nlohmann::ordered_json(std::string(texte_de_l_etat(*etat))) : nlohmann::ordered_json(nullptr);
  return json;
}

}  // namespace pelmorane::position
