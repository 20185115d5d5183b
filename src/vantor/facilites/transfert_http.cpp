#include "vantor/facilites/transfert_http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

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

struct Transfert {
  const RequeteHttp& requete;
  CURL* curl = nullptr;
  ReponseHttp reponse;
  bool debut_annonce = false;
  bool arrete = false;
  bool statut_hors_succes = false;
  std::optional<std::uint64_t> taille_annoncee;
  std::optional<std::string> refus;  // why the body was refused while it came

  bool doit_s_arreter() {
    if (!arrete && requete.arret && requete.arret()) arrete = true;
    return arrete;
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
    if (!statut_hors_succes && requete.progression)
      requete.progression({mj::EvenementDeTelechargement::Genre::Debut, taille_annoncee, 0});
  }

  std::size_t recevoir(const char* donnees, std::size_t taille) {
    if (doit_s_arreter()) return 0;
    if (!debut_annonce) au_debut();
    // A failed status's body is of no use: the transfer ends here, the status is kept.
    if (statut_hors_succes) return 0;
    const auto total = reponse.corps.size() + taille;
    if (taille_annoncee && total > *taille_annoncee) {
      refus = "réponse plus longue qu'annoncé (" + std::to_string(*taille_annoncee) + " octets)";
      return 0;
    }
    if (requete.taille_maximale != 0 && total > requete.taille_maximale) {
      refus = "réponse trop longue (plus de " + std::to_string(requete.taille_maximale) + " octets)";
      return 0;
    }
    reponse.corps.insert(reponse.corps.end(), donnees, donnees + taille);
    if (requete.progression)
      requete.progression({mj::EvenementDeTelechargement::Genre::Progression, std::nullopt, taille});
    return taille;
  }
};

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
      message = "transfert interrompu avant la fin (" + std::to_string(transfert.reponse.corps.size()) +
                " octets reçus) : " + message;
    return std::unexpected(echec_du_transfert(std::move(message)));
  }
  if (!transfert.debut_annonce) {
    // No body at all: the status is read now.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfert.reponse.statut);
    if (transfert.reponse.statut < 200 || transfert.reponse.statut > 299) return std::move(transfert.reponse);
    transfert.au_debut();
  }
  if (transfert.taille_annoncee && transfert.reponse.corps.size() != *transfert.taille_annoncee)
    return std::unexpected(echec_du_transfert("transfert interrompu avant la fin (" +
                                              std::to_string(transfert.reponse.corps.size()) + " octets sur " +
                                              std::to_string(*transfert.taille_annoncee) + ")"));
  return std::move(transfert.reponse);
}

}  // namespace vantor::facilites
