#include "plateforme/planificateur.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "commun/texte_unicode.h"
#include "commun/utf8.h"
#include "plateforme/linux/dbus_prive.h"
#include "plateforme/reseau.h"

namespace pelmorane::plateforme {

namespace {

using linux_::ConnexionPrivee;
using linux_::ErreurDBus;
using linux_::Message;

constexpr int kDelaiDBusMs = 5000;
// What Windows answers for a scheduler it cannot reach, and for a refused definition.
constexpr std::uint32_t kServeurIndisponible = 0x800706BA;
constexpr std::uint32_t kDefinitionRefusee = 0x80041318;  // SCHED_E_MALFORMEDXML
constexpr std::uint32_t kEchecGeneral = 0x80004005;
// What the kiosk's environment says that the send-only run needs as well, in this order.
constexpr const char* kVariablesDeLaBorne[] = {"LOCALAPPDATA",     "XDG_DATA_HOME", "PELMORANE_RESSOURCES",
                                               "PELMORANE_OBJETS_NOMMES", "DISPLAY",   "WAYLAND_DISPLAY",
                                               "XAUTHORITY"};

std::optional<std::string> variable(const char* nom) {
  const char* valeur = std::getenv(nom);
  if (valeur == nullptr || *valeur == '\0') return std::nullopt;
  return std::string(valeur);
}

std::string adresse_du_bus_de_l_utilisateur(const std::string& reglee) {
  return reglee.empty() ? linux_::adresse_du_bus_de_session() : reglee;
}

Message appel_au_gestionnaire(const char* interface, const char* methode) {
  return Message(
      dbus_message_new_method_call("org.freedesktop.systemd1", "/org/freedesktop/systemd1", interface, methode));
}

std::expected<DBusMessage*, std::string> appeler(DBusConnection* connexion, DBusMessage* appel) {
  return linux_::appeler(connexion, appel, kDelaiDBusMs);
}

// One value of the unit files, in double quotes: backslashes and quotes escaped, the
// manager's specifiers ("%") and, in arguments where it expands them, variables ("$")
// doubled, so that a value is taken as it stands. Line breaks and other controls cannot be
// written at all.
std::optional<std::string> valeur_d_unite(std::string_view valeur, bool avec_variables) {
  std::string sortie = "\"";
  for (const char c : valeur) {
    const auto octet = static_cast<unsigned char>(c);
    if (octet < 0x20 || octet == 0x7F) return std::nullopt;
    if (c == '\\' || c == '"') sortie += '\\';
    if (c == '%') sortie += '%';
    if (c == '$' && avec_variables) sortie += '$';
    sortie += c;
  }
  return sortie + "\"";
}

// The manager runs no program whose path holds quotes or backslashes.
std::optional<std::string> programme_d_unite(std::string_view chemin) {
  if (chemin.find_first_of("\"'\\") != std::string_view::npos) return std::nullopt;
  return valeur_d_unite(chemin, false);
}

std::string sans_entites(std::string_view texte) {
  std::string sortie;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    static constexpr std::pair<std::string_view, char> kEntites[] = {
        {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};
    bool remplacee = false;
    for (const auto& [entite, caractere] : kEntites) {
      if (texte.substr(i, entite.size()) == entite) {
        sortie += caractere;
        i += entite.size() - 1;
        remplacee = true;
        break;
      }
    }
    if (!remplacee) sortie += texte[i];
  }
  return sortie;
}

std::optional<std::string> texte_de_l_element(std::string_view xml, std::string_view element) {
  const std::string ouverture = "<" + std::string(element) + ">";
  const std::string fermeture = "</" + std::string(element) + ">";
  const auto debut = xml.find(ouverture);
  if (debut == std::string_view::npos) return std::nullopt;
  const auto fin = xml.find(fermeture, debut + ouverture.size());
  if (fin == std::string_view::npos) return std::nullopt;
  return sans_entites(xml.substr(debut + ouverture.size(), fin - debut - ouverture.size()));
}

// The definition's action and settings as units. The triggers become the timer: the
// log-on trigger's 1-minute delay is counted from the start of the user's manager (the
// log-on), the 5-minute repetition runs on the wall clock from midnight like the time
// trigger, and the random delay of up to 1 minute applies to every start.
std::expected<UnitesDeLaTache, std::string> unites_de_la_definition(std::string_view xml) {
  auto commande = texte_de_l_element(xml, "Command");
  if (!commande) return std::unexpected(std::string("définition sans commande"));
  if (commande->size() >= 2 && commande->front() == '"' && commande->back() == '"')
    *commande = commande->substr(1, commande->size() - 2);
  if (commande->empty() || commande->front() != '/')
    return std::unexpected(std::string("commande de la tâche sans chemin absolu"));
  const auto arguments = texte_de_l_element(xml, "Arguments").value_or("");

  std::string ligne_d_execution;
  const auto programme = programme_d_unite(*commande);
  if (!programme) return std::unexpected(std::string("chemin du programme impossible à écrire dans une unité"));
  ligne_d_execution = *programme;
  std::istringstream mots(arguments);
  for (std::string mot; mots >> mot;) {
    const auto argument = valeur_d_unite(mot, true);
    if (!argument) return std::unexpected(std::string("argument impossible à écrire dans une unité"));
    ligne_d_execution += " " + *argument;
  }

  UnitesDeLaTache unites;
  unites.service =
      "[Unit]\n"
      "Description=Pelmorane - envoi des photos\n"
      // Once the desktop is there, when the session starts one: the tray icon has its place.
      "After=graphical-session.target\n"
      "\n"
      "[Service]\n"
      // One run at a time: a trigger that comes while the run goes on finds the unit active
      // and is ignored.
      "Type=exec\n";
  // "Only with a network": the manager has no such setting; the program answers it itself,
  // and a run without a network is skipped, not failed.
  if (texte_de_l_element(xml, "RunOnlyIfNetworkAvailable") == "true") {
    unites.service += "ExecCondition=" + *programme + " " + *valeur_d_unite(kArgumentDuReseau, true) + "\n";
  }
  unites.service += "ExecStart=" + ligne_d_execution + "\n";
  // The manager runs the unit in its own environment, not the kiosk's: the send-only run
  // must find the same data, resources and named objects as the kiosk that registered it,
  // and the display it had.
  for (const char* nom : kVariablesDeLaBorne) {
    const auto present = variable(nom);
    if (!present || utf8::rogner(*present).empty()) continue;
    const auto valeur = valeur_d_unite(std::string(nom) + "=" + *present, false);
    if (!valeur) return std::unexpected(std::string(nom) + " impossible à écrire dans une unité");
    unites.service += "Environment=" + *valeur + "\n";
  }
  unites.service +=
      "RuntimeMaxSec=4h\n"
      "Nice=5\n";
  unites.minuterie =
      "[Unit]\n"
      "Description=Pelmorane - envoi des photos, a l'ouverture de session puis toutes les 5 minutes\n"
      "\n"
      "[Timer]\n"
      "OnStartupSec=1min\n"
      "OnCalendar=*-*-* *:00/5:00\n"
      "RandomizedDelaySec=1min\n"
      "AccuracySec=1s\n"
      "Persistent=true\n"
      "Unit=" + std::string(kServiceDeLaTache) + "\n"
      "\n"
      "[Install]\n"
      "WantedBy=timers.target\n";
  return unites;
}

// The task's file name: the task name with every byte that could leave the folder or
// confuse a listing written as %HH.
std::string nom_de_fichier(std::string_view nom) {
  std::string sortie;
  for (const char c : nom) {
    const auto octet = static_cast<unsigned char>(c);
    if (octet < 0x20 || octet == 0x7F || c == '/' || c == '%' || (sortie.empty() && c == '.')) {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", octet);
      sortie += code;
    } else {
      sortie += c;
    }
  }
  return sortie + ".xml";
}

std::optional<std::string> lire(const std::filesystem::path& chemin) {
  std::ifstream flux(chemin, std::ios::binary);
  if (!flux) return std::nullopt;
  std::ostringstream contenu;
  contenu << flux.rdbuf();
  if (flux.bad()) return std::nullopt;
  return contenu.str();
}

// Written beside, then renamed over: a reader never sees half a file. The file beside is
// made anew, never opened through what is left at its name (a link would have the content
// written wherever it points), and reaches the disk before it takes the real name.
std::expected<void, std::string> ecrire(const std::filesystem::path& chemin, std::string_view contenu) {
  std::error_code erreur;
  std::filesystem::create_directories(chemin.parent_path(), erreur);
  if (erreur) return std::unexpected("dossier " + chemin.parent_path().string() + " impossible à créer : " + erreur.message());
  const auto provisoire = chemin.string() + ".provisoire";
  const auto abandonner = [&provisoire](int descripteur) {
    const std::string raison = std::strerror(errno);
    if (descripteur >= 0) ::close(descripteur);
    ::unlink(provisoire.c_str());
    return std::unexpected(provisoire + " impossible à écrire : " + raison);
  };
  if (::unlink(provisoire.c_str()) != 0 && errno != ENOENT) return abandonner(-1);
  const int descripteur = ::open(provisoire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descripteur < 0) return abandonner(-1);
  for (std::size_t ecrits = 0; ecrits < contenu.size();) {
    const ssize_t n = ::write(descripteur, contenu.data() + ecrits, contenu.size() - ecrits);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return abandonner(descripteur);
    }
    ecrits += static_cast<std::size_t>(n);
  }
  if (::fsync(descripteur) != 0) return abandonner(descripteur);
  if (::close(descripteur) != 0) return abandonner(-1);
  std::filesystem::rename(provisoire, chemin, erreur);
  if (erreur) {
    ::unlink(provisoire.c_str());
    return std::unexpected(chemin.string() + " impossible à écrire : " + erreur.message());
  }
  return {};
}

std::string en_octets_utf16(const std::u16string& texte) {
  // Little-endian with its byte-order mark, as the scheduler stores its definitions.
  std::string octets = "\xFF\xFE";
  for (const char16_t u : texte) {
    octets += static_cast<char>(u & 0xFF);
    octets += static_cast<char>(u >> 8);
  }
  return octets;
}

std::optional<std::u16string> depuis_les_octets_utf16(const std::string& octets) {
  if (octets.size() < 2 || octets.size() % 2 != 0 || octets.compare(0, 2, "\xFF\xFE") != 0) return std::nullopt;
  std::u16string texte;
  for (std::size_t i = 2; i + 1 < octets.size(); i += 2)
    texte += static_cast<char16_t>(static_cast<unsigned char>(octets[i]) | (static_cast<unsigned char>(octets[i + 1]) << 8));
  return texte;
}

class DossierSystemd final : public DossierDeTaches {
 public:
  DossierSystemd(std::shared_ptr<ConnexionPrivee> connexion, const ReglagesDuPlanificateur& reglages)
      : connexion_(std::move(connexion)), reglages_(reglages) {}

  std::optional<std::u16string> definition(std::string_view nom) override {
    // A definition counts as registered only while its timer is installed too.
    std::error_code erreur;
    if (!std::filesystem::exists(reglages_.dossier_des_unites / kMinuterieDeLaTache, erreur)) return std::nullopt;
    const auto octets = lire(reglages_.dossier_des_taches / nom_de_fichier(nom));
    if (!octets) return std::nullopt;
    return depuis_les_octets_utf16(*octets);
  }

  ResultatDuPlanificateur<void> enregistrer(std::string_view nom, const std::u16string& definition) override {
    const auto unites = unites_de_la_definition(texte_unicode::depuis_utf16(definition));
    if (!unites) return std::unexpected(ErreurDuPlanificateur{unites.error(), kDefinitionRefusee});
    for (const auto& [fichier, contenu] : {std::pair{kServiceDeLaTache, std::string_view(unites->service)},
                                           std::pair{kMinuterieDeLaTache, std::string_view(unites->minuterie)}}) {
      if (auto ecrit = ecrire(reglages_.dossier_des_unites / fichier, contenu); !ecrit)
        return std::unexpected(ErreurDuPlanificateur{ecrit.error(), kEchecGeneral});
    }
    if (auto active = activer_la_minuterie(); !active)
      return std::unexpected(ErreurDuPlanificateur{active.error(), kEchecGeneral});
    // Kept last: a definition on disk means the manager took its units.
    if (auto ecrit = ecrire(reglages_.dossier_des_taches / nom_de_fichier(nom), en_octets_utf16(definition)); !ecrit)
      return std::unexpected(ErreurDuPlanificateur{ecrit.error(), kEchecGeneral});
    return {};
  }

 private:
  std::expected<void, std::string> activer_la_minuterie() {
    DBusConnection* c = connexion_->brute();
    {
      Message appel = appel_au_gestionnaire("org.freedesktop.systemd1.Manager", "Reload");
      auto reponse = appeler(c, appel.brut);
      if (!reponse) return std::unexpected("Reload refusé (" + reponse.error() + ")");
      Message tenue(*reponse);
    }
    {
      Message appel = appel_au_gestionnaire("org.freedesktop.systemd1.Manager", "EnableUnitFiles");
      if (appel.brut == nullptr) return std::unexpected(std::string("mémoire épuisée"));
      DBusMessageIter arguments, fichiers;
      dbus_message_iter_init_append(appel.brut, &arguments);
      dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &fichiers);
      const std::string minuterie(kMinuterieDeLaTache);
      const char* nom = minuterie.c_str();
      dbus_message_iter_append_basic(&fichiers, DBUS_TYPE_STRING, &nom);
      dbus_message_iter_close_container(&arguments, &fichiers);
      const dbus_bool_t temporaire = FALSE;
      const dbus_bool_t forcer = TRUE;
      dbus_message_iter_append_basic(&arguments, DBUS_TYPE_BOOLEAN, &temporaire);
      dbus_message_iter_append_basic(&arguments, DBUS_TYPE_BOOLEAN, &forcer);
      auto reponse = appeler(c, appel.brut);
      if (!reponse) return std::unexpected("EnableUnitFiles refusé (" + reponse.error() + ")");
      Message tenue(*reponse);
    }
    {
      Message appel = appel_au_gestionnaire("org.freedesktop.systemd1.Manager", "StartUnit");
      if (appel.brut == nullptr) return std::unexpected(std::string("mémoire épuisée"));
      const std::string minuterie(kMinuterieDeLaTache);
      const char* nom = minuterie.c_str();
      const char* mode = "replace";
      dbus_message_append_args(appel.brut, DBUS_TYPE_STRING, &nom, DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID);
      auto reponse = appeler(c, appel.brut);
      if (!reponse) return std::unexpected("StartUnit refusé (" + reponse.error() + ")");
      Message tenue(*reponse);
    }
    return {};
  }

  std::shared_ptr<ConnexionPrivee> connexion_;
  ReglagesDuPlanificateur reglages_;
};

class PlanificateurSystemd final : public PlanificateurDeTaches {
 public:
  explicit PlanificateurSystemd(ReglagesDuPlanificateur reglages) : reglages_(std::move(reglages)) {}

  bool initialiser() override { return true; }

  ResultatDuPlanificateur<std::unique_ptr<DossierDeTaches>> dossier_racine() override {
    const std::string adresse = adresse_du_bus_de_l_utilisateur(reglages_.adresse_du_bus);
    if (adresse.empty())
      return std::unexpected(ErreurDuPlanificateur{"pas de bus de session pour joindre systemd --user", kServeurIndisponible});
    ErreurDBus erreur;
    DBusConnection* brute = dbus_connection_open_private(adresse.c_str(), &erreur);
    if (brute == nullptr)
      return std::unexpected(ErreurDuPlanificateur{"bus de session injoignable : " + erreur.texte(), kServeurIndisponible});
    auto connexion = std::make_shared<ConnexionPrivee>(brute);
    dbus_connection_set_exit_on_disconnect(brute, FALSE);
    if (!dbus_bus_register(brute, &erreur))
      return std::unexpected(ErreurDuPlanificateur{"bus de session injoignable : " + erreur.texte(), kServeurIndisponible});
    // The manager answers for itself: its version read back.
    Message appel = appel_au_gestionnaire("org.freedesktop.DBus.Properties", "Get");
    if (appel.brut != nullptr) {
      const char* interface = "org.freedesktop.systemd1.Manager";
      const char* propriete = "Version";
      dbus_message_append_args(appel.brut, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &propriete, DBUS_TYPE_INVALID);
    }
    auto reponse = appeler(brute, appel.brut);
    if (!reponse)
      return std::unexpected(
          ErreurDuPlanificateur{"gestionnaire systemd de l'utilisateur absent : " + reponse.error(), kServeurIndisponible});
    Message tenue(*reponse);
    return std::make_unique<DossierSystemd>(std::move(connexion), reglages_);
  }

  void supprimer_la_valeur_de_lancement(std::string_view nom) override {
    std::error_code erreur;
    std::filesystem::remove(reglages_.dossier_du_demarrage / (std::string(nom) + ".desktop"), erreur);
  }

  void terminer() override {}

 private:
  ReglagesDuPlanificateur reglages_;
};

}  // namespace

std::expected<UnitesDeLaTache, std::string> unites_de_la_tache(std::string_view definition) {
  return unites_de_la_definition(definition);
}

std::string texte_de_l_erreur(const ErreurDuPlanificateur& erreur) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", erreur.code);
  if (erreur.message.empty()) return code;
  return erreur.message + " (" + code + ")";
}

ReglagesDuPlanificateur reglages_du_planificateur_de_l_utilisateur() {
  std::filesystem::path configuration;
  if (auto xdg = variable("XDG_CONFIG_HOME"); xdg && xdg->starts_with('/'))
    configuration = *xdg;
  else if (auto maison = variable("HOME"))
    configuration = std::filesystem::path(*maison) / ".config";
  else
    configuration = ".config";
  ReglagesDuPlanificateur reglages;
  reglages.dossier_des_taches = configuration / "pelmorane" / "taches";
  reglages.dossier_des_unites = configuration / "systemd" / "user";
  reglages.dossier_du_demarrage = configuration / "autostart";
  return reglages;
}

std::unique_ptr<PlanificateurDeTaches> planificateur_du_systeme(ReglagesDuPlanificateur reglages) {
  return std::make_unique<PlanificateurSystemd>(std::move(reglages));
}

}  // namespace pelmorane::plateforme
