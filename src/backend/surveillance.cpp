#include "backend/surveillance.h"

#include "backend/arret.h"
#include "plateforme/journal.h"

namespace pelmorane::backend {

namespace {

void info(std::string_view message) { journal::info(kModuleDuJournal, message); }
void avertir(std::string_view message) { journal::avertissement(kModuleDuJournal, message); }

std::string secondes(std::chrono::nanoseconds duree) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duree).count());
}

std::string texte_de_la_mort(const MortDuMoteur& mort) {
  if (const auto* code = std::get_if<CodeDeSortie>(&mort)) return code->texte;
  return {};
}

// The exit of the engine held in the record, read without waiting: none while it runs;
// the death when it ended or its state cannot be read.
std::optional<MortDuMoteur> mort_constatee(EtatDuSuperviseur& e) {
  auto fin = e.moteur->essayer_de_lire_la_sortie();
  if (!fin) return CodeDeSortie{"illisible (" + fin.error() + ")"};
  if (*fin) return CodeDeSortie{texte_de_la_fin(**fin)};
  return std::nullopt;
}

}  // namespace

FinDeSurveillance compter_les_relances(EtatDuSuperviseur& etat, plateforme::Instant maintenant, MortDuMoteur mort,
                                       const BudgetDeRelance& budget) {
  return compter_les_relances(etat.morts_recentes, maintenant, etat.mode_fond, std::move(mort), budget);
}

FinDeSurveillance surveiller_le_moteur(const Supervisor& superviseur, ReglageDeSurveillance reglage, bool mode_fond) {
  const auto& configuration = superviseur.configuration();
  const auto& durees = configuration.durees;
  auto& horloge = superviseur.horloge();
  const ReponseDeSante attendue = mode_fond ? ReponseDeSante::NotreMoteurEnFond : ReponseDeSante::NotreMoteur;
  // The engine's end wakes the watch at once; the tick stays the longest sleep, for the
  // stop requests and the probes.
  const auto guetteur = guetteur_du_moteur(superviseur);
  // The watch belongs to its run: once a retry has started a newer run (after an update
  // stop, this one may not have seen the stop yet), the engine in the record is not its own.
  const auto tentative = superviseur.avec_l_etat([](EtatDuSuperviseur& e) { return e.tentatives; });
  const auto finie = [&](const EtatDuSuperviseur& e) { return e.arret_demande || !e.moteur || e.tentatives != tentative; };
  while (true) {
    dormir_en_guettant(superviseur, guetteur, durees.tic_de_surveillance);
    auto fin = superviseur.avec_l_etat([&](EtatDuSuperviseur& e) -> std::optional<FinDeSurveillance> {
      if (finie(e)) return Arret{};
      if (auto mort = mort_constatee(e)) return compter_les_relances(e, horloge.monotone(), *mort, durees.relances);
      return std::nullopt;
    });
    if (fin) return *fin;
    if (!sonde_due(reglage, horloge.monotone())) continue;

    // The gap that tells a sleeping PC ends where the probe begins: an engine that trickles
    // its answer makes the probe itself last up to its whole cap, which is no sleep.
    const auto debut_de_la_sonde = horloge.monotone();
    const bool a_repondu = sonder_health(configuration.adresse, durees.sonde_de_surveillance) == attendue;
    if (superviseur.avec_l_etat(finie)) return Arret{};
    const auto lecon = noter_la_sonde(reglage, debut_de_la_sonde, horloge.monotone(), a_repondu);
    if (const auto* veille = std::get_if<VeilleProbable>(&lecon)) {
      info("[backend-supervisor] veille du PC probable (" + secondes(veille->ecart) +
           " s depuis la sonde precedente) : la sonde de /health repart de zero");
    } else if (const auto* repondu = std::get_if<Repondu>(&lecon)) {
      if (repondu->ratees_avant != 0) {
        info("[backend-supervisor] le moteur repond de nouveau a /health (apres " +
             std::to_string(repondu->ratees_avant) + " sonde(s) ratee(s))");
      }
    } else if (const auto* ratee = std::get_if<Ratee>(&lecon)) {
      avertir("[backend-supervisor] le moteur ne repond pas a /health (" + std::to_string(ratee->sondes_ratees) + "/" +
              std::to_string(reglage.sondes_ratees_max) + " sondes ratees avant de le tenir pour fige)");
    } else {
      const auto& fige = std::get<FigeProbable>(lecon);
      fin = superviseur.avec_l_etat([&](EtatDuSuperviseur& e) -> std::optional<FinDeSurveillance> {
        if (finie(e)) return Arret{};
        // An engine that ended meanwhile is counted as an exit at the next tick.
        if (mort_constatee(e)) return std::nullopt;
        return compter_les_relances(e, horloge.monotone(), Fige{fige.sondes_ratees, fige.depuis}, durees.relances);
      });
      if (fin) return *fin;
    }
  }
}

DecisionDeSupervision traiter_la_mort_du_moteur(const Supervisor& superviseur, const FinDeSurveillance& fin,
                                                const std::optional<std::string>& log_path) {
  const MortDuMoteur& mort = std::holds_alternative<Relance>(fin) ? std::get<Relance>(fin).mort
                                                                   : std::get<BudgetEpuise>(fin).mort;
  if (const auto* fige = std::get_if<Fige>(&mort)) {
    avertir("[backend-supervisor] le moteur est vivant mais ne repond plus : " + std::to_string(fige->sondes_ratees) +
            " sondes /health ratees, aucune reponse depuis " + secondes(fige->depuis) +
            " s -- traite comme un moteur mort");
  } else {
    avertir("[backend-supervisor] le moteur s'est arrete apres le demarrage (code " + texte_de_la_mort(mort) + ")");
  }
  const auto& budget = superviseur.configuration().durees.relances;
  const bool mode_fond = superviseur.est_en_mode_fond();

  if (const auto* relance = std::get_if<Relance>(&fin)) {
    avertir("[backend-supervisor] relance automatique " + std::to_string(relance->morts) + "/" +
            std::to_string(budget.limite_pour(mode_fond)) + " (fenetre de 10 min)");
    if (auto statut = preparer_une_relance(superviseur, true)) return Relancer{*statut};
    info("[backend-supervisor] relance annulee : l'application s'arrete");
    return Rien{};
  }

  const auto& epuise = std::get<BudgetEpuise>(fin);
  std::string detail;
  if (const auto* fige = std::get_if<Fige>(&mort)) {
    detail = "derniere fois : il ne repondait plus depuis " + secondes(fige->depuis) + " s";
  } else {
    detail = "dernier code " + texte_de_la_mort(mort);
  }
  const std::string raison = "le moteur s'est arrete " + std::to_string(epuise.morts) + " fois en 10 minutes (" +
                             detail + ") : plus de relance automatique";
  journal::erreur(kModuleDuJournal, "[backend-supervisor] " + raison);
  achever_le_moteur(superviseur);
  const ReasonCode code =
      std::holds_alternative<Fige>(mort) ? ReasonCode::RelancesEpuiseesFige : ReasonCode::RelancesEpuisees;
  return superviseur.avec_l_etat([&](EtatDuSuperviseur& e) -> DecisionDeSupervision {
    if (e.arret_demande) return Rien{};
    Failed statut{raison, code, log_path};
    e.statut = statut;
    return Publier{std::move(statut)};
  });
}

std::optional<Starting> preparer_une_relance(const Supervisor& superviseur, bool automatique) {
  enum class Refus { Aucun, Ignore, SortieEngagee };
  Refus refus = Refus::Aucun;
  const auto statut = superviseur.avec_l_etat([&](EtatDuSuperviseur& e) -> std::optional<Starting> {
    if (automatique) {
      if (e.arret_demande || !est_pret_et_lance(e.statut)) return std::nullopt;
    } else {
      if (!est_en_echec(e.statut) && !e.arrete_pour_la_mise_a_jour) return std::nullopt;
      if (e.sortie_engagee) {
        refus = Refus::SortieEngagee;
        return std::nullopt;
      }
      e.morts_recentes.clear();
      // Cleared with the same hold as the test above, so that a stop arriving meanwhile
      // is not forgotten.
      e.arret_demande = false;
      e.arrete_pour_la_mise_a_jour = false;
    }
    const Starting nouveau{e.tentatives + 1, 0};
    e.statut = nouveau;
    return nouveau;
  });
  if (refus == Refus::SortieEngagee) info("[backend-supervisor] nouvel essai refuse : l'application s'arrete");
  if (!statut) return std::nullopt;
  achever_le_moteur(superviseur);
  return statut;
}

void backend_retry(const std::shared_ptr<EmetteurDEvenements>& emetteur, const Supervisor& superviseur) {
  if (auto statut = preparer_une_relance(superviseur, false)) appliquer_la_decision(superviseur, emetteur, Relancer{*statut});
}

}  // namespace pelmorane::backend
