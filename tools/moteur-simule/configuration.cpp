/*
 * Builds the simulated engine's settings from environment variables and lets a JSON control object
 * change its behaviour switches afterwards. `lire_la_configuration` reads the variables one by
 * one; a value it refuses leaves the setting as it was and adds a line to the caller's error text.
 * Both sources of switches are reduced to a key and an optional text and go through `appliquer`,
 * so they accept the same values. `decrire` goes the other way and writes the switches back as
 * JSON under the same keys.
 */
#include "configuration.h"

#include <charconv>
#include <csignal>
#include <cstdlib>
#include <string_view>

namespace pelmorane::moteur_simule {

namespace {

// Keeps an unset variable apart from one set to empty text, a difference several callers rely on.
std::optional<std::string> variable(const char* nom) {
  const char* valeur = std::getenv(nom);
  if (valeur == nullptr) return std::nullopt;
  return std::string(valeur);
}

bool vide_apres_rognage(std::string_view texte) {
  return texte.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

// The whole text must be one decimal number. "12x" stops before the end and is refused, as are an
// empty text, a leading space or plus sign, and a number too large for `long long`.
std::optional<long long> entier(std::string_view texte) {
  long long valeur = 0;
  const auto [fin, erreur] = std::from_chars(texte.data(), texte.data() + texte.size(), valeur);
  if (erreur != std::errc() || fin != texte.data() + texte.size()) return std::nullopt;
  return valeur;
}

void signaler(std::string* erreurs, std::string_view cle, std::string_view valeur) {
  // A null pointer means that nobody wants the errors, as when the control object is applied.
  if (erreurs == nullptr) return;
  *erreurs += "valeur ignoree pour ";
  *erreurs += cle;
  *erreurs += " : \"";
  *erreurs += valeur;
  *erreurs += "\"\n";
}

std::optional<std::chrono::milliseconds> duree_ms(std::string_view texte) {
  const auto valeur = entier(texte);
  // Zero is a valid duration; only negative numbers and text that is not a number are refused.
  if (!valeur || *valeur < 0) return std::nullopt;
  return std::chrono::milliseconds(*valeur);
}

std::optional<int> numero_de_signal(std::string_view texte) {
  // A number from 1 to 64 is taken as it is. Anything else must be one of the names below, in
  // upper case: "SIGTERM" and "TERM" give the same signal, while "0" and "SIG9" match no name and
  // give nothing.
  if (const auto valeur = entier(texte); valeur && *valeur > 0 && *valeur < 65) return static_cast<int>(*valeur);
  static constexpr std::pair<std::string_view, int> noms[] = {
      {"KILL", SIGKILL}, {"TERM", SIGTERM}, {"SEGV", SIGSEGV}, {"ABRT", SIGABRT}, {"INT", SIGINT}, {"HUP", SIGHUP}};
  if (texte.starts_with("SIG")) texte.remove_prefix(3);
  for (const auto& [nom, numero] : noms)
    if (nom == texte) return numero;
  return std::nullopt;
}

// One switch, from the environment (text) or the control file (JSON turned into text).
// The keys are the control file's; the environment's are "FAUX_MOTEUR_" + the key in
// upper case. An absent value (JSON null) clears the optional switches.
void appliquer(Commutateurs& c, std::string_view cle, const std::optional<std::string>& texte, std::string* erreurs) {
  // Null and empty text look the same in `valeur`, so the branches where null has a meaning of its
  // own test `texte`. Where they do not, as for "sante", "arret" and the durations, null becomes
  // an empty text that is refused, and the switch keeps its value.
  const std::string valeur = texte.value_or("");
  auto duree = [&](std::chrono::milliseconds& cible) {
    if (const auto d = duree_ms(valeur)) cible = *d;
    else signaler(erreurs, cle, valeur);
  };
  if (cle == "sante") {
    static constexpr std::pair<std::string_view, VarianteDeSante> table[] = {
        {"normale", VarianteDeSante::Normale},       {"404", VarianteDeSante::Statut404},
        {"sans_pelmorane", VarianteDeSante::SansPelmorane}, {"non_json", VarianteDeSante::NonJson},
        {"mode_FOND", VarianteDeSante::ModeFOND},     {"fond", VarianteDeSante::Fond},
        {"fragmentee", VarianteDeSante::Fragmentee}, {"garde_ouverte", VarianteDeSante::GardeOuverte}};
    // The cast to void lets one statement assign the variant and leave the function; reaching the
    // line after the loop means that no name matched.
    for (const auto& [nom, variante] : table)
      if (nom == valeur) return void(c.sante = variante);
    signaler(erreurs, cle, valeur);
  } else if (cle == "arret") {
    static constexpr std::pair<std::string_view, VarianteDArret> table[] = {
        {"normale", VarianteDArret::Normale}, {"reste", VarianteDArret::Reste},
        {"500", VarianteDArret::Erreur},      {"ignore", VarianteDArret::Ignore}};
    for (const auto& [nom, variante] : table)
      if (nom == valeur) return void(c.arret = variante);
    signaler(erreurs, cle, valeur);
  } else if (cle == "delai_apres_arret_ms") {
    duree(c.delai_apres_l_arret);
  } else if (cle == "fige") {
    // Null and "aucun" both lift the freeze, but an empty text is neither and is reported.
    if (valeur == "aucun" || !texte) c.figement = Figement::Aucun;
    else if (valeur == "sante") c.figement = Figement::Sante;
    else if (valeur == "tout") c.figement = Figement::Tout;
    else signaler(erreurs, cle, valeur);
  } else if (cle == "fige_apres_ms") {
    duree(c.figement_apres);
  } else if (cle == "casse") {
    static constexpr std::pair<std::string_view, Casse> table[] = {{"aucune", Casse::Aucune},
                                                                   {"coupee", Casse::Coupee},
                                                                   {"pas_http", Casse::PasHttp},
                                                                   {"lf_seuls", Casse::LfSeuls},
                                                                   {"vide", Casse::Vide},
                                                                   {"brouillee", Casse::Brouillee}};
    if (!texte) return void(c.casse = Casse::Aucune);
    for (const auto& [nom, variante] : table)
      if (nom == valeur) return void(c.casse = variante);
    signaler(erreurs, cle, valeur);
  } else if (cle == "casse_chemin") {
    // Free text with nothing to check: an empty string is stored as such, and only null removes
    // the value.
    c.casse_chemin = texte;
  } else if (cle == "delai_ms") {
    duree(c.delai);
  } else if (cle == "goutte_ms") {
    duree(c.goutte);
  } else if (cle == "delai_session_ms") {
    duree(c.delai_session);
  } else if (cle == "etat_session") {
    // Unlike the other free texts, this one has no unset state, so null leaves the current value
    // in place.
    if (texte) c.etat_de_session = valeur;
  } else if (cle == "envoi") {
    c.envoi = texte;
  } else if (cle == "ws_panne") {
    static constexpr std::pair<std::string_view, PanneWebSocket> table[] = {{"aucune", PanneWebSocket::Aucune},
                                                                            {"coupee", PanneWebSocket::Coupee},
                                                                            {"figee", PanneWebSocket::Figee},
                                                                            {"jpeg_corrompu", PanneWebSocket::JpegCorrompu},
                                                                            {"non_json", PanneWebSocket::NonJson}};
    if (!texte) return void(c.panne_ws = PanneWebSocket::Aucune);
    for (const auto& [nom, variante] : table)
      if (nom == valeur) return void(c.panne_ws = variante);
    signaler(erreurs, cle, valeur);
  } else if (cle == "ws_panne_chemin") {
    c.panne_ws_chemin = texte;
  } else if (cle == "ws_panne_apres_ms") {
    duree(c.panne_ws_apres);
  } else if (cle == "apercu_statut") {
    if (!texte) return void(c.statut_de_l_apercu.reset());
    // A status name alone, or the whole status as a JSON object.
    auto statut = valeur.starts_with("{") ? nlohmann::json::parse(valeur, nullptr, false)
                                          : nlohmann::json{{"status", valeur}};
    const auto lu = statut.is_object() ? statut.find("status") : statut.end();
    // The object test comes first, since text that starts with a brace but does not parse is no
    // object and has no member to read. An empty text is wrapped as an empty status and is refused
    // here too.
    if (!statut.is_object() || lu == statut.end() || !lu->is_string() || lu->get<std::string>().empty())
      return signaler(erreurs, cle, valeur);
    c.statut_de_l_apercu = std::move(statut);
  } else if (cle == "statut_position") {
    if (!texte) return void(c.statut_position.reset());
    // Three-digit values only: 99 and 1000 are reported and the former value stays.
    if (const auto statut = entier(valeur); statut && *statut >= 100 && *statut <= 999)
      c.statut_position = static_cast<unsigned>(*statut);
    else
      signaler(erreurs, cle, valeur);
  }
}

// Both the environment and the control object are read by walking this list, so a key handled in
// `appliquer` but absent here never takes effect. A new switch needs its entry here, its branch in
// `appliquer` and its member in `decrire`.
constexpr std::string_view cles_des_commutateurs[] = {
    "sante",    "arret",           "delai_apres_arret_ms", "fige",  "fige_apres_ms",  "casse",
    "casse_chemin", "delai_ms", "goutte_ms", "delai_session_ms",     "etat_session", "envoi", "statut_position",
    "ws_panne", "ws_panne_chemin", "ws_panne_apres_ms", "apercu_statut"};

std::string nom_de_variable(std::string_view cle) {
  std::string nom = "FAUX_MOTEUR_";
  // Only the letters a to z change, whatever the locale, so "delai_ms" gives
  // "FAUX_MOTEUR_DELAI_MS".
  for (const char c : cle) nom += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return nom;
}

}  // namespace

// The first variable that is not blank wins, in the order of the parameters. With only a home of
// "/home/borne", the result is "/home/borne/.local/share/com.pelmorane.desktop". With none, the
// path is relative and depends on the working directory.
std::filesystem::path dossier_de_donnees_par_defaut(const std::optional<std::string>& localappdata,
                                                    const std::optional<std::string>& xdg_data_home,
                                                    const std::optional<std::string>& home) {
  const std::filesystem::path identifiant = "com.pelmorane.desktop";
  if (localappdata && !vide_apres_rognage(*localappdata)) return std::filesystem::path(*localappdata) / identifiant;
  if (xdg_data_home && !vide_apres_rognage(*xdg_data_home)) return std::filesystem::path(*xdg_data_home) / identifiant;
  if (home && !vide_apres_rognage(*home)) return std::filesystem::path(*home) / ".local" / "share" / identifiant;
  return identifiant;
}

Configuration lire_la_configuration(std::string* erreurs) {
  Configuration config;
  // Each of these settings carries the name of its own variable. The text is stored unchecked, and
  // stays absent when the variable is unset.
  for (auto* v : {&config.dossier_de_donnees_donne, &config.jeton, &config.encodage, &config.version_webview2,
                  &config.lance_a_ms, &config.mode})
    v->valeur = variable(v->nom.c_str());

  const auto& donne = config.dossier_de_donnees_donne.valeur;
  // Needs the loop above to have run. A variable that is set but empty counts as not given and
  // leads to the default folder.
  config.dossier_de_donnees = donne && !donne->empty()
                                  ? std::filesystem::path(*donne)
                                  : dossier_de_donnees_par_defaut(variable("LOCALAPPDATA"), variable("XDG_DATA_HOME"),
                                                                  variable("HOME"));

  if (const auto port = variable("FAUX_MOTEUR_PORT")) {
    if (const auto n = entier(*port); n && *n > 0 && *n < 65536) config.port = static_cast<std::uint16_t>(*n);
    else signaler(erreurs, "FAUX_MOTEUR_PORT", *port);
  }
  auto chemin = [](const char* nom) -> std::optional<std::filesystem::path> {
    const auto valeur = variable(nom);
    // An empty variable is the same as an unset one for a path, and neither is reported.
    if (!valeur || valeur->empty()) return std::nullopt;
    return std::filesystem::path(*valeur);
  };
  config.journal = chemin("FAUX_MOTEUR_JOURNAL");
  config.controle = chemin("FAUX_MOTEUR_CONTROLE");
  config.preferences_initiales = chemin("FAUX_MOTEUR_PREFERENCES");
  config.scenario = chemin("FAUX_MOTEUR_SCENARIO");
  if (const auto cadence = variable("FAUX_MOTEUR_APERCU_FPS")) {
    if (const auto n = entier(*cadence); n && *n >= 1 && *n <= 60) config.images_par_seconde = static_cast<int>(*n);
    else signaler(erreurs, "FAUX_MOTEUR_APERCU_FPS", *cadence);
  }
  if (const auto taille = variable("FAUX_MOTEUR_APERCU_TAILLE")) {
    // "largeurxhauteur", each side from 16 to 4096 pixels.
    const auto x = taille->find('x');
    // "640x480" is cut at the first "x" into 640 and 480. Without an "x" both sides are missing,
    // and "640x480x2" leaves "480x2", which is no number.
    const auto largeur = x == std::string::npos ? std::nullopt : entier(std::string_view(*taille).substr(0, x));
    const auto hauteur = x == std::string::npos ? std::nullopt : entier(std::string_view(*taille).substr(x + 1));
    // Both sides are checked before either is stored, so one bad side leaves the former size
    // whole.
    if (largeur && hauteur && *largeur >= 16 && *largeur <= 4096 && *hauteur >= 16 && *hauteur <= 4096) {
      config.largeur_de_l_apercu = static_cast<int>(*largeur);
      config.hauteur_de_l_apercu = static_cast<int>(*hauteur);
    } else {
      signaler(erreurs, "FAUX_MOTEUR_APERCU_TAILLE", *taille);
    }
  }
  if (const auto journal_des_images = variable("FAUX_MOTEUR_APERCU_JOURNAL_DES_IMAGES")) {
    if (*journal_des_images == "1" || *journal_des_images == "0") config.journal_des_images = *journal_des_images == "1";
    else signaler(erreurs, "FAUX_MOTEUR_APERCU_JOURNAL_DES_IMAGES", *journal_des_images);
  }
  if (const auto nuage = variable("FAUX_MOTEUR_NUAGE_D_ENVOI")) {
    // Only this machine: the stand-in never sends a guest's photo anywhere else.
    const auto deux_points = nuage->rfind(':');
    // The cut is at the last colon because an IPv6 address contains others: "[::1]:8080" gives
    // "[::1]" and 8080. The brackets are dropped when the address is stored.
    const auto hote = deux_points == std::string::npos ? std::string() : nuage->substr(0, deux_points);
    const auto lu = deux_points == std::string::npos ? std::nullopt : entier(std::string_view(*nuage).substr(deux_points + 1));
    // A missing or unreadable port becomes 0, which the range test below refuses.
    const long long port = lu.value_or(0);
    if ((hote == "127.0.0.1" || hote == "localhost" || hote == "[::1]") && port >= 1 && port <= 65535)
      config.nuage_d_envoi = AdresseDuNuage{hote == "[::1]" ? "::1" : hote, static_cast<std::uint16_t>(port)};
    else
      signaler(erreurs, "FAUX_MOTEUR_NUAGE_D_ENVOI", *nuage);
  }
  // Must come after the data folder is settled, because the default output folder lies inside it.
  config.dossier_de_sortie =
      chemin("FAUX_MOTEUR_DOSSIER_DE_SORTIE").value_or(config.dossier_de_donnees / "datas" / "pelmorane" / "output");

  auto duree = [&](const char* nom, auto&& affecter) {
    // An unset variable is no error here: the setter is not called and the default remains.
    if (const auto valeur = variable(nom)) {
      if (const auto d = duree_ms(*valeur)) affecter(*d);
      else signaler(erreurs, nom, *valeur);
    }
  };
  duree("FAUX_MOTEUR_DEMARRAGE_TARDIF_MS", [&](auto d) { config.demarrage_tardif = d; });
  duree("FAUX_MOTEUR_SORTIE_APRES_MS", [&](auto d) { config.sortie_apres = d; });
  duree("FAUX_MOTEUR_SIGNAL_APRES_MS", [&](auto d) { config.signal_apres = d; });
  if (const auto code = variable("FAUX_MOTEUR_CODE_DE_SORTIE")) {
    // An exit status keeps only eight bits on POSIX systems, hence the upper bound of 255.
    if (const auto n = entier(*code); n && *n >= 0 && *n <= 255) config.code_de_sortie = static_cast<int>(*n);
    else signaler(erreurs, "FAUX_MOTEUR_CODE_DE_SORTIE", *code);
  }
  if (const auto signal = variable("FAUX_MOTEUR_SIGNAL")) {
    if (const auto n = numero_de_signal(*signal)) config.signal = *n;
    else signaler(erreurs, "FAUX_MOTEUR_SIGNAL", *signal);
  }
  if (const auto bizarre = variable("FAUX_MOTEUR_SORTIE_BIZARRE")) {
    std::string_view reste = *bizarre;
    // Takes one word per turn. With "crlf,ligne_longue", the first turn reads "crlf" and leaves
    // "ligne_longue"; the second finds no comma, takes the whole rest and ends the loop. Empty
    // words are skipped, and an unknown word is reported without undoing the others.
    while (!reste.empty()) {
      const auto virgule = reste.find(',');
      const auto mot = reste.substr(0, virgule);
      if (mot == "utf8_invalide") config.sortie_utf8_invalide = true;
      else if (mot == "ligne_longue") config.sortie_ligne_longue = true;
      else if (mot == "sans_fin_de_ligne") config.sortie_sans_fin_de_ligne = true;
      else if (mot == "crlf") config.sortie_crlf = true;
      else if (mot == "barre_de_progression") config.sortie_barre_de_progression = true;
      else if (!mot.empty()) signaler(erreurs, "FAUX_MOTEUR_SORTIE_BIZARRE", mot);
      reste = virgule == std::string_view::npos ? std::string_view() : reste.substr(virgule + 1);
    }
  }
  if (const auto octets = variable("FAUX_MOTEUR_LIGNE_LONGUE_OCTETS")) {
    // The length must lie between 1 byte and a thousand million.
    if (const auto n = entier(*octets); n && *n > 0 && *n <= 1'000'000'000)
      config.longueur_de_la_ligne_longue = static_cast<std::size_t>(*n);
    else
      signaler(erreurs, "FAUX_MOTEUR_LIGNE_LONGUE_OCTETS", *octets);
  }
  if (const auto secondes = variable("FAUX_MOTEUR_PETIT_ENFANT")) {
    if (const auto n = entier(*secondes); n && *n > 0) config.petit_enfant = std::chrono::seconds(*n);
    else signaler(erreurs, "FAUX_MOTEUR_PETIT_ENFANT", *secondes);
  }
  if (const auto descendants = variable("FAUX_MOTEUR_DESCENDANTS")) {
    std::string_view reste = *descendants;
    // Same splitting as above; both words may be given together, in either order.
    while (!reste.empty()) {
      const auto virgule = reste.find(',');
      const auto mot = reste.substr(0, virgule);
      if (mot == "session") config.descendant_en_session = true;
      else if (mot == "demon") config.descendant_demon = true;
      else if (!mot.empty()) signaler(erreurs, "FAUX_MOTEUR_DESCENDANTS", mot);
      reste = virgule == std::string_view::npos ? std::string_view() : reste.substr(virgule + 1);
    }
  }

  for (const auto cle : cles_des_commutateurs) {
    const auto nom = nom_de_variable(cle);
    // Only variables that are set get here, so the environment never passes null: it can give a
    // switch a value but cannot clear one as the control object does.
    if (const auto valeur = variable(nom.c_str())) appliquer(config.commutateurs, cle, valeur, erreurs);
  }
  return config;
}

// `base` is the caller's copy, changed and handed back. Keys missing from the object keep their
// value from it, and so do keys with a refused value, without any message.
Commutateurs appliquer_le_controle(Commutateurs base, const nlohmann::json& controle) {
  if (!controle.is_object()) return base;
  for (const auto cle : cles_des_commutateurs) {
    const auto membre = controle.find(std::string(cle));
    if (membre == controle.end()) continue;
    std::optional<std::string> texte;
    // A string is taken without its quotes, which `dump` would add. Other values become their JSON
    // text, so the number 250 is read like "250" and an object reaches "apercu_statut" whole.
    if (membre->is_string()) texte = membre->get<std::string>();
    else if (!membre->is_null()) texte = membre->dump();
    appliquer(base, cle, texte, nullptr);
  }
  return base;
}

nlohmann::json decrire(const Commutateurs& c) {
  // These tables are indexed by the enumerator's number, so their order must follow the
  // declaration of each enum, and their words must be those that `appliquer` accepts. An
  // enumerator added without its word here would shift the names or read past the end.
  static constexpr std::string_view sante[] = {"normale", "404", "sans_pelmorane", "non_json",
                                               "mode_FOND", "fond", "fragmentee", "garde_ouverte"};
  static constexpr std::string_view arret[] = {"normale", "reste", "500", "ignore"};
  static constexpr std::string_view fige[] = {"aucun", "sante", "tout"};
  static constexpr std::string_view casse[] = {"aucune", "coupee", "pas_http", "lf_seuls", "vide", "brouillee"};
  static constexpr std::string_view panne_ws[] = {"aucune", "coupee", "figee", "jpeg_corrompu", "non_json"};
  // Each key is present even when its switch is unset: the optional ones start as null and are
  // filled in below. Null is also what clears them in `appliquer`, so the description can serve as
  // a control object.
  nlohmann::json d = {
      {"sante", sante[static_cast<int>(c.sante)]},
      {"arret", arret[static_cast<int>(c.arret)]},
      {"delai_apres_arret_ms", c.delai_apres_l_arret.count()},
      {"fige", fige[static_cast<int>(c.figement)]},
      {"fige_apres_ms", c.figement_apres.count()},
      {"casse", casse[static_cast<int>(c.casse)]},
      {"casse_chemin", nullptr},
      {"delai_ms", c.delai.count()},
      {"goutte_ms", c.goutte.count()},
      {"delai_session_ms", c.delai_session.count()},
      {"etat_session", c.etat_de_session},
      {"envoi", nullptr},
      {"statut_position", nullptr},
      {"ws_panne", panne_ws[static_cast<int>(c.panne_ws)]},
      {"ws_panne_chemin", nullptr},
      {"ws_panne_apres_ms", c.panne_ws_apres.count()},
      {"apercu_statut", nullptr},
  };
  if (c.casse_chemin) d["casse_chemin"] = *c.casse_chemin;
  if (c.envoi) d["envoi"] = *c.envoi;
  if (c.statut_position) d["statut_position"] = *c.statut_position;
  if (c.panne_ws_chemin) d["ws_panne_chemin"] = *c.panne_ws_chemin;
  if (c.statut_de_l_apercu) d["apercu_statut"] = *c.statut_de_l_apercu;
  return d;
}

}  // namespace pelmorane::moteur_simule
