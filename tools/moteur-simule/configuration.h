#pragma once
// What the simulated engine is told at launch: the launcher's variables (as the shell gives
// them to the real engine) and the fault switches `FAUX_MOTEUR_*` that tests set. The
// switches can also be changed while the engine runs through the control file, whose keys
// override the environment's values for one request.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace pelmorane::moteur_simule {

// One variable of the launcher, as found in the environment.
struct VariableDuLanceur {
  std::string nom;
  std::optional<std::string> valeur;
};

// How /health answers.
enum class VarianteDeSante {
  Normale,
  Statut404,      // 404 with the usual body
  SansPelmorane,  // 200, JSON, but the word is missing
  NonJson,        // 200, the word but no JSON
  ModeFOND,       // 200, {"mode":"FOND"}: not the exact background-mode text
  Fond,           // 200, mode "fond" even without the launcher's mode
  Fragmentee,     // chunked transfer coding
  GardeOuverte,   // Content-Length, no "Connection: close", the connection never closed
};

// How POST /api/v1/system/shutdown answers.
enum class VarianteDArret {
  Normale,  // 202, then the process exits with 0 shortly after
  Reste,    // 202, and the process stays
  Erreur,   // 500, and the process stays
  Ignore,   // the connection is closed without an answer, and the process stays
};

// What the engine does instead of answering.
enum class Figement {
  Aucun,
  Sante,  // /health is read but never answered; the connection stays open
  Tout,   // every connection is accepted and never read nor answered
};

// How an answer is spoilt on the wire.
enum class Casse {
  Aucune,
  Coupee,   // half the answer is sent, then the connection is closed
  PasHttp,  // text that is no HTTP answer
  LfSeuls,  // head lines ending with bare line feeds
  Vide,     // the connection is closed without a byte
  Brouillee,  // the answer whole, its body's bytes replaced by others of the same length
};

// How a WebSocket of the engine misbehaves.
enum class PanneWebSocket {
  Aucune,
  Coupee,        // the TCP connection is closed without a closing handshake
  Figee,         // nothing is sent, received messages wait; the connection stays open
  JpegCorrompu,  // the live view's frames are cut before their picture: no decoder reads them
  NonJson,       // one text message that is not JSON
};

// The switches that may change while the engine runs: the environment gives their
// starting values, the control file overrides them request by request.
struct Commutateurs {
  VarianteDeSante sante = VarianteDeSante::Normale;
  VarianteDArret arret = VarianteDArret::Normale;
  std::chrono::milliseconds delai_apres_l_arret{100};
  Figement figement = Figement::Aucun;
  // The figement starts this long after the engine began listening.
  std::chrono::milliseconds figement_apres{0};
  Casse casse = Casse::Aucune;
  // When set, only answers to this path are spoilt; ending with "*", to the paths it begins.
  std::optional<std::string> casse_chemin;
  std::chrono::milliseconds delai{0};
  // Every answer written one byte at a time, this long apart (0: at once), from
  // `figement_apres` after the engine began listening: an engine that trickles.
  std::chrono::milliseconds goutte{0};
  std::chrono::milliseconds delai_session{0};
  std::string etat_de_session = "idle";
  // The upload state's body, sent as it is (tests may make it invalid on purpose); none:
  // the built-in quiet state.
  std::optional<std::string> envoi;
  // Status forced on POST /api/v1/system/position; none: the preference decides.
  std::optional<unsigned> statut_position;
  PanneWebSocket panne_ws = PanneWebSocket::Aucune;
  // When set, only the WebSocket of this path misbehaves.
  std::optional<std::string> panne_ws_chemin;
  // The fault hits a connection only once it has been open this long.
  std::chrono::milliseconds panne_ws_apres{0};
  // The camera status that the live view reports instead of streaming: {"status", and
  // optionally "mode" and "code"}; none: the camera streams.
  std::optional<nlohmann::json> statut_de_l_apercu;
};

// Where the cloud stand-in listens: always this machine.
struct AdresseDuNuage {
  std::string hote;
  std::uint16_t port = 0;
};

struct Configuration {
  // The launcher's variables in the order the shell sets them.
  VariableDuLanceur dossier_de_donnees_donne{"PELMORANE_DATA_DIR", {}};
  VariableDuLanceur jeton{"PELMORANE_LAUNCHER_TOKEN", {}};
  VariableDuLanceur encodage{"PYTHONIOENCODING", {}};
  VariableDuLanceur version_webview2{"PELMORANE_WEBVIEW2_VERSION", {}};
  VariableDuLanceur lance_a_ms{"PELMORANE_LANCE_A_MS", {}};
  VariableDuLanceur mode{"PELMORANE_MODE_DU_MOTEUR", {}};

  // The data folder actually used (the launcher's, else the per-user rule).
  std::filesystem::path dossier_de_donnees;
  std::uint16_t port = 17420;
  std::optional<std::filesystem::path> journal;
  std::optional<std::filesystem::path> controle;
  std::optional<std::filesystem::path> preferences_initiales;
  std::filesystem::path dossier_de_sortie;
  // The scenario file; none: the built-in scenario.
  std::optional<std::filesystem::path> scenario;
  // The cloud stand-in that receives the guests' photos ("127.0.0.1:port", "[::1]:port" or
  // "localhost:port"); none: the engine keeps no upload queue at all.
  std::optional<AdresseDuNuage> nuage_d_envoi;
  // The live view's frames: rate and size.
  int images_par_seconde = 15;
  int largeur_de_l_apercu = 640;
  int hauteur_de_l_apercu = 360;
  // Every live-view frame sent gets a journal line (for the live view's benchmark, which
  // times each frame from its sending to its painting in the page).
  bool journal_des_images = false;

  std::chrono::milliseconds demarrage_tardif{0};
  std::optional<int> code_de_sortie;
  std::chrono::milliseconds sortie_apres{0};
  std::optional<std::chrono::milliseconds> signal_apres;
  int signal = 9;
  bool sortie_utf8_invalide = false;
  bool sortie_ligne_longue = false;
  std::size_t longueur_de_la_ligne_longue = 20000;
  bool sortie_sans_fin_de_ligne = false;
  bool sortie_crlf = false;
  // A progress bar of `longueur_de_la_ligne_longue` bytes rewritten with carriage returns
  // only, then a line feed.
  bool sortie_barre_de_progression = false;
  std::optional<std::chrono::seconds> petit_enfant;
  // Descendants that leave the engine's group and keep every descriptor of the engine,
  // its lock among them: a child in a session of its own, a daemon (double fork).
  bool descendant_en_session = false;
  bool descendant_demon = false;

  Commutateurs commutateurs;

  bool en_mode_fond() const { return mode.valeur == "fond"; }
  // A launcher token was given: POSTs that need it must carry it.
  bool jeton_exige() const { return jeton.valeur && !jeton.valeur->empty(); }
};

// Reads the environment. Malformed values are reported in `erreurs` (one French line
// each) and leave the default in place.
Configuration lire_la_configuration(std::string* erreurs);

// The per-user data folder when the launcher gave none: LOCALAPPDATA, else XDG_DATA_HOME,
// else HOME/.local/share, then "com.pelmorane.desktop"; a variable empty after trimming
// counts as unset.
std::filesystem::path dossier_de_donnees_par_defaut(const std::optional<std::string>& localappdata,
                                                    const std::optional<std::string>& xdg_data_home,
                                                    const std::optional<std::string>& home);

// The switches with the control file's keys applied over them. Unknown keys and values of
// the wrong kind are ignored.
Commutateurs appliquer_le_controle(Commutateurs base, const nlohmann::json& controle);

// The switches as JSON, for the journal.
nlohmann::json decrire(const Commutateurs& commutateurs);

}  // namespace pelmorane::moteur_simule
