/*
 * Turns an engine status or failure code into text, and builds the code and wording of some launch
 * failures. Both status writers test the variant in the same order, Starting, then Ready, then
 * Failed, and get the spelling of a failure code from one table: the wire word for the pages, the
 * enumerator name for the log. A failed start has its exit code turned into a reason first, which
 * a health probe may then replace with the port reason. Apart from that constant table, the
 * functions depend on their arguments alone.
 */
#include "backend/statut.h"

#include <cstdio>

namespace pelmorane::backend {

namespace {

struct Code {
  std::string_view fil;
  std::string_view nom;
};

// Rows follow the order of ReasonCode, because a code's numeric value is its index here:
// PortOccupe is 5 and reads the sixth row. A code added to the enum without a row at the same
// place would shift the texts or read past the end.
constexpr Code kCodes[] = {
    {"ressources_introuvables", "RessourcesIntrouvables"},
    {"moteur_introuvable", "MoteurIntrouvable"},
    {"lancement_impossible", "LancementImpossible"},
    {"processus_mort", "ProcessusMort"},
    {"etat_illisible", "EtatIllisible"},
    {"port_occupe", "PortOccupe"},
    {"demarrage_trop_long", "DemarrageTropLong"},
    {"relances_epuisees", "RelancesEpuisees"},
    {"relances_epuisees_fige", "RelancesEpuiseesFige"},
    {"moteur_de_dev_injoignable", "MoteurDeDevInjoignable"},
    {"moteur_deja_en_marche", "MoteurDejaEnMarche"},
    {"moteur_sans_envoi_de_fond", "MoteurSansEnvoiDeFond"},
};

// A text in double quotes, with the quotes and backslashes inside escaped.
std::string entre_guillemets(std::string_view texte) {
  std::string sortie = "\"";
  for (char c : texte) {
    // The backslash goes in before the character it protects, so a"b gives "a\"b". Other
    // characters, line breaks included, pass unchanged.
    if (c == '"' || c == '\\') sortie += '\\';
    sortie += c;
  }
  sortie += '"';
  return sortie;
}

}  // namespace

// The view points at a string literal of the table, so it stays valid for the whole run.
std::string_view texte_du_code(ReasonCode code) { return kCodes[static_cast<std::size_t>(code)].fil; }
std::string_view nom_du_code(ReasonCode code) { return kCodes[static_cast<std::size_t>(code)].nom; }

nlohmann::ordered_json forme_de_fil(const BackendStatus& statut) {
  // The ordered object keeps keys in insertion order, so the order of these assignments is the
  // order on the wire.
  nlohmann::ordered_json objet = nlohmann::ordered_json::object();
  if (const auto* s = std::get_if<Starting>(&statut)) {
    objet["state"] = "starting";
    objet["attempt"] = s->attempt;
    objet["elapsed_ms"] = s->elapsed_ms;
  } else if (const auto* r = std::get_if<Ready>(&statut)) {
    objet["state"] = "ready";
    objet["reused"] = r->reused;
  } else {
    const auto& f = std::get<Failed>(statut);
    objet["state"] = "failed";
    objet["reason"] = f.reason;
    objet["reason_code"] = texte_du_code(f.reason_code);
    // The key is present even without a log path, with null as its value.
    objet["log_path"] = f.log_path ? nlohmann::ordered_json(*f.log_path) : nlohmann::ordered_json(nullptr);
  }
  return objet;
}

std::string forme_de_debogage(const BackendStatus& statut) {
  if (const auto* s = std::get_if<Starting>(&statut)) {
    return "Starting { attempt: " + std::to_string(s->attempt) + ", elapsed_ms: " + std::to_string(s->elapsed_ms) +
           " }";
  }
  if (const auto* r = std::get_if<Ready>(&statut)) {
    return std::string("Ready { reused: ") + (r->reused ? "true" : "false") + " }";
  }
  const auto& f = std::get<Failed>(statut);
  return "Failed { reason: " + entre_guillemets(f.reason) + ", reason_code: " + std::string(nom_du_code(f.reason_code)) +
         ", log_path: " + (f.log_path ? "Some(" + entre_guillemets(*f.log_path) + ")" : std::string("None")) + " }";
}

bool est_pret(const BackendStatus& statut) { return std::holds_alternative<Ready>(statut); }
bool est_pret_et_lance(const BackendStatus& statut) {
  const auto* r = std::get_if<Ready>(&statut);
  return r != nullptr && !r->reused;
}
bool est_adopte(const BackendStatus& statut) {
  const auto* r = std::get_if<Ready>(&statut);
  return r != nullptr && r->reused;
}
bool est_en_echec(const BackendStatus& statut) { return std::holds_alternative<Failed>(statut); }

std::string texte_du_code_de_sortie(std::int32_t code) {
  if (code >= 0) return std::to_string(code);
  char hexa[16];
  // The cast keeps the 32 bits as they are: -1073741819 is written with 0xC0000005. Eight digits
  // and the terminator fit in the buffer.
  std::snprintf(hexa, sizeof hexa, "%08X", static_cast<std::uint32_t>(code));
  return std::to_string(code) + " (0x" + hexa + ")";
}

std::pair<ReasonCode, std::string> raison_de_l_arret_au_demarrage(std::int32_t code) {
  if (code == 4) {
    return {ReasonCode::MoteurDejaEnMarche,
            "un autre moteur Pelmorane tourne deja sur ce PC (code 4 : verrou du moteur pris)"};
  }
  // Every code other than 4 ends here, 0 included.
  return {ReasonCode::ProcessusMort, "le moteur s'est arrete (code " + texte_du_code_de_sortie(code) + ")"};
}

std::string raison_du_port_occupe() {
  return "le port 17420 est occupe par une autre application : fermez-la (ou changez son port), puis reessayez";
}

std::pair<ReasonCode, std::string> requalifier_en_port_occupe(std::pair<ReasonCode, std::string> echec,
                                                              ReponseDeSante sonde) {
  // Any other probe answer, silence included, keeps the failure it was given, both code and text.
  if (sonde == ReponseDeSante::AutreApplication) return {ReasonCode::PortOccupe, raison_du_port_occupe()};
  return echec;
}

Failed echec_sans_envoi_de_fond(std::optional<std::string> log_path) {
  return Failed{"le moteur repond en mode normal : il ne connait pas l'envoi de fond (moteur d'avant la 0.9.60)",
                ReasonCode::MoteurSansEnvoiDeFond, std::move(log_path)};
}

}  // namespace pelmorane::backend
