/*
 * Decides from a window label and a page address whether a command may be called, and refuses
 * whatever no grant covers. lire_la_liste_d_acces turns the permission text into a list of grants;
 * verifier_l_acces looks a facility command up there, while verifier_une_commande_du_programme
 * uses the list's separate window names and remote pattern. Addresses and patterns both pass
 * through decouper, so they are compared part by part and an address it cannot split matches
 * nothing. The checks only read the list.
 */
#include "vantor/acces.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "vantor/origine.h"

namespace vantor {

namespace {

// Scheme and host are kept in lower case; reste keeps its case, so paths are compared
// case-sensitively.
struct AdresseDecoupee {
  std::string schema;
  std::string hote;
  std::optional<std::string> port;  // as written; none when absent
  std::string reste;                // path, query and fragment
};

std::string en_minuscules(std::string_view texte) {
  std::string resultat(texte);
  std::transform(resultat.begin(), resultat.end(), resultat.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return resultat;
}

// After the scheme, LocalHost:8080/a?b gives host localhost, port 8080 and reste /a?b. The result
// is none for a missing or empty scheme, user information, an unclosed bracket or stray text after
// the bracket.
std::optional<AdresseDecoupee> decouper(std::string_view adresse) {
  const auto separateur = adresse.find("://");
  if (separateur == std::string_view::npos || separateur == 0) return std::nullopt;
  AdresseDecoupee resultat;
  resultat.schema = en_minuscules(adresse.substr(0, separateur));
  std::string_view suite = adresse.substr(separateur + 3);
  const auto fin_autorite = suite.find_first_of("/?#");
  std::string_view autorite = suite.substr(0, fin_autorite);
  resultat.reste = fin_autorite == std::string_view::npos ? "" : std::string(suite.substr(fin_autorite));
  // What stands before an at sign is not the host: in localhost@autre the host is autre. Only the
  // authority is tested, so a path may contain the sign.
  if (autorite.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view hote = autorite;
  // An IPv6 address holds colons itself, so only a colon after the closing bracket starts the
  // port: [::1]:80 gives host [::1] and port 80.
  if (!autorite.empty() && autorite.front() == '[') {
    const auto fermeture = autorite.find(']');
    if (fermeture == std::string_view::npos) return std::nullopt;
    hote = autorite.substr(0, fermeture + 1);
    std::string_view apres = autorite.substr(fermeture + 1);
    if (!apres.empty()) {
      if (apres.front() != ':') return std::nullopt;
      resultat.port = std::string(apres.substr(1));
    }
  } else if (const auto deux_points = autorite.rfind(':'); deux_points != std::string_view::npos) {
    hote = autorite.substr(0, deux_points);
    resultat.port = std::string(autorite.substr(deux_points + 1));
  }
  resultat.hote = en_minuscules(hote);
  return resultat;
}

// "*" matches any run of characters.
bool glob(std::string_view motif, std::string_view texte) {
  // etoile is the last star met and reprise the text position from which the pattern after it is
  // tried. On a mismatch the star takes in one more character and matching resumes there: a*c on
  // abcc first stops after abc, then ends on the second c.
  std::size_t m = 0, t = 0, etoile = std::string_view::npos, reprise = 0;
  while (t < texte.size()) {
    if (m < motif.size() && motif[m] == '*') {
      etoile = m++;
      reprise = t;
    } else if (m < motif.size() && motif[m] == texte[t]) {
      ++m;
      ++t;
    } else if (etoile != std::string_view::npos) {
      m = etoile + 1;
      t = ++reprise;
    } else {
      return false;
    }
  }
  while (m < motif.size() && motif[m] == '*') ++m;
  return m == motif.size();
}

// A port left out or empty takes the scheme's default. None means a scheme without a default here,
// or a port that is not a whole number up to 65535: 80a fails because parsing stops before the a.
std::optional<std::uint16_t> port_effectif(const AdresseDecoupee& adresse) {
  if (!adresse.port || adresse.port->empty()) {
    if (adresse.schema == "http" || adresse.schema == "ws") return 80;
    if (adresse.schema == "https" || adresse.schema == "wss") return 443;
    return std::nullopt;
  }
  unsigned valeur = 0;
  const auto& texte = *adresse.port;
  auto [fin, erreur] = std::from_chars(texte.data(), texte.data() + texte.size(), valeur);
  if (erreur != std::errc() || fin != texte.data() + texte.size() || valeur > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(valeur);
}

bool fenetre_couverte(const std::vector<std::string>& fenetres, std::string_view label) {
  return std::find(fenetres.begin(), fenetres.end(), label) != fenetres.end();
}

}  // namespace

std::string refus_de_l_acl(std::string_view commande) {
  return "Command " + std::string(commande) + " not allowed by ACL";
}

bool est_sur_l_origine_locale(std::string_view adresse) {
  const auto decoupee = decouper(adresse);
  // Even an empty port, a bare colon after the host, disqualifies the address.
  return decoupee && decoupee->schema == kSchemaLocal && decoupee->hote == kHoteLocal && !decoupee->port;
}

bool est_une_origine_du_programme(std::string_view origine, std::uint16_t port_du_backoffice) {
  const auto o = decouper(origine);
  // An origin carries no path; a lone slash is accepted.
  if (!o || (!o->reste.empty() && o->reste != "/")) return false;
  if (o->schema == kSchemaLocal) return o->hote == kHoteLocal && !o->port;
  return port_du_backoffice != 0 && o->schema == "http" && (o->hote == "localhost" || o->hote == "127.0.0.1") &&
         o->port && port_effectif(*o) == port_du_backoffice;
}

// The pattern's path is matched against path, query and fragment together: /a does not cover /a?b,
// but /a* does.
bool adresse_correspond(std::string_view motif, std::string_view adresse, std::optional<std::uint16_t> port_admis) {
  const auto m = decouper(motif);
  const auto a = decouper(adresse);
  if (!m || !a) return false;
  if (m->schema != a->schema || !glob(m->hote, a->hote)) return false;
  const auto port = port_effectif(*a);
  // A star is not a number, so it is handled before port_effectif. Otherwise effective ports are
  // compared: an https pattern without a port matches an address on 443.
  if (m->port && *m->port == "*") {
    if (port_admis && port != port_admis) return false;
  } else if (port_effectif(*m) != port) {
    return false;
  }
  // No path in the pattern: any path, query and fragment.
  return m->reste.empty() || glob(m->reste, a->reste);
}

pelmorane::Resultat<std::vector<Json>> verifier_l_acces(const ListeDAcces& liste, std::string_view commande,
                                                                   const Appelant& appelant,
                                                                   std::optional<std::uint16_t> port_admis) {
  const auto trouvee = liste.commandes.find(commande);
  if (trouvee == liste.commandes.end()) return pelmorane::echec(refus_de_l_acl(commande));
  const bool locale = est_sur_l_origine_locale(appelant.adresse);
  bool admise = false;
  std::vector<Json> portees;
  // The loop goes on after a grant admits the call, to gather the scopes of all matching grants; a
  // scope shared by two of them appears twice.
  for (const auto& autorisation : trouvee->second) {
    if (!fenetre_couverte(autorisation.fenetres, appelant.fenetre)) continue;
    // A local page is judged by local grants alone: a remote pattern cannot admit it, however
    // broad.
    const bool couvre = autorisation.locale
                            ? locale
                            : !locale && adresse_correspond(autorisation.motif_distant, appelant.adresse, port_admis);
    if (!couvre) continue;
    // Kept apart from portees because a grant without a scope admits the call with an empty list.
    admise = true;
    if (autorisation.portee) {
      const auto portee = liste.portees.find(*autorisation.portee);
      if (portee != liste.portees.end()) portees.insert(portees.end(), portee->second.begin(), portee->second.end());
    }
  }
  if (!admise) return pelmorane::echec(refus_de_l_acl(commande));
  return portees;
}

pelmorane::Statut verifier_une_commande_du_programme(const ListeDAcces& liste, std::string_view commande,
                                                     const Appelant& appelant,
                                                     std::optional<std::uint16_t> port_admis) {
  if (!fenetre_couverte(liste.fenetres_du_programme, appelant.fenetre)) return pelmorane::echec(refus_de_l_acl(commande));
  if (est_sur_l_origine_locale(appelant.adresse)) return {};
  // Without this test, a port_admis of none would let a star port in the pattern match any port.
  if (!port_admis || *port_admis == 0) return pelmorane::echec(refus_de_l_acl(commande));
  // The back-office server listens on the loopback address; its pages are opened under
  // "localhost", and reaching the same server by its address is the same page.
  if (adresse_correspond(liste.motif_distant_du_programme, appelant.adresse, port_admis)) return {};
  const auto a = decouper(appelant.adresse);
  if (a && a->schema == "http" && a->hote == "127.0.0.1" && port_effectif(*a) == port_admis) return {};
  return pelmorane::echec(refus_de_l_acl(commande));
}

pelmorane::Resultat<ListeDAcces> lire_la_liste_d_acces(std::string_view texte) {
  // With exceptions off, bad text gives a discarded value; later type or key errors do throw and
  // are caught below.
  const auto document = Json::parse(texte, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return pelmorane::echec("permissions : JSON illisible");
  ListeDAcces liste;
  try {
    // Scopes are read first because each command's scope number is checked against them. The local
    // copy keeps alive the object that items() walks.
    const Json portees = document.value("portees", Json::object());
    for (const auto& [numero, entrees] : portees.items()) {
      liste.portees[std::stoi(numero)] = entrees.get<std::vector<Json>>();
    }
    const auto& programme = document.at("commandes_du_programme");
    liste.fenetres_du_programme = programme.at("fenetres").get<std::vector<std::string>>();
    liste.motif_distant_du_programme = programme.at("distant").get<std::string>();
    for (const auto& ensemble : document.at("ensembles")) {
      const auto fenetres = ensemble.at("fenetres").get<std::vector<std::string>>();
      // Both this key and "distant" may be absent; a set with neither adds no grant, so it admits
      // nothing.
      const bool locale = ensemble.value("local", false);
      const auto distants = ensemble.value("distant", std::vector<std::string>{});
      const Json& commandes_de_l_ensemble = ensemble.at("commandes");
      for (const auto& [facilite, commandes] : commandes_de_l_ensemble.items()) {
        for (const auto& commande : commandes) {
          std::string nom;
          std::optional<int> portee;
          if (commande.is_string()) {
            nom = commande.get<std::string>();
          } else {
            nom = commande.at("commande").get<std::string>();
            portee = commande.at("portee").get<int>();
            if (!liste.portees.contains(*portee))
              return pelmorane::echec("permissions : portée " + std::to_string(*portee) + " inconnue");
          }
          auto& autorisations = liste.commandes["plugin:" + facilite + "|" + nom];
          // One grant per origin: a local set with two remote patterns adds three grants for each
          // command.
          if (locale) autorisations.push_back({true, "", fenetres, portee});
          for (const auto& motif : distants) autorisations.push_back({false, motif, fenetres, portee});
        }
      }
    }
  } catch (const std::exception& erreur) {
    return pelmorane::echec(std::string("permissions : ") + erreur.what());
  }
  return liste;
}

}  // namespace vantor
