/*
 * Checks on the calling thread that the running program is the installed copy, then starts a
 * thread that compares the registered task with the wanted definition and writes it when they
 * differ. The program path, the scheduler and the clock come through the context's functions. On
 * the thread, the scheduler is initialised first, its folder is released before terminer, and
 * terminer is called only after an initialisation that succeeded. A failure is logged and not
 * passed on.
 */
#include "tache_planifiee/tache_planifiee.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "commun/texte_unicode.h"
#include "commun/utf8.h"
#include "plateforme/fils.h"
#include "plateforme/journal.h"
#include "tache_planifiee/definition_de_la_tache.h"

namespace pelmorane::tache_planifiee {

namespace {

constexpr const char* kModule = "tache_planifiee";
// The registration logs under the name of the scheduler's platform part, as on the target.
constexpr const char* kModuleDuPlanificateur = "tache_planifiee::windows_impl";

// Present: set, valid Unicode and not blank once trimmed.
std::optional<std::string> variable_presente(const char* nom) {
  const char* valeur = std::getenv(nom);
  if (valeur == nullptr || !utf8::est_valide(valeur) || utf8::rogner(valeur).empty()) return std::nullopt;
  // Returned untrimmed; dossier_installe trims LOCALAPPDATA itself.
  return std::string(valeur);
}

// The user name: USERNAME, else, on Linux where sessions do not set it, USER.
std::optional<std::string> nom_de_l_utilisateur() {
  if (auto nom = variable_presente("USERNAME")) return nom;
  return variable_presente("USER");
}

Resultat<std::string> chemin_de_l_exe() {
  std::string tampon(4096, '\0');
  const ssize_t longueur = ::readlink("/proc/self/exe", tampon.data(), tampon.size());
  if (longueur < 0) return echec(std::strerror(errno));
  // readlink neither adds an end mark nor reports a cut: a full buffer may hold a truncated path,
  // so 4095 bytes pass and 4096 are refused.
  if (static_cast<std::size_t>(longueur) == tampon.size()) return echec("chemin trop long");
  tampon.resize(static_cast<std::size_t>(longueur));
  return utf8::remplacer_l_invalide(tampon);
}

}  // namespace

ContexteDeLaTache contexte_du_systeme() {
  ContexteDeLaTache contexte;
  contexte.chemin_du_programme = chemin_de_l_exe;
  // Only stored here: inscrire_la_tache calls it on the registration thread, and the user's
  // settings are read then.
  contexte.planificateur = [] {
    return plateforme::planificateur_du_systeme(plateforme::reglages_du_planificateur_de_l_utilisateur());
  };
  contexte.maintenant = [] { return std::chrono::system_clock::now(); };
  return contexte;
}

// The first usable variable wins. A relative XDG_DATA_HOME is passed over, so HOME set to /srv/u
// then gives /srv/u/.local/share/Pelmorane.
std::optional<std::string> dossier_installe() {
  std::string base;
  if (auto local = variable_presente("LOCALAPPDATA")) {
    base = std::string(utf8::rogner(*local));
  } else if (auto xdg = variable_presente("XDG_DATA_HOME"); xdg && xdg->starts_with('/')) {
    base = *xdg;
  } else if (auto maison = variable_presente("HOME")) {
    base = (std::filesystem::path(*maison) / ".local" / "share").string();
  } else {
    return std::nullopt;
  }
  // est_l_exe_installe compares texts, so a doubled slash would make the installed copy look
  // foreign.
  if (!base.ends_with('/')) base += '/';
  return base + "Pelmorane";
}

bool est_l_exe_installe(const std::string& chemin_du_programme, const std::optional<std::string>& dossier) {
  if (!dossier) return false;
  const auto parent = std::filesystem::path(chemin_du_programme).parent_path();
  // A bare file name has an empty parent and a root is its own parent; neither names a folder that
  // could be the installed one.
  if (parent.empty() || parent == std::filesystem::path(chemin_du_programme)) return false;
  return texte_unicode::en_minuscules(parent.string()) == texte_unicode::en_minuscules(*dossier);
}

void enregistrer_la_tache_planifiee(ContexteDeLaTache contexte) {
  auto chemin = contexte.chemin_du_programme();
  if (!chemin) {
    journal::avertissement(kModule, "[tache-planifiee] chemin de l'exe illisible (" + chemin.error() +
                                        ") : tache non enregistree");
    return;
  }
  if (!est_l_exe_installe(*chemin, dossier_installe())) {
    journal::info(kModule, "[tache-planifiee] " + *chemin +
                               " n'est pas l'exe installe (%LOCALAPPDATA%\\Pelmorane) : pas de tache planifiee, pas "
                               "d'envoi des photos logiciel ferme");
    return;
  }
  // The closure owns the context and a copy of the path, because this function may return while
  // the thread still uses them.
  auto fil = plateforme::lancer_un_fil("tache-planifiee", [contexte = std::move(contexte), chemin = *chemin] {
    fil_de_la_tache_planifiee(contexte, chemin);
  });
  if (!fil)
    journal::avertissement(kModule, "[tache-planifiee] fil impossible a lancer (" + fil.error() +
                                        ") : tache non enregistree");
}

void fil_de_la_tache_planifiee(const ContexteDeLaTache& contexte, const std::string& chemin_du_programme) {
  inscrire_la_tache(contexte, chemin_du_programme);
}

// An early return leaves both the registered task and the old start-up value untouched.
void inscrire_la_tache(const ContexteDeLaTache& contexte, const std::string& chemin_du_programme) {
  const auto nom = nom_de_l_utilisateur();
  if (!nom) {
    journal::avertissement(kModuleDuPlanificateur, "[tache-planifiee] USERNAME absent : tache non enregistree");
    return;
  }
  const auto domaine = variable_presente("USERDOMAIN");
  // Domain ATELIER and name poste give ATELIER\poste; without a domain the bare name is used. The
  // task name below takes the user name alone.
  const std::string utilisateur = domaine ? *domaine + "\\" + *nom : *nom;
  const std::string nom_de_la_tache = std::string(kPrefixeDuNomDeLaTache) + *nom;
  const std::string chemin = utf8::remplacer_l_invalide(chemin_du_programme);

  auto planificateur = contexte.planificateur();
  if (!planificateur->initialiser()) {
    journal::avertissement(kModuleDuPlanificateur, "[tache-planifiee] COM indisponible : tache non enregistree");
    return;
  }
  auto dossier = planificateur->dossier_racine();
  if (!dossier) {
    journal::avertissement(kModuleDuPlanificateur, "[tache-planifiee] Planificateur de taches injoignable (" +
                                                       plateforme::texte_de_l_erreur(dossier.error()) +
                                                       ") : tache non enregistree");
    planificateur->terminer();
    return;
  }

  std::optional<std::string> enregistree;
  // A definition that cannot be read leaves enregistree empty, which tache_deja_a_jour treats as
  // out of date, so the task is written again.
  if (auto definition = (*dossier)->definition(nom_de_la_tache)) enregistree = texte_unicode::depuis_utf16(*definition);
  if (tache_deja_a_jour(enregistree, chemin)) {
    journal::info(kModuleDuPlanificateur, "[tache-planifiee] \u00AB " + nom_de_la_tache + " \u00BB deja a jour");
  } else {
    const std::string definition = xml_de_la_tache(chemin, utilisateur, date_en_texte(contexte.maintenant()));
    if (auto inscrite = (*dossier)->enregistrer(nom_de_la_tache, texte_unicode::vers_utf16(definition)); inscrite) {
      journal::info(kModuleDuPlanificateur,
                    "[tache-planifiee] \u00AB " + nom_de_la_tache + " \u00BB enregistree (" + chemin + " --envoi-seul)");
    } else {
      journal::avertissement(kModuleDuPlanificateur, "[tache-planifiee] \u00AB " + nom_de_la_tache + " \u00BB refusee (" +
                                                         plateforme::texte_de_l_erreur(inscrite.error()) + ")");
    }
  }
  // Reached whether the task was up to date, registered or refused.
  planificateur->supprimer_la_valeur_de_lancement(kValeurDeLancement);
  // The folder comes from the open scheduler session, so it has to go before terminer closes that
  // session; the end of the scope would release it too late.
  dossier->reset();
  planificateur->terminer();
}

}  // namespace pelmorane::tache_planifiee
