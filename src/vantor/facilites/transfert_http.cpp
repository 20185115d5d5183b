#include "vantor/facilites/transfert_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>

namespace vantor::facilites {

namespace mj = pelmorane::mise_a_jour;

namespace {

using Erreur = mj::ErreurDeMiseAJour;

Erreur echec_du_transfert(std::string message) { return Erreur{Erreur::Genre::Echec, std::move(message)}; }

bool curl_pret() {
  // Once per process, before any transfer; libcurl's global state is not ours to undo.
  static const bool pret = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return pret;
}

// A body of unannounced size is gathered in blocks and put together once whole: a growing
// vector holds its old and new copies at once, up to twice the body. The blocks are large
// enough for the allocator to take them from the system and give them back when freed, so
// that a refused gigabyte does not stay with the process.
constexpr std::size_t kTailleDUnBloc = std::size_t{64} << 20;

bool sans_casse_egal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view rogner(std::string_view texte) {
  while (!texte.empty() && (texte.front() == ' ' || texte.front() == '\t')) texte.remove_prefix(1);
  while (!texte.empty() && (texte.back() == ' ' || texte.back() == '\t' || texte.back() == '\r' || texte.back() == '\n'))
    texte.remove_suffix(1);
  return texte;
}

struct Transfert {
  const RequeteHttp& requete;
  CURL* curl = nullptr;
  ReponseHttp reponse;
  bool debut_annonce = false;
  bool arrete = false;
  bool statut_hors_succes = false;
  std::optional<std::uint64_t> taille_annoncee;
  std::uint64_t recus = 0;
  std::vector<std::vector<std::uint8_t>> blocs;
  std::optional<std::string> refus;  // why the body was refused while it came
  // The head of the answer being read (one per redirect): its status and announced size.
  long statut_de_l_entete = 0;
  std::optional<std::uint64_t> longueur_de_l_entete;

  bool doit_s_arreter() {
    if (!arrete && requete.arret && requete.arret()) arrete = true;
    return arrete;
  }

  bool trop_gros(std::uint64_t taille) {
    if (requete.taille_maximale == 0 || taille <= requete.taille_maximale) return false;
    refus = requete.refus_de_taille + " (" + std::to_string(taille) + " octets, plus de " +
            std::to_string(requete.taille_maximale) + ")";
    return true;
  }

  // Each line of each answer's head: a successful answer that announces more than the cap
  // ends the transfer before a byte of its body is read.
  std::size_t lire_l_entete(std::string_view ligne) {
    if (ligne.starts_with("HTTP/")) {
      const auto espace = ligne.find(' ');
      statut_de_l_entete = espace == std::string_view::npos ? 0 : std::atol(std::string(ligne.substr(espace + 1, 3)).c_str());
      longueur_de_l_entete.reset();
      return ligne.size();
    }
    const auto deux_points = ligne.find(':');
    if (deux_points != std::string_view::npos && sans_casse_egal(ligne.substr(0, deux_points), "content-length")) {
      const auto valeur = rogner(ligne.substr(deux_points + 1));
      std::uint64_t longueur = 0;
      const auto [fin, erreur] = std::from_chars(valeur.data(), valeur.data() + valeur.size(), longueur);
      // Too large for 64 bits is too large for the cap as well.
      if (erreur == std::errc::result_out_of_range) longueur = std::numeric_limits<std::uint64_t>::max();
      if ((erreur == std::errc() && fin == valeur.data() + valeur.size()) || erreur == std::errc::result_out_of_range)
        longueur_de_l_entete = longueur;
      return ligne.size();
    }
    if (rogner(ligne).empty() && statut_de_l_entete >= 200 && statut_de_l_entete <= 299 && longueur_de_l_entete &&
        trop_gros(*longueur_de_l_entete))
      return 0;
    return ligne.size();
  }

  // The first piece of the body: the status and the announced size of the answer that
  // carries it (the last one, after redirects).
  void au_debut() {
    debut_annonce = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reponse.statut);
    statut_hors_succes = reponse.statut < 200 || reponse.statut > 299;
    curl_off_t longueur = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &longueur) == CURLE_OK && longueur >= 0)
      taille_annoncee = static_cast<std::uint64_t>(longueur);
    if (statut_hors_succes) return;
    if (taille_annoncee && trop_gros(*taille_annoncee)) return;
    // Announced and within the cap: one buffer of that size, which the body fills without
    // ever being moved.
    if (taille_annoncee && requete.taille_maximale != 0) reponse.corps.reserve(static_cast<std::size_t>(*taille_annoncee));
    if (requete.progression) requete.progression({mj::EvenementDeTelechargement::Genre::Debut, taille_annoncee, 0});
  }

  std::size_t recevoir(const char* donnees, std::size_t taille) {
    if (doit_s_arreter()) return 0;
    if (!debut_annonce) au_debut();
    // A failed status's body is of no use: the transfer ends here, the status is kept.
    if (statut_hors_succes || refus) return 0;
    const auto total = recus + taille;
    if (taille_annoncee && total > *taille_annoncee) {
      refus = "réponse plus longue qu'annoncé (" + std::to_string(*taille_annoncee) + " octets)";
      return 0;
    }
    if (trop_gros(total)) return 0;
    const auto* octets = reinterpret_cast<const std::uint8_t*>(donnees);
    if (taille_annoncee) {
      reponse.corps.insert(reponse.corps.end(), octets, octets + taille);
    } else {
      if (blocs.empty() || blocs.back().size() + taille > blocs.back().capacity()) {
        blocs.emplace_back();
        blocs.back().reserve(std::max(kTailleDUnBloc, taille));
      }
      blocs.back().insert(blocs.back().end(), octets, octets + taille);
    }
    recus = total;
    if (requete.progression)
      requete.progression({mj::EvenementDeTelechargement::Genre::Progression, std::nullopt, taille});
    return taille;
  }

  // The blocks become the body, each freed once copied: never much more than the body.
  void assembler() {
    if (blocs.empty()) return;
    reponse.corps.reserve(static_cast<std::size_t>(recus));
    for (auto& bloc : blocs) {
      reponse.corps.insert(reponse.corps.end(), bloc.begin(), bloc.end());
      std::vector<std::uint8_t>().swap(bloc);
    }
    blocs.clear();
  }
};

std::size_t lire_une_ligne_d_entete(char* ligne, std::size_t taille, std::size_t nombre, void* transfert) {
  return static_cast<Transfert*>(transfert)->lire_l_entete(std::string_view(ligne, taille * nombre));
}

std::size_t ecrire(char* donnees, std::size_t taille, std::size_t nombre, void* transfert) {
  return static_cast<Transfert*>(transfert)->recevoir(donnees, taille * nombre);
}

// Called while the transfer waits (connection, answer, next piece) as well as between
// pieces: a stop asked for meanwhile takes effect here.
int progresser(void* transfert, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfert*>(transfert)->doit_s_arreter() ? 1 : 0;
}

struct Liberation {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* liste) const { curl_slist_free_all(liste); }
};

}  // namespace

mj::ResultatDeMiseAJour<ReponseHttp> transferer(const RequeteHttp& requete) {
  if (!curl_pret()) return std::unexpected(Erreur{Erreur::Genre::Preparation, "libcurl indisponible"});
  std::unique_ptr<CURL, Liberation> curl(curl_easy_init());
  if (!curl) return std::unexpected(Erreur{Erreur::Genre::Preparation, "libcurl indisponible"});
  Transfert transfert{requete};
  transfert.curl = curl.get();
  if (transfert.doit_s_arreter()) return std::unexpected(Erreur{Erreur::Genre::Arret, "téléchargement arrêté"});

  std::unique_ptr<curl_slist, Liberation> entetes;
  for (const auto& entete : requete.entetes) {
    curl_slist* suite = curl_slist_append(entetes.get(), entete.c_str());
    if (suite == nullptr) return std::unexpected(Erreur{Erreur::Genre::Preparation, "en-têtes impossibles"});
    (void)entetes.release();
    entetes.reset(suite);
  }
  char details[CURL_ERROR_SIZE] = {};
  const bool https = requete.adresse.starts_with("https://");
  CURL* c = curl.get();
  CURLcode reglage = CURLE_OK;
  const auto regler = [&](CURLoption option, auto valeur) {
    if (reglage == CURLE_OK) reglage = curl_easy_setopt(c, option, valeur);
  };
  regler(CURLOPT_URL, requete.adresse.c_str());
  // The address comes from outside (the check's answer): no scheme but HTTP(S) may be
  // reached (no file://), and an HTTPS transfer is never carried on in clear.
  regler(CURLOPT_PROTOCOLS_STR, "http,https");
  regler(CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  regler(CURLOPT_FOLLOWLOCATION, 1L);
  regler(CURLOPT_MAXREDIRS, 5L);
  regler(CURLOPT_SSL_VERIFYPEER, 1L);
  regler(CURLOPT_SSL_VERIFYHOST, 2L);
  if (requete.autorite) regler(CURLOPT_CAINFO, requete.autorite->c_str());
  regler(CURLOPT_TIMEOUT_MS, static_cast<long>(requete.delai.count()));
  // Threads of their own: no signal for the resolver's time-outs.
  regler(CURLOPT_NOSIGNAL, 1L);
  regler(CURLOPT_HTTPHEADER, entetes.get());
  regler(CURLOPT_WRITEFUNCTION, ecrire);
  regler(CURLOPT_WRITEDATA, &transfert);
  regler(CURLOPT_HEADERFUNCTION, lire_une_ligne_d_entete);
  regler(CURLOPT_HEADERDATA, &transfert);
  regler(CURLOPT_XFERINFOFUNCTION, progresser);
  regler(CURLOPT_XFERINFODATA, &transfert);
  regler(CURLOPT_NOPROGRESS, 0L);
  regler(CURLOPT_ERRORBUFFER, details);
  if (reglage != CURLE_OK)
    return std::unexpected(Erreur{Erreur::Genre::Preparation, std::string("requête impossible à préparer : ") +
                                                                  curl_easy_strerror(reglage)});

  const CURLcode resultat = curl_easy_perform(c);
  if (transfert.arrete) return std::unexpected(Erreur{Erreur::Genre::Arret, "téléchargement arrêté"});
  if (transfert.refus) return std::unexpected(echec_du_transfert(*transfert.refus));
  if (transfert.statut_hors_succes) {
    transfert.reponse.corps.clear();
    return std::move(transfert.reponse);
  }
  if (resultat != CURLE_OK) {
    std::string message = curl_easy_strerror(resultat);
    if (details[0] != '\0') message += std::string(" : ") + details;
    if (resultat == CURLE_OPERATION_TIMEDOUT)
      message = "délai dépassé (" + std::to_string(requete.delai.count()) + " ms) : " + message;
    if (resultat == CURLE_PARTIAL_FILE)
      message = "transfert interrompu avant la fin (" + std::to_string(transfert.recus) + " octets reçus) : " + message;
    return std::unexpected(echec_du_transfert(std::move(message)));
  }
  if (!transfert.debut_annonce) {
    // No body at all: the status is read now.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfert.reponse.statut);
    if (transfert.reponse.statut < 200 || transfert.reponse.statut > 299) return std::move(transfert.reponse);
    transfert.au_debut();
  }
  if (transfert.refus) return std::unexpected(echec_du_transfert(*transfert.refus));
  if (transfert.taille_annoncee && transfert.recus != *transfert.taille_annoncee)
    return std::unexpected(echec_du_transfert("transfert interrompu avant la fin (" + std::to_string(transfert.recus) +
                                              " octets sur " + std::to_string(*transfert.taille_annoncee) + ")"));
  transfert.assembler();
  return std::move(transfert.reponse);
}

}  // namespace vantor::facilites
