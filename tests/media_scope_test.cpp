/*
 * Exercises the path from the engine's HTTP answer to an opened media scope, first step by step,
 * then as a whole. Two table tests cover reading the folder out of a raw answer and deciding
 * whether a folder may be opened, as pure calls with no server. The other tests start a scripted
 * server, pass its port to the function under test, and look at what reached the opening callback
 * and what was written to the captured journal. The last one runs the same work on a detached
 * thread and gets the folder back through a promise.
 */
#include "services/media_scope.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "outils.h"
#include "plateforme/journal.h"
#include "serveur_scripte.h"

namespace ms = pelmorane::media_scope;
namespace fs = std::filesystem;
using pelmorane::backend::AdresseDuMoteur;
using pelmorane::test::DossierTemporaire;
using pelmorane::test::Script;
using pelmorane::test::ServeurScripte;

namespace {

// The length is counted in bytes, not characters, which is what HTTP expects when the path holds
// accented letters: the body "{}" gives 2, and a raw UTF-8 "é" counts for 2.
std::string reponse_200(const std::string& corps) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(corps.size()) +
         "\r\n\r\n" + corps;
}

// Records the folders the framework is asked to open, and answers with `refus` if set.
struct ScopeFactice {
  // Holds the accepted folders only: a refusal returns before the folder is recorded.
  std::vector<fs::path> ouverts;
  std::optional<std::string> refus;
  // The returned function keeps a pointer to this object, so the object must outlive it. `refus`
  // is read at each call, which lets a test change the answer between two runs with the same
  // object.
  ms::OuvrirLeDossier fonction() {
    return [this](const fs::path& dossier) -> pelmorane::Statut {
      if (refus) return pelmorane::echec(*refus);
      ouverts.push_back(dossier);
      return {};
    };
  }
};

}  // namespace

TEST(MediaScope, dossier_de_sortie_lu_de_la_reponse) {
  // A path counts only if the status is 200, a blank line separates headers from body, the body is
  // a complete JSON object and "path" is a string that is not blank. The trimming covers Unicode
  // blanks and escaped ones: the second case loses its leading no-break space and its final tab
  // but keeps the "é". The third case shows that a missing Content-Length and a status line ended
  // by a bare line feed are tolerated.
  const std::pair<std::string, std::optional<std::string>> cas[] = {
      {reponse_200(R"({"path":"  /srv/sortie  "})"), "/srv/sortie"},
      {reponse_200("{\"path\":\"\\u00a0/srv/d\\u00e9p\\t\",\"autre\":1}"), "/srv/d\xc3\xa9p"},
      {"HTTP/1.0 200\n\r\n\r\n{\"path\":\"/x\"}", "/x"},
      {reponse_200(R"({"path":""})"), std::nullopt},
      {reponse_200(R"({"path":"   "})"), std::nullopt},
      {reponse_200(R"({"path":42})"), std::nullopt},
      {reponse_200(R"({"path":null})"), std::nullopt},
      {reponse_200(R"({"chemin":"/x"})"), std::nullopt},
      {reponse_200(R"(["/x"])"), std::nullopt},
      {reponse_200(R"({"path":"/x")"), std::nullopt},
      {"HTTP/1.1 503 Service Unavailable\r\n\r\n{\"path\":\"/x\"}", std::nullopt},
      {"HTTP/1.1 200 OK\r\n{\"path\":\"/x\"}", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [reponse, attendu] : cas) EXPECT_EQ(ms::lire_le_dossier_de_sortie(reponse), attendu) << reponse;
}

// The engine makes its output folder when it first writes there: a folder still to come
// is opened by the real path it will have, and what is refused stays refused.
TEST(MediaScope, dossier_absolu_hors_racine_existant_ou_a_venir) {
  DossierTemporaire temp;
  pelmorane::test::ecrire_le_fichier(temp / "fichier", "x");
  fs::create_directories(temp / "sortie");
  // Used twice below: the link itself is refused because it resolves to the root, while a folder
  // reached through it is accepted under its real path.
  fs::create_directory_symlink("/", temp / "vers-la-racine");
  fs::create_directory_symlink(temp / "sortie", temp / "lien");
  // The target is not created, so the link exists but leads nowhere. That is refused as
  // "introuvable", unlike a plain name that does not exist yet.
  fs::create_directory_symlink(temp / "nulle-part", temp / "lien-mort");
  // The temporary folder may itself sit behind a symbolic link, so the expected paths start from
  // its resolved form; comparing with `temp` directly would then fail.
  const fs::path reel = fs::canonical(temp.chemin());

  // Links are resolved before ".." and "." are applied: "lien/../absent" goes to "sortie", up to
  // the temporary folder, then to "absent". The part that does not exist is appended as text, and
  // a trailing slash is dropped, which matters because fs::path treats "videos/" and "videos" as
  // different.
  const std::pair<fs::path, fs::path> ouverts[] = {
      {temp / "sortie", reel / "sortie"},
      {temp / "sortie/../sortie", reel / "sortie"},
      {temp / "lien", reel / "sortie"},
      {temp / "absent", reel / "absent"},
      {temp / "absent/videos/", reel / "absent/videos"},
      {temp / "lien/a/./b", reel / "sortie/a/b"},
      {temp / "lien/../absent", reel / "absent"},
      {temp / "vers-la-racine/tmp/pelmorane-absent", "/tmp/pelmorane-absent"},
  };
  for (const auto& [dossier, attendu] : ouverts) {
    const auto ouvrable = ms::dossier_ouvrable(dossier);
    // An ASSERT, because the next line reads the value, which exists only on success.
    ASSERT_TRUE(ouvrable) << dossier << " : " << ouvrable.error();
    EXPECT_EQ(*ouvrable, attendu) << dossier;
  }

  // The checks look at what a path leads to, not at its spelling: "/./" and a link to "/" are both
  // the root. In "absent/../../etc" the ".." follows a folder that does not exist, so there is
  // nothing real to climb from and the path is refused instead of being reduced as text.
  const std::pair<fs::path, std::string> refuses[] = {
      {"sortie", "chemin relatif"},
      {"", "chemin relatif"},
      {"/", "racine d'un système de fichiers"},
      {"/./", "racine d'un système de fichiers"},
      {temp / "vers-la-racine", "racine d'un système de fichiers"},
      {temp / "fichier", "pas un dossier"},
      {temp / "fichier/sous", "dossier introuvable"},
      {temp / "lien-mort/videos", "dossier introuvable"},
      {temp / "absent/../../etc", "« .. » dans un dossier encore absent"},
  };
  for (const auto& [dossier, raison] : refuses) {
    const auto ouvrable = ms::dossier_ouvrable(dossier);
    ASSERT_FALSE(ouvrable) << dossier << " -> " << *ouvrable;
    // Only the start is compared, so the error may go on with details after the reason.
    EXPECT_TRUE(ouvrable.error().starts_with(raison)) << dossier << " : " << ouvrable.error();
  }
  // Several accepted paths above go through "absent"; it must still not exist once both tables
  // have run.
  EXPECT_FALSE(fs::exists(temp / "absent")) << "rien n'est créé";
}

TEST(MediaScope, ouvert_sur_le_dossier_du_moteur) {
  DossierTemporaire temp;
  fs::create_directories(temp / "sortie moteur");
  const std::string chemin = (temp / "sortie moteur").string();
  // The blanks around the path and the escaped line feed check that trimming also happens in the
  // full run, while the space inside the folder's name has to survive.
  ServeurScripte moteur({.reponse = reponse_200("{\"path\":\"  " + chemin + " \\n\"}")});
  pelmorane::journal::CaptureInstallee capture;
  ScopeFactice scope;

  ms::ouvrir_le_scope_media(scope.fonction(), AdresseDuMoteur{"127.0.0.1", moteur.port()});

  // The callback gets the resolved folder, whereas the journal line is matched against the path as
  // the engine gave it.
  EXPECT_EQ(scope.ouverts, std::vector<fs::path>{fs::canonical(chemin)});
  EXPECT_TRUE(capture->contient("[media-scope] scope asset:// ouvert sur " + chemin));
  // Stops here if the count is wrong, since the next line indexes the first request. The request
  // is then compared byte for byte, so a change of route or header shows up here.
  ASSERT_EQ(moteur.requetes().size(), 1u);
  EXPECT_EQ(moteur.requetes()[0], "GET /api/v1/system/storage HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

// A fresh engine has written nothing yet: its output folder is opened all the same, so
// that the first guest video can be played without waiting for the next ready status.
TEST(MediaScope, ouvert_sur_le_dossier_que_le_moteur_n_a_pas_encore_cree) {
  DossierTemporaire temp;
  const std::string chemin = (temp / "datas/pelmorane/output").string();
  ServeurScripte moteur({.reponse = reponse_200("{\"path\":\"" + chemin + "\"}")});
  pelmorane::journal::CaptureInstallee capture;
  ScopeFactice scope;
  ms::ouvrir_le_scope_media(scope.fonction(), AdresseDuMoteur{"127.0.0.1", moteur.port()});
  // fs::canonical fails on a path that does not exist, so only the temporary folder is resolved
  // and the rest is appended.
  EXPECT_EQ(scope.ouverts, std::vector<fs::path>{fs::canonical(temp.chemin()) / "datas/pelmorane/output"});
  EXPECT_TRUE(capture->contient("[media-scope] scope asset:// ouvert sur " + chemin));
  EXPECT_FALSE(fs::exists(chemin));
}

// Whatever the failure, the callback is not called and exactly one error is journalled.
TEST(MediaScope, echecs_journalises_scope_inchange) {
  DossierTemporaire temp;
  const std::string ferme = "[media-scope] dossier de sortie indisponible : scope asset:// laisse FERME";
  struct Cas {
    std::string reponse;
    std::string message;
  };
  // The first four answers give no usable path and share one message. The last three give a path
  // that is read but then refused, so their message names that path and the reason.
  const Cas cas[] = {
      {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n", ferme},
      {reponse_200(R"({"path":""})"), ferme},
      {reponse_200(R"({"path":7})"), ferme},
      {reponse_200("{}"), ferme},
      {reponse_200(R"({"path":"/"})"), "[media-scope] ouverture du scope sur / refusee : racine d'un système de fichiers"},
      {reponse_200(R"({"path":"relatif/sortie"})"), "[media-scope] ouverture du scope sur relatif/sortie refusee : chemin relatif"},
      {reponse_200("{\"path\":\"" + (temp / "absent/../..").string() + "\"}"),
       "[media-scope] ouverture du scope sur " + (temp / "absent/../..").string() +
           " refusee : « .. » dans un dossier encore absent"},
  };
  for (const auto& c : cas) {
    // Server, capture and scope are made anew for each case, so the counts below concern that case
    // alone.
    ServeurScripte moteur({.reponse = c.reponse});
    pelmorane::journal::CaptureInstallee capture;
    ScopeFactice scope;
    ms::ouvrir_le_scope_media(scope.fonction(), AdresseDuMoteur{"127.0.0.1", moteur.port()});
    EXPECT_TRUE(scope.ouverts.empty()) << c.reponse;
    // Exactly one record also rules out a success line written next to the error. The check stops
    // the test before the indexing below.
    ASSERT_EQ(capture->enregistrements().size(), 1u) << c.reponse;
    EXPECT_EQ(capture->enregistrements()[0].niveau, pelmorane::journal::Niveau::Erreur);
    EXPECT_TRUE(capture->enregistrements()[0].message.starts_with(c.message)) << capture->enregistrements()[0].message;
  }
}

// Covers the two failures that do not come from the answer's content: the callback refuses a valid
// folder, then no server answers at all.
TEST(MediaScope, refus_du_cadre_et_moteur_muet) {
  DossierTemporaire temp;
  ServeurScripte moteur({.reponse = reponse_200("{\"path\":\"" + temp.chemin().string() + "\"}")});
  pelmorane::journal::CaptureInstallee capture;
  ScopeFactice scope;
  scope.refus = "scope verrouillé";
  ms::ouvrir_le_scope_media(scope.fonction(), AdresseDuMoteur{"127.0.0.1", moteur.port()});
  EXPECT_TRUE(capture->contient("[media-scope] ouverture du scope sur " + temp.chemin().string() +
                                " refusee : scope verrouillé"));

  capture->vider();
  // With the refusal lifted, an empty `ouverts` after the second run can only mean that the
  // callback was not called.
  scope.refus.reset();
  ms::ouvrir_le_scope_media(scope.fonction(), AdresseDuMoteur{"127.0.0.1", pelmorane::test::port_libre()});
  EXPECT_TRUE(scope.ouverts.empty());
  EXPECT_TRUE(capture->contient("[media-scope] dossier de sortie indisponible : scope asset:// laisse FERME"));
}

TEST(MediaScope, lance_sur_un_fil_et_rend_la_main_aussitot) {
  DossierTemporaire temp;
  // The engine answers only after a while: the start must not wait for it.
  ServeurScripte moteur({.reponse = reponse_200("{\"path\":\"" + temp.chemin().string() + "\"}"),
                         .attente = std::chrono::milliseconds(300)});
  // Shared with the detached thread, which may still run a moment after it answered.
  auto ouvert = std::make_shared<std::promise<fs::path>>();
  // The limit of 200 ms lies below the server's delay of 300 ms: a start that waited for the
  // answer would take at least 300 ms and fail the check.
  const auto debut = std::chrono::steady_clock::now();
  const auto lance = ms::lancer_le_scope_media(
      [ouvert](const fs::path& dossier) -> pelmorane::Statut {
        // A promise accepts one value only, so this callback supports a single call.
        ouvert->set_value(dossier);
        return {};
      },
      AdresseDuMoteur{"127.0.0.1", moteur.port()});
  EXPECT_TRUE(lance);
  EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::milliseconds(200));
  auto futur = ouvert->get_future();
  // Waiting with a limit turns a callback that is never called into a failure; get() alone would
  // block forever. It also keeps the server and the folder alive until the thread has used them.
  ASSERT_EQ(futur.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(futur.get(), fs::canonical(temp.chemin()));
}
