/*
 * Lets a page write files, either in one go or through an open file kept as a numbered resource.
 * Both ways read their options into an Ouverture and go through ouvrir, which asks the
 * application's file scope about the path before it opens anything. The one-shot commands write
 * and close at once, while "open" hands its descriptor to a FichierOuvert that later "write" calls
 * of the same window find by number. A failure of ouvrir is logged with the source of the call as
 * well as sent back to the page.
 */
#include "vantor/facilites/fichiers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plateforme/journal.h"
#include "vantor/arguments.h"
#include "vantor/facilites/portee_des_fichiers.h"
#include "vantor/facilites/ressources.h"

namespace vantor::facilites {

namespace {

// Owns the descriptor, which closes when the object goes, so nothing else may close the number or
// keep it longer than the object. The path is the one the page gave, not the resolved one that was
// opened.
class FichierOuvert final : public Ressource {
 public:
  FichierOuvert(int descripteur, std::filesystem::path chemin) : descripteur_(descripteur), chemin_(std::move(chemin)) {}
  ~FichierOuvert() override { ::close(descripteur_); }
  int descripteur() const { return descripteur_; }
  const std::filesystem::path& chemin() const { return chemin_; }

 private:
  int descripteur_;
  std::filesystem::path chemin_;
};

struct Ouverture {
  bool ecriture = false;
  bool ajout = false;
  bool tronquer = false;
  bool creer = false;
  bool creer_nouveau = false;
  bool lecture = false;
};

// Starts from the defaults of the command and changes only the keys that are present and not null.
// With the defaults of write_text_file, {"append": true} therefore leaves write, truncate and
// create set too, and ouvrir has to settle append against truncate.
pelmorane::Resultat<Ouverture> lire_l_ouverture(const std::string& commande, const Json& arguments, Ouverture defaut) {
  if (!arguments.contains("options") || arguments["options"].is_null()) return defaut;
  const auto& options = arguments["options"];
  if (!options.is_object()) return pelmorane::echec(arguments_invalides(commande, "options", type_invalide(options, "a map")));
  Ouverture ouverture = defaut;
  const auto lire = [&](const char* cle, bool& valeur) -> pelmorane::Statut {
    if (!options.contains(cle) || options[cle].is_null()) return {};
    if (!options[cle].is_boolean())
      return pelmorane::echec(arguments_invalides(commande, cle, type_invalide(options[cle], "a boolean")));
    valeur = options[cle].get<bool>();
    return {};
  };
  for (auto [cle, valeur] : {std::pair<const char*, bool*>{"write", &ouverture.ecriture}, {"append", &ouverture.ajout},
                             {"truncate", &ouverture.tronquer}, {"create", &ouverture.creer},
                             {"createNew", &ouverture.creer_nouveau}, {"read", &ouverture.lecture}})
    if (auto lu = lire(cle, *valeur); !lu) return pelmorane::echec(lu.error());
  return ouverture;
}

pelmorane::Resultat<std::string> lire_les_octets(const std::string& commande, const Json& arguments) {
  auto donnees = lire_une_valeur(commande, arguments, "data");
  if (!donnees) return pelmorane::echec(donnees.error());
  // A string is taken as its own bytes, with no decoding; only an array goes through the range
  // check of each element.
  if (donnees->is_string()) return donnees->get<std::string>();
  if (!donnees->is_array()) return pelmorane::echec(arguments_invalides(commande, "data", type_invalide(*donnees, "a sequence")));
  std::string octets;
  octets.reserve(donnees->size());
  for (const auto& octet : *donnees) {
    if (!octet.is_number_integer() && !octet.is_number_unsigned())
      return pelmorane::echec(arguments_invalides(commande, "data", type_invalide(octet, "u8")));
    const auto valeur = octet.get<std::int64_t>();
    // The range is tested before the narrowing to char, which would otherwise turn 256 into 0. A
    // byte such as 200 may become a negative char but keeps its bit pattern.
    if (valeur < 0 || valeur > 255)
      return pelmorane::echec(arguments_invalides(commande, "data", "invalid value: integer `" + octet.dump() + "`, expected u8"));
    octets.push_back(static_cast<char>(valeur));
  }
  return octets;
}

// On success the caller owns the descriptor and must close it or give it to an owner. Append alone
// is enough to open, since the access mode is write-only either way.
pelmorane::Resultat<int> ouvrir(Application& application, const std::string& commande, const Json& arguments,
                                const Ouverture& ouverture) {
  auto chemin = lire_un_texte(commande, arguments, "path");
  if (!chemin) return pelmorane::echec(chemin.error());
  if (ouverture.lecture) return pelmorane::echec("lecture de " + *chemin + " non permise aux pages");
  if (!ouverture.ecriture && !ouverture.ajout) return pelmorane::echec("ouverture de " + *chemin + " sans écriture");
  auto permis = portee_des_fichiers(application).chemin_permis(*chemin);
  if (!permis) return pelmorane::echec(permis.error());
  int drapeaux = O_WRONLY | O_CLOEXEC | O_NOFOLLOW;
  if (ouverture.ajout) drapeaux |= O_APPEND;
  // Append wins over truncate: a one-shot write with {"append": true} still carries the default
  // truncate, which would empty the file it is meant to extend.
  if (ouverture.tronquer && !ouverture.ajout) drapeaux |= O_TRUNC;
  // O_EXCL makes the open fail if the name exists, so createNew takes precedence over create. With
  // neither, a missing file is an error.
  if (ouverture.creer_nouveau) drapeaux |= O_CREAT | O_EXCL;
  else if (ouverture.creer) drapeaux |= O_CREAT;
  // The path was resolved when it was checked: a link put in its place since is not
  // followed.
  const int descripteur = ::open(permis->c_str(), drapeaux, 0644);
  if (descripteur < 0) return pelmorane::echec("ouverture de " + permis->string() + " impossible : " + std::strerror(errno));
  struct stat etat {};
  // The check is made on the descriptor, not on the path, so it concerns the very file that was
  // opened. Devices and pipes are refused here, and the descriptor is closed because the caller
  // will not receive it.
  if (::fstat(descripteur, &etat) != 0 || !S_ISREG(etat.st_mode)) {
    ::close(descripteur);
    return pelmorane::echec(permis->string() + " n'est pas un fichier ordinaire");
  }
  return descripteur;
}

// One write may take only part of the bytes: if 4 of 10 go out, the next round starts at offset 4
// with 6 left. A signal only causes a retry. After an error, the bytes already written stay in the
// file; empty input gives 0 without a system call.
pelmorane::Resultat<std::size_t> ecrire_tout(int descripteur, std::string_view octets) {
  std::size_t ecrits = 0;
  while (ecrits < octets.size()) {
    const ssize_t n = ::write(descripteur, octets.data() + ecrits, octets.size() - ecrits);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return pelmorane::echec(std::string("écriture impossible : ") + std::strerror(errno));
    ecrits += static_cast<std::size_t>(n);
  }
  return ecrits;
}

void ecrire_un_fichier(Application& application, AppelDeFacilite& appel, bool texte, const Repondeur& repondeur) {
  const auto& commande = appel.appel.commande;
  const auto& arguments = appel.appel.arguments;
  auto ouverture = lire_l_ouverture(commande, arguments, Ouverture{.ecriture = true, .tronquer = true, .creer = true});
  if (!ouverture) return repondeur.rejeter(ouverture.error());
  Ouverture reglee = *ouverture;
  // A page that sends {"write": false} still gets a write here, as the command itself asks for
  // one.
  reglee.ecriture = true;
  // The data is read before the file is opened, because opening may truncate: malformed data must
  // not cost the user the old contents.
  auto octets = texte ? lire_un_texte(commande, arguments, "data") : lire_les_octets(commande, arguments);
  if (!octets) return repondeur.rejeter(octets.error());
  auto descripteur = ouvrir(application, commande, arguments, reglee);
  if (!descripteur) {
    application.journaliser_un_refus(source_de_l_appel(appel.appel),
                                       "fs : " + descripteur.error() + " (" + source_de_l_appel(appel.appel) + ")");
    return repondeur.rejeter(descripteur.error());
  }
  auto ecrits = ecrire_tout(*descripteur, *octets);
  // Closed before either result is looked at, so a failed write does not leak the descriptor. Some
  // file systems report a write error only at close, hence the second test.
  const int fermeture = ::close(*descripteur);
  if (!ecrits) return repondeur.rejeter(ecrits.error());
  if (fermeture != 0) return repondeur.rejeter(std::string("écriture impossible : ") + std::strerror(errno));
  repondeur.resoudre(nullptr);
}

}  // namespace

Facilite fichiers() {
  Facilite facilite;
  facilite.nom = "fs";
  facilite.appel = [](Application& application, AppelDeFacilite& appel) {
    auto repondeur = appel.appel.repondeur;
    // This name goes into the error messages; the branches below compare appel.commande instead.
    const auto& commande = appel.appel.commande;
    const auto& arguments = appel.appel.arguments;
    if (appel.commande == "write_text_file" || appel.commande == "write_file") {
      return ecrire_un_fichier(application, appel, appel.commande == "write_text_file", repondeur);
    }
    if (appel.commande == "open") {
      // No flag is set by default, so the page has to ask for write or append itself, or ouvrir
      // refuses.
      auto ouverture = lire_l_ouverture(commande, arguments, Ouverture{});
      if (!ouverture) return repondeur.rejeter(ouverture.error());
      auto descripteur = ouvrir(application, commande, arguments, *ouverture);
      if (!descripteur) {
        application.journaliser_un_refus(source_de_l_appel(appel.appel),
                                       "fs : " + descripteur.error() + " (" + source_de_l_appel(appel.appel) + ")");
        return repondeur.rejeter(descripteur.error());
      }
      // From here the object owns the descriptor. Reading the path as a string cannot fail, since
      // ouvrir has already read it as text.
      auto fichier = std::make_shared<FichierOuvert>(*descripteur, arguments["path"].get<std::string>());
      return repondeur.resoudre(table_des_ressources(application).ajouter(appel.appel.fenetre, std::move(fichier)));
    }
    if (appel.commande == "write") {
      auto numero = lire_un_entier(commande, arguments, "rid");
      if (!numero) return repondeur.rejeter(numero.error());
      // Checked before the cast to 32 bits, where 4294967297 would become 1 and point to another
      // resource.
      if (*numero <= 0 || *numero > 0xffffffffLL) return repondeur.rejeter(TableDesRessources::introuvable(*numero));
      auto fichier = table_des_ressources(application).trouver<FichierOuvert>(appel.appel.fenetre,
                                                                              static_cast<std::uint32_t>(*numero));
      if (!fichier) return repondeur.rejeter(fichier.error());
      auto octets = lire_les_octets(commande, arguments);
      if (!octets) return repondeur.rejeter(octets.error());
      auto ecrits = ecrire_tout((*fichier)->descripteur(), *octets);
      if (!ecrits) return repondeur.rejeter(ecrits.error());
      return repondeur.resoudre(*ecrits);
    }
    repondeur.rejeter("Command " + commande + " not found");
  };
  return facilite;
}

}  // namespace vantor::facilites
