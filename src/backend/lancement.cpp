/*
 * Runs one supervision of the engine, from the first probe of the port to the decision that
 * follows its end. demarrer_la_supervision counts the run and starts its thread; superviser then
 * adopts, refuses or launches an engine, and attendre_puis_surveiller polls a launched one until
 * it is ready and hands it to the watch. The engine, its job, the token and the stop flag are
 * shared with other threads and reached through avec_l_etat, while probes and waits happen outside
 * it. A relaunch is not a loop: the run returns Relancer, and appliquer_la_decision starts a new
 * run on a new thread.
 */
#include "backend/lancement.h"

#include <algorithm>
#include <array>
#include <span>

#include "backend/arret.h"
#include "backend/donnees.h"
#include "backend/surveillance.h"
#include "plateforme/fils.h"
#include "plateforme/journal.h"
#include "plateforme/systeme.h"
#include "commun/utf8.h"

namespace pelmorane::backend {

namespace {

using namespace std::chrono_literals;

void info(std::string_view message) { journal::info(kModuleDuJournal, message); }
void avertir(std::string_view message) { journal::avertissement(kModuleDuJournal, message); }

std::string rogne(std::string_view texte) {
  const auto debut = texte.find_first_not_of(" \t\r\n\f\v");
  if (debut == std::string_view::npos) return {};
  const auto fin = texte.find_last_not_of(" \t\r\n\f\v");
  return std::string(texte.substr(debut, fin - debut + 1));
}

// Most bytes of one engine line that reach the log. What lies beyond is counted but not kept, so
// the memory held per pipe stays bounded.
constexpr std::size_t kLongueurMaximaleDUneLigne = 64 * 1024;

// Sleeps `pas`, or what is left until `limite` after `debut` when that is shorter.
void dormir_au_plus(plateforme::Horloge& horloge, plateforme::Instant debut, std::chrono::nanoseconds limite,
                    std::chrono::nanoseconds pas) {
  // With a limit of 10 s, 9.8 s already spent and a step of 500 ms, this sleeps 200 ms. Past the
  // limit it returns at once and leaves the caller's own check to end the loop.
  const auto reste = limite - (horloge.monotone() - debut);
  if (reste > 0ns) horloge.dormir(std::min(pas, reste));
}

std::vector<plateforme::VariableDEnvironnement> environnement_du_moteur(const Supervisor& superviseur,
                                                                       const std::filesystem::path& donnees,
                                                                       const std::string& jeton, bool mode_fond) {
  const auto& configuration = superviseur.configuration();
  std::vector<plateforme::VariableDEnvironnement> variables{
      {"PELMORANE_DATA_DIR", donnees.string()},
      {"PELMORANE_LAUNCHER_TOKEN", jeton},
      {"PYTHONIOENCODING", "utf-8"},
  };
  // No callback, a callback that finds nothing and a blank text all end the same way: the variable
  // is left out of the list.
  if (configuration.version_du_navigateur) {
    if (const auto version = configuration.version_du_navigateur()) {
      if (auto propre = rogne(*version); !propre.empty()) {
        variables.push_back({"PELMORANE_WEBVIEW2_VERSION", std::move(propre)});
      }
    }
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      superviseur.horloge().murale().time_since_epoch())
                      .count();
  // A wall clock at or before its epoch gives no usable launch time, so nothing is passed rather
  // than zero or a negative number.
  if (ms > 0) variables.push_back({"PELMORANE_LANCE_A_MS", std::to_string(ms)});
  // Pushed in both modes, with an empty optional outside the background one, so the launcher is
  // given this name in either case.
  variables.push_back({"PELMORANE_MODE_DU_MOTEUR", mode_fond ? std::optional<std::string>("fond") : std::nullopt});
  for (const auto& en_plus : configuration.environnement_en_plus) variables.push_back(en_plus);
  return variables;
}

// The engine-lock wait of a launch: at most the configured limit, polling as configured.
void attendre_le_verrou(const Supervisor& superviseur, const std::filesystem::path& donnees) {
  const auto& durees = superviseur.configuration().durees;
  if (attendre_que_le_fichier_se_libere(fichier_du_verrou_du_moteur(donnees), durees.limite_du_verrou,
                                        durees.intervalle_du_verrou, superviseur.horloge())) {
    return;
  }
  // Running out of time does not cancel the launch. An engine that finds the lock still taken ends
  // with code 4, which the start-up loop then sees as an exit.
  avertir("[backend-supervisor] le verrou du moteur est encore pris apres " +
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(durees.limite_du_verrou).count()) +
          " s : lancement quand meme");
}

bool stop_demande(const Supervisor& superviseur) { return superviseur.arret_est_demande(); }

// Waits, while a background upload leaves the port, until nothing answers there.
void attendre_le_depart_de_l_envoi_de_fond(const Supervisor& superviseur) {
  const auto& configuration = superviseur.configuration();
  auto& horloge = superviseur.horloge();
  const auto debut = horloge.monotone();
  while (true) {
    // Only silence ends the wait early; an answer of another kind, even from another application,
    // keeps it going. The probe comes before the limit check, so at least one is made whatever the
    // limit.
    if (sonder_health(configuration.adresse, configuration.durees.sonde_courte) == ReponseDeSante::Muet) return;
    if (horloge.monotone() - debut >= configuration.durees.limite_de_passation) {
      avertir("[backend-supervisor] l'envoi de fond tient encore le port apres " +
              std::to_string(
                  std::chrono::duration_cast<std::chrono::seconds>(configuration.durees.limite_de_passation).count()) +
              " s : lancement quand meme");
      return;
    }
    dormir_au_plus(horloge, debut, configuration.durees.limite_de_passation,
                   configuration.durees.intervalle_de_preparation);
  }
}

void lancer_les_relais(plateforme::Lancement& lancement) {
  // One thread per pipe, so that a quiet output does not keep the other unread: a full pipe would
  // block the engine at its next write.
  for (auto* tuyau : {&lancement.sortie, &lancement.erreurs}) {
    if (!*tuyau) continue;
    const std::string_view prefixe = tuyau == &lancement.sortie ? "[backend]" : "[backend:err]";
    // The shared holder lets the closure be copied without copying the pipe. The thread moves the
    // pipe out of it, so the closure must run only once.
    auto partage = std::make_shared<plateforme::Tuyau>(std::move(**tuyau));
    tuyau->reset();
    auto fil = plateforme::lancer_un_fil(
        "", [partage, prefixe] { relayer_la_sortie_du_moteur(std::move(*partage), prefixe); });
    if (!fil) plateforme::erreur_fatale("failed to spawn thread");
  }
}

// Readiness and, once ready, the watch. Ends with what the run must do next.
DecisionDeSupervision attendre_puis_surveiller(const Supervisor& superviseur,
                                               const std::shared_ptr<EmetteurDEvenements>& emetteur, bool mode_fond,
                                               const std::optional<std::string>& log_path,
                                               plateforme::Instant debut) {
  const auto& configuration = superviseur.configuration();
  const auto& durees = configuration.durees;
  auto& horloge = superviseur.horloge();
  // The engine must answer in the mode it was asked for. In normal mode, an answer from a
  // background engine is neither readiness nor failure: it may be the upload still leaving the
  // port, and the polling goes on.
  const ReponseDeSante attendue = mode_fond ? ReponseDeSante::NotreMoteurEnFond : ReponseDeSante::NotreMoteur;
  std::pair<ReasonCode, std::string> echec;
  bool sorti_avec_un_code = false;
  std::int32_t code = 0;
  // An engine that ends during start-up (code 4, a crash) is seen at once, not at the next poll.
  const auto guetteur = guetteur_du_moteur(superviseur);
  while (true) {
    // `debut` was taken before the process was created, so the launch itself uses up part of this
    // limit.
    if (horloge.monotone() - debut >= durees.limite_de_demarrage) {
      achever_le_moteur(superviseur);
      const auto secondes = std::chrono::duration_cast<std::chrono::seconds>(durees.limite_de_demarrage).count();
      changer_l_etat(superviseur, emetteur,
                     Failed{"le moteur n'a pas repondu en " + std::to_string(secondes) + " s",
                            ReasonCode::DemarrageTropLong, log_path});
      return Rien{};
    }
    if (stop_demande(superviseur)) {
      info("[backend-supervisor] arret demande — surveillance interrompue");
      return Rien{};
    }
    using Sortie = Resultat<std::optional<plateforme::FinDuProcessus>>;
    // The exit is read before the port is probed, so an engine already dead is not declared ready
    // because another one answers. A state without an engine gives the same empty result as one
    // still running, and the loop goes on to the probe.
    const Sortie sortie = superviseur.avec_l_etat([](EtatDuSuperviseur& e) -> Sortie {
      if (!e.moteur) return std::optional<plateforme::FinDuProcessus>();
      return e.moteur->essayer_de_lire_la_sortie();
    });
    if (!sortie) {
      // The flag sorti_avec_un_code stays false here: an end that cannot be read does not give the
      // right to the relaunch.
      echec = {ReasonCode::EtatIllisible, "etat du moteur illisible: " + sortie.error()};
      break;
    }
    if (*sortie) {
      echec = raison_de_l_arret_au_demarrage(**sortie);
      // For a signal, the value is the signal's number. Without this flag, signal 4 would pass for
      // exit code 4 and could trigger the relaunch kept for a lock already taken.
      sorti_avec_un_code = (*sortie)->maniere == plateforme::FinDuProcessus::Maniere::Code;
      code = (*sortie)->valeur;
      break;
    }
    const auto sonde = sonder_health(configuration.adresse, durees.sonde_courte);
    if (sonde == attendue) {
      // False tells an engine started by this process from the adopted one, which superviser
      // reports with true.
      changer_l_etat(superviseur, emetteur, Ready{false});
      auto reglage = durees.surveillance;
      // The watch counts from this answer. With default instants, the first probe would be due at
      // once and its gap, measured from the clock's origin, could pass for a sleep of the PC.
      reglage.derniere_sonde = reglage.derniere_reponse = horloge.monotone();
      reglage.sondes_ratees = 0;
      const auto fin = surveiller_le_moteur(superviseur, reglage, mode_fond);
      if (std::holds_alternative<Arret>(fin)) return Rien{};
      return traiter_la_mort_du_moteur(superviseur, fin, log_path);
    }
    // The engine answers but not in background mode. This is taken as final, since more polling
    // would only use up the limit before failing.
    if (mode_fond && sonde == ReponseDeSante::NotreMoteur) {
      const auto statut = echec_sans_envoi_de_fond(log_path);
      journal::erreur(kModuleDuJournal, "[backend-supervisor] " + statut.reason);
      changer_l_etat(superviseur, emetteur, statut);
      return Rien{};
    }
    dormir_en_guettant(superviseur, guetteur, durees.intervalle_de_preparation);
  }

  // The engine is gone during start-up.
  if (auto relance = relancer_apres_la_priere(superviseur, sorti_avec_un_code, code, mode_fond)) {
    avertir(
        "[backend-supervisor] code 4 juste apres la priere a l'envoi de fond : son moteur finissait -- une relance, "
        "qui attendra le verrou");
    achever_le_moteur(superviseur);
    return Relancer{*relance};
  }
  // Probed again now that the engine is gone: whatever answers on the port is something else, and
  // the failure can then be given as an occupied port instead of a plain exit.
  echec = requalifier_en_port_occupe(std::move(echec), sonder_health(configuration.adresse, durees.sonde_initiale));
  changer_l_etat(superviseur, emetteur, Failed{std::move(echec.second), echec.first, log_path});
  return Rien{};
}

DecisionDeSupervision superviser(const Supervisor& superviseur, const std::shared_ptr<EmetteurDEvenements>& emetteur) {
  const auto& configuration = superviseur.configuration();
  const auto& durees = configuration.durees;
  auto& horloge = superviseur.horloge();

  struct Debut {
    std::uint32_t tentative;
    bool mode_fond;
    std::string nom_du_journal;
  };
  // The attempt is counted and the mode and log name are copied in one hold of the lock, so the
  // run keeps the same three values to its end even if the state changes meanwhile.
  const Debut debut = superviseur.avec_l_etat([](EtatDuSuperviseur& e) {
    e.tentatives += 1;
    return Debut{e.tentatives, e.mode_fond, e.nom_du_journal};
  });
  changer_l_etat(superviseur, emetteur, Starting{debut.tentative, 0});
  const auto log_path = superviseur.chemin_du_journal(debut.nom_du_journal);
  // Ends a run that could not launch: the failure is set with its log path, and Rien means that no
  // new run follows by itself.
  const auto echouer = [&](ReasonCode code, std::string raison) -> DecisionDeSupervision {
    changer_l_etat(superviseur, emetteur, Failed{std::move(raison), code, log_path});
    return Rien{};
  };

  // Who is on the port already.
  const auto premiere_sonde = sonder_health(configuration.adresse, durees.sonde_initiale);
  if (premiere_sonde == ReponseDeSante::AutreApplication) {
    journal::erreur(kModuleDuJournal, "[backend-supervisor] " + raison_du_port_occupe());
    return echouer(ReasonCode::PortOccupe, raison_du_port_occupe());
  }
  // Tested before the adoption below, because a background run needs an engine of its own: one
  // already there is a refusal in either mode.
  if (debut.mode_fond && premiere_sonde != ReponseDeSante::Muet) {
    const std::string raison = "un moteur Pelmorane repond deja sur le port : l'envoi de fond ne le reutilise jamais";
    avertir("[backend-supervisor] " + raison);
    return echouer(ReasonCode::MoteurDejaEnMarche, raison);
  }
  if (premiere_sonde == ReponseDeSante::NotreMoteur) {
    // Adopted: neither watched nor stopped by this process, and no token kept.
    changer_l_etat(superviseur, emetteur, Ready{true});
    return Rien{};
  }
  if (premiere_sonde == ReponseDeSante::NotreMoteurEnFond) {
    // Noted whether or not the event finds a listener. If the engine launched next ends with code
    // 4, this mark is what lets relancer_apres_la_priere grant its relaunch.
    superviseur.noter_la_priere();
    info("[backend-supervisor] un envoi de fond tient le port : il est prie de s'arreter");
    // A false result is only logged and the wait follows all the same: an upload that is already
    // stopping no longer listens but may still hold the port.
    if (!signaler_evenement(kEvenementDArretDeLEnvoi)) {
      info("[backend-supervisor] aucun envoi de fond n'attendait la priere (deja en train de s'arreter ?)");
    }
    attendre_le_depart_de_l_envoi_de_fond(superviseur);
  }

  const auto ressources = configuration.dossier_des_ressources();
  if (!ressources) return echouer(ReasonCode::RessourcesIntrouvables, "ressources introuvables: " + ressources.error());
  const auto executable = *ressources / "backend-dist" / "backend";
  std::error_code erreur;
  // With the error_code overload, a path that cannot be examined counts as no engine instead of
  // throwing out of this thread.
  if (!std::filesystem::is_regular_file(executable, erreur)) {
    return echouer(ReasonCode::MoteurIntrouvable, "moteur introuvable: " + executable.string());
  }
  if (stop_demande(superviseur)) {
    info("[backend-supervisor] arret demande avant le lancement — spawn annule");
    return Rien{};
  }

  // Made anew for each launch. The engine receives it through its environment, and the state keeps
  // it only once the engine itself is stored.
  const auto jeton = plateforme::jeton_du_lanceur();
  if (!jeton) return echouer(ReasonCode::LancementImpossible, "lancement impossible: " + jeton.error());
  const auto donnees = superviseur.dossier_de_donnees();
  info("[backend-supervisor] PELMORANE_DATA_DIR=" + donnees.string());

  // A background run does not wait for the lock. If its engine ends with code 4, the run fails,
  // since the relaunch is refused in that mode.
  if (!debut.mode_fond) {
    attendre_le_verrou(superviseur, donnees);
    if (stop_demande(superviseur)) {
      info("[backend-supervisor] arret demande pendant l'attente du verrou du moteur — spawn annule");
      return Rien{};
    }
  }

  // Taken after the lock wait, so that time spent waiting for a previous engine is not charged to
  // the start-up limit of this one.
  const auto debut_du_demarrage = horloge.monotone();
  plateforme::CommandeDeLancement commande;
  commande.executable = executable;
  commande.dossier_de_travail = executable.parent_path();
  commande.environnement = environnement_du_moteur(superviseur, donnees, *jeton, debut.mode_fond);
  commande.sorties = plateforme::FluxDeSortie::Tuyaux;
  commande.priorite_reduite = debut.mode_fond;

  auto lanceur = superviseur.lanceur();
  if (!lanceur) return echouer(ReasonCode::LancementImpossible, "lancement impossible: " + lanceur.error());
  auto lancement = (*lanceur)->lancer(commande);
  if (!lancement) return echouer(ReasonCode::LancementImpossible, "lancement impossible: " + lancement.error());
  // The job holds the engine and every process it starts: all killed when the job is
  // closed or this program dies.
  std::optional<plateforme::Job> job = lancement->processus.job();
  // The launch goes on without a job. The state then holds an engine with an empty job, and ending
  // it rests on killing the process.
  if (lancement->job_indisponible) {
    avertir("[backend-supervisor] Job Object indisponible (" + *lancement->job_indisponible +
            ") — repli: kill explicite seulement");
    job.reset();
  }
  // Started before the engine is stored, even if a stop is about to cancel it: an engine that
  // writes a lot before its first answer would otherwise block on a full pipe and never become
  // ready.
  lancer_les_relais(*lancement);

  struct Anciens {
    std::optional<plateforme::ProcessusEnfant> moteur;
    std::optional<plateforme::Job> job;
  };
  // The stop flag is read and the engine stored in one hold of the lock. A stop asked earlier is
  // seen here and the engine is killed below; one asked later finds the engine in the state. With
  // two separate holds, a stop falling between them would miss the engine.
  std::optional<Anciens> anciens = superviseur.avec_l_etat([&](EtatDuSuperviseur& e) -> std::optional<Anciens> {
    if (e.arret_demande) return std::nullopt;
    Anciens remplaces{std::exchange(e.moteur, std::move(lancement->processus)), std::exchange(e.job, job)};
    e.jeton = *jeton;
    return remplaces;
  });
  // On refusal the lambda returned before moving anything, so `lancement` still owns the process
  // and can kill it.
  if (!anciens) {
    info("[backend-supervisor] arret demande pendant le lancement — moteur arrete aussitot");
    (void)lancement->processus.tuer();
    lancement->processus.job().fermer();
    return Rien{};
  }
  // What a previous run left is released here, out of the lock.
  if (anciens->job) anciens->job->fermer();
  // Destroys the old process object now. Left to the end of the function, it would live through
  // the whole watch of the new engine.
  anciens.reset();

  return attendre_puis_surveiller(superviseur, emetteur, debut.mode_fond, log_path, debut_du_demarrage);
}

}  // namespace

std::string texte_de_la_fin(const plateforme::FinDuProcessus& fin) {
  if (fin.maniere == plateforme::FinDuProcessus::Maniere::Code) return texte_du_code_de_sortie(fin.valeur);
  return std::to_string(fin.code_equivalent()) + " (signal " + std::to_string(fin.valeur) + ")";
}

std::pair<ReasonCode, std::string> raison_de_l_arret_au_demarrage(const plateforme::FinDuProcessus& fin) {
  if (fin.maniere == plateforme::FinDuProcessus::Maniere::Code) return raison_de_l_arret_au_demarrage(fin.valeur);
  // A signal is not a code chosen by the engine, so it gets the general reason. Signal 9 gives "le
  // moteur s'est arrete (code 137 (signal 9))".
  return {ReasonCode::ProcessusMort, "le moteur s'est arrete (code " + texte_de_la_fin(fin) + ")"};
}

std::optional<Starting> relancer_apres_la_priere(const Supervisor& superviseur, bool sorti_avec_un_code,
                                                 std::int32_t code, bool mode_fond) {
  return superviseur.avec_l_etat([&](EtatDuSuperviseur& e) -> std::optional<Starting> {
    // The tests and the setting of the mark share one hold of the lock, so two runs cannot both
    // obtain the relaunch.
    if (e.arret_demande || !sorti_avec_un_code || code != 4 || mode_fond || !e.priere_envoyee ||
        e.relance_apres_priere_faite) {
      return std::nullopt;
    }
    e.relance_apres_priere_faite = true;
    // The counter itself is not raised, because the new run does that. With one attempt made, the
    // state announces 2 here, then superviser raises the counter to 2 and the numbers agree.
    const Starting statut{e.tentatives + 1, 0};
    e.statut = statut;
    return statut;
  });
}

void demarrer_la_supervision(const Supervisor& superviseur, std::shared_ptr<EmetteurDEvenements> emetteur) {
  // Counted on the calling thread before the new one exists, so there is no moment when a run has
  // been asked for but is not counted.
  superviseur.avec_l_etat([](EtatDuSuperviseur& e) { e.supervisions_en_cours += 1; });
  // Held by a shared pointer to keep the closure copyable. The thread moves the guard into the
  // run's parameter, which ties its release to the end of the run and not to that of the closure.
  auto garde = std::make_shared<GardeDeSupervision>(superviseur);
  auto fil = plateforme::lancer_un_fil("backend-supervisor", [superviseur, emetteur = std::move(emetteur), garde] {
    superviser_le_moteur(superviseur, emetteur, std::move(*garde));
  });
  if (!fil) plateforme::erreur_fatale("thread backend-supervisor");
}

void superviser_le_moteur(const Supervisor& superviseur, const std::shared_ptr<EmetteurDEvenements>& emetteur,
                          GardeDeSupervision garde) {
  auto decision = superviser(superviseur, emetteur);
  appliquer_la_decision(superviseur, emetteur, std::move(decision));
  // The guard goes last: a relaunch counts its own run before this one stops counting.
  (void)garde;
}

void appliquer_la_decision(const Supervisor& superviseur, const std::shared_ptr<EmetteurDEvenements>& emetteur,
                           DecisionDeSupervision decision) {
  if (auto* relancer = std::get_if<Relancer>(&decision)) {
    // Published before the new run starts, so that listeners get this Starting ahead of whatever
    // that run publishes.
    publier_l_etat(superviseur, emetteur, relancer->statut);
    demarrer_la_supervision(superviseur, emetteur);
  } else if (auto* publier = std::get_if<Publier>(&decision)) {
    publier_l_etat(superviseur, emetteur, publier->statut);
  }
}

void relayer_la_sortie_du_moteur(plateforme::Tuyau tuyau, std::string_view prefixe) {
  std::array<char, 8192> tampon;
  // The first bytes of the line, and the count of those beyond: a line without end (a
  // progress bar rewritten with carriage returns only) must not grow without limit. A few
  // bytes past the limit are kept to cut it on a character's boundary.
  std::string ligne;
  std::size_t longueur = 0;
  const auto relayer = [&] {
    std::size_t gardes = std::min(ligne.size(), kLongueurMaximaleDUneLigne);
    if (longueur > kLongueurMaximaleDUneLigne) {
      // Steps back while the first dropped byte is a UTF-8 continuation byte. If a three-byte
      // character starts at offset 65535, byte 65536 continues it and the cut moves to 65535; a
      // line of 70000 bytes then reports 4465 omitted. Three steps are enough, as a character has
      // at most four bytes.
      while (gardes > kLongueurMaximaleDUneLigne - 3 && (static_cast<unsigned char>(ligne[gardes]) & 0xC0) == 0x80) {
        --gardes;
      }
    }
    // Invalid bytes are replaced after the cut, so the count of omitted bytes is in bytes as the
    // engine wrote them.
    std::string texte = utf8::remplacer_l_invalide(std::string_view(ligne).substr(0, gardes));
    const bool tronquee = longueur > gardes;
    // The end of the line, not of what was kept of it, loses its carriage returns.
    while (!tronquee && !texte.empty() && (texte.back() == '\n' || texte.back() == '\r')) texte.pop_back();
    std::string message = std::string(prefixe) + " " + texte;
    if (tronquee) message += " [ligne tronquee : " + std::to_string(longueur - gardes) + " octets omis]";
    journal::info(kModuleDuJournal, message);
    ligne.clear();
    longueur = 0;
  };
  const auto garder = [&](std::string_view morceau) {
    longueur += morceau.size();
    // The spare bytes let relayer read the byte just after the limit. The total length grows even
    // when nothing more is kept, which is how a cut line is recognized.
    const std::size_t place = kLongueurMaximaleDUneLigne + 4;
    if (ligne.size() < place) ligne.append(morceau.substr(0, place - ligne.size()));
  };
  while (true) {
    const auto lu = tuyau.lire(std::span<char>(tampon));
    // A read error ends the relay just as the end of the output does. `ligne` outlives each read,
    // so "ab" followed by "c\n" gives the single message "abc", and a character split between two
    // reads is decoded whole.
    if (!lu || *lu == 0) break;
    std::string_view morceau(tampon.data(), *lu);
    while (!morceau.empty()) {
      const auto fin = morceau.find('\n');
      if (fin == std::string_view::npos) {
        garder(morceau);
        break;
      }
      // The line feed itself is no part of the line's text.
      garder(morceau.substr(0, fin));
      morceau.remove_prefix(fin + 1);
      relayer();
    }
  }
  // Logs a last line that has no line feed. Output that ends with one leaves a zero length here
  // and adds no empty message.
  if (longueur > 0) relayer();
  tuyau.fermer();
}

}  // namespace pelmorane::backend
