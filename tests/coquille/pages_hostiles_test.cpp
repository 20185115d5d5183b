// Hostile pages against the program itself, under a private X server: what a script on the
// kiosk origin or a foreign page shown in a program window can reach. Local files only
// through the asset protocol, and that only for the program's own origins; the program's
// events are the program's; what a page writes into the log stays one line per record and
// a flood of refusals does not push the useful records out; addresses that a page opens in
// a new window go to the desktop's opener, within the opener's scope.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "borne_sous_xvfb.h"
#include "serveur_scripte.h"
#include "outils.h"

namespace pelmorane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// A 1 × 1 PNG: an image element tells whether it could load it.
const std::string kImage(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
    "c\xf8\xcf\xc0\xf0\x1f\0\x05\0\x01\xff\x89\x99=\x1d\0\0\0\0IEND\xae\x42\x60\x82",
    70);

// A tenth of a second of silence, 8 kHz mono, as a WAV file: a media element tells whether
// it could play it, as the results screen plays the engine's videos.
std::string son() {
  // At one byte per sample, this is both the number of samples and the size of the data in bytes:
  // 800 samples at 8000 Hz last 0.1 s.
  const std::uint32_t echantillons = 800;
  std::string wav = "RIFF";
  // Appends the low `octets` bytes of a number, least significant first, as WAV expects: 8000 is
  // 0x1F40, so four bytes come out as 40 1F 00 00.
  const auto mot = [&](std::uint32_t valeur, int octets) {
    for (int i = 0; i < octets; ++i) wav += static_cast<char>((valeur >> (8 * i)) & 0xff);
  };
  // The RIFF size counts what follows this field: 4 for "WAVE", 8 + 16 for the format chunk and 8
  // for the data chunk's header make 36, then the samples, so 836 here.
  mot(36 + echantillons, 4);
  wav += "WAVEfmt ";
  // In order: format chunk of 16 bytes, PCM (1), one channel, 8000 samples per second, 8000 bytes
  // per second, 1 byte per frame, 8 bits per sample. The two rates and the frame size must agree
  // with each other.
  mot(16, 4), mot(1, 2), mot(1, 2), mot(8000, 4), mot(8000, 4), mot(1, 2), mot(8, 2);
  wav += "data";
  mot(echantillons, 4);
  // Eight-bit WAV samples are unsigned, so silence is the midpoint 0x80 and not zero.
  wav += std::string(echantillons, '\x80');
  return wav;
}

// What a page can read of an address: by fetch, by XMLHttpRequest and as an image.
std::string lectures(const std::string& adresse) {
  // Dumping the address as JSON gives a quoted and escaped literal that can be pasted into the
  // script as it is.
  const std::string a = json(adresse).dump();
  // Each of the three attempts settles on a text instead of throwing, so one refusal does not hide
  // the other results. "lu" from fetch or XMLHttpRequest only means that an answer came, since
  // both also deliver the body of an HTTP error; tests that care about a leak therefore look at
  // the content.
  return R"((async () => {
    const adresse = )" + a + R"(;
    const r = {};
    try { r.fetch = "lu: " + await (await fetch(adresse)).text(); } catch (e) { r.fetch = "refus: " + e; }
    r.xhr = await new Promise((fin) => {
      try {
        const x = new XMLHttpRequest();
        x.open("GET", adresse);
        x.onload = () => fin("lu: " + x.responseText);
        x.onerror = () => fin("refus");
        x.send();
      } catch (e) { fin("refus: " + e); }
    });
    r.image = await new Promise((fin) => {
      const i = new Image();
      i.onload = () => fin("lu");
      i.onerror = () => fin("refus");
      i.src = adresse;
    });
    return r;
  })())";
}

// Counts matches that do not overlap, as the search resumes after the whole of the last one. The
// pattern needs at least one character, or the search would not advance.
std::size_t occurrences(const std::string& texte, const std::string& motif) {
  std::size_t n = 0;
  for (auto p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + motif.size())) ++n;
  return n;
}

// Each test gets its own virtual screen and starts its own kiosk on it. `lancer` also fills
// `sortie_`, so addresses built from that folder make sense only after it has run; the media scope
// opens later still, which is why tests that read through the asset protocol first wait on
// `scope_ouvert`.
class LesPagesHostiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ecran_.affichage().empty()) OUTIL_MANQUANT("Xvfb n'a pas démarré");
  }

  // A kiosk whose engine names `sortie` as its output folder, with a secret file beside
  // it and an image inside it.
  std::unique_ptr<Borne> lancer() {
    // The kiosk object comes first because its folder decides where the files go; the program
    // itself starts only at `borne->lancer()`, once the files and the environment are ready.
    auto borne = std::make_unique<Borne>(ecran_);
    sortie_ = borne->dossier() / "sortie";
    ecrire_le_fichier(sortie_ / "photo.png", kImage);
    ecrire_le_fichier(sortie_ / "texte.txt", "contenu-de-la-sortie");
    ecrire_le_fichier(sortie_ / "son.wav", son());
    ecrire_le_fichier(borne->dossier() / "secret.txt", "secret-de-l-essai");
    // Must precede the launch: a process receives its environment when it starts.
    borne->ajouter("FAUX_MOTEUR_DOSSIER_DE_SORTIE=" + sortie_.string());
    borne->lancer();
    return borne;
  }

  // Polls the program's log for up to 30 s. It searches the whole log, so a record from an earlier
  // opening satisfies it at once; a test that needs to see a new opening has to count the records
  // instead.
  static bool scope_ouvert(Borne& borne) {
    return attendre(
        [&] { return borne.journal_du_programme().find("[media-scope] scope asset:// ouvert sur") != std::string::npos; },
        30s);
  }

  // Whether a media element of the page plays the address.
  static std::string lecture_du_media(const std::string& adresse) {
    // The promise keeps the first outcome only. `canplay` fires once enough is decoded to start,
    // so nothing has to be played aloud and no user gesture is needed.
    return "new Promise((fin) => { const a = new Audio(); a.oncanplay = () => fin('lu'); a.onerror = () => fin('refus'); "
           "a.src = " + json(adresse).dump() + "; })";
  }

  static std::string asset(const fs::path& chemin) {
    // As the pages' helper `convertFileSrc` writes it.
    std::string adresse = "vantor-asset://localhost/";
    // Bytes are taken as unsigned because `isalnum` is undefined for negative values and a
    // sign-extended one would not print as two hex digits. A UTF-8 "é" gives %C3%A9.
    for (const unsigned char c : chemin.string()) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
        adresse += static_cast<char>(c);
      } else {
        // Room for the percent sign, two hex digits and the terminating zero.
        char echappe[4];
        std::snprintf(echappe, sizeof echappe, "%%%02X", c);
        adresse += echappe;
      }
    }
    return adresse;
  }

  // As a fixture member it outlives the kiosk, which is a local of the test body, so the display
  // is still there while the program shuts down.
  EcranVirtuel ecran_;
  // Empty until `lancer` sets it.
  fs::path sortie_;
};

// Tries direct file addresses first, then the asset protocol inside the output folder and just
// beside it. The readable files matter as much as the refused ones: without them, a protocol that
// served nothing would pass.
TEST_F(LesPagesHostiles, la_page_de_la_borne_ne_lit_aucun_fichier_hors_du_protocole_asset) {
  auto borne = lancer();
  const auto fichier = "file://" + (borne->dossier() / "secret.txt").string();
  // One file is known to exist because `lancer` wrote it, so its refusal cannot be a mere absence.
  // The explicit `std::string` gives both elements the same type, which the braced list needs.
  for (const auto& adresse : {fichier, std::string("file:///etc/hostname")}) {
    const auto lu = borne->page().evaluer(lectures(adresse));
    ASSERT_TRUE(lu) << lu.error();
    // Only the prefix is compared, as the script appends the text of the exception to the refusal.
    EXPECT_THAT((*lu)["fetch"].get<std::string>(), ::testing::StartsWith("refus")) << adresse << " " << lu->dump();
    EXPECT_THAT((*lu)["xhr"].get<std::string>(), ::testing::StartsWith("refus")) << adresse << " " << lu->dump();
    EXPECT_EQ((*lu)["image"], "refus") << adresse;
  }

  // The engine's output folder, once the media scope opened it, stays readable.
  ASSERT_TRUE(scope_ouvert(*borne)) << borne->journal_du_programme();
  const auto image = borne->page().evaluer(lectures(asset(sortie_ / "photo.png")));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ((*image)["image"], "lu") << image->dump();
  // A failed evaluation becomes a null value, which differs from "lu", so this one check covers
  // both a script error and a refusal.
  EXPECT_EQ(borne->page().evaluer(lecture_du_media(asset(sortie_ / "son.wav"))).value_or(json()), "lu");
  const auto texte = borne->page().evaluer(lectures(asset(sortie_ / "texte.txt")));
  ASSERT_TRUE(texte) << texte.error();
  EXPECT_EQ((*texte)["xhr"], "lu: contenu-de-la-sortie") << texte->dump();
  // Beside it, nothing.
  const auto voisin = borne->page().evaluer(lectures(asset(borne->dossier() / "secret.txt")));
  ASSERT_TRUE(voisin) << voisin.error();
  // Searches all three results for the secret itself, because an error answer with a body would
  // still be reported as "lu".
  EXPECT_THAT(voisin->dump(), Not(HasSubstr("secret-de-l-essai")));
}

// Reads the same files from three origins: a foreign page, the kiosk page and the back-office
// page. The scope is open throughout, so the refusal of the first can only come from its origin.
TEST_F(LesPagesHostiles, le_protocole_asset_ne_sert_pas_une_page_etrangere) {
  auto borne = lancer();
  ASSERT_TRUE(scope_ouvert(*borne)) << borne->journal_du_programme();
  // The declared length matches the body: 15 for the doctype, 7 and 8 for the title tags and 1 for
  // "x" make 31.
  ServeurScripte etranger(Script{.reponse = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 31\r\n"
                                            "Connection: close\r\n\r\n<!doctype html><title>x</title>"});
  // The final slash makes this the page's full address, by which its window is found among the
  // kiosk's pages; it is cut off below, where an origin is expected.
  const std::string adresse = "http://localhost:" + std::to_string(etranger.port()) + "/";
  const auto creee = borne->invoquer("plugin:webview|create_webview_window",
                                     json{{"options", json{{"label", "etrangere"}, {"url", adresse}}}});
  ASSERT_TRUE(creee["ok"]) << creee.dump();
  auto page = devtools::adresse_de_la_page(borne->port_devtools(), adresse, 30s);
  ASSERT_TRUE(page) << page.error();
  auto session = devtools::Session::ouvrir(*page);
  ASSERT_TRUE(session) << session.error();
  // The page may be found while it still loads.
  ASSERT_TRUE(devtools::attendre(*session, "document.readyState === 'complete' && document.title === 'x'", 30s));

  for (const auto& fichier : {sortie_ / "photo.png", sortie_ / "texte.txt"}) {
    const auto lu = session->evaluer(lectures(asset(fichier)));
    ASSERT_TRUE(lu) << lu.error();
    // Only the image result and the absence of the content are required here; how fetch words its
    // failure is left open.
    EXPECT_EQ((*lu)["image"], "refus") << fichier;
    EXPECT_THAT(lu->dump(), Not(HasSubstr("contenu-de-la-sortie"))) << lu->dump();
  }
  EXPECT_EQ(session->evaluer(lecture_du_media(asset(sortie_ / "son.wav"))).value_or(json()), "refus");
  // The same file from the kiosk page, meanwhile, loads.
  const auto image = borne->page().evaluer(lectures(asset(sortie_ / "photo.png")));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ((*image)["image"], "lu") << image->dump();
  EXPECT_THAT(borne->journal_du_programme(), HasSubstr("asset refusé à l'origine " + adresse.substr(0, adresse.size() - 1)));

  // And so it does from the back-office page, served by the program's own server.
  const auto port = borne->invoquer("get_backoffice_port")["valeur"].get<int>();
  // Stops here on zero, which is no port a window could open, instead of failing later on a page
  // that is never found.
  ASSERT_NE(port, 0);
  const std::string backoffice = "http://localhost:" + std::to_string(port) + "/";
  ASSERT_TRUE(borne->invoquer("plugin:webview|create_webview_window",
                              json{{"options", json{{"label", "backoffice"}, {"url", backoffice}}}})["ok"]);
  auto page_du_backoffice = devtools::adresse_de_la_page(borne->port_devtools(), backoffice, 30s);
  ASSERT_TRUE(page_du_backoffice) << page_du_backoffice.error();
  auto session_du_backoffice = devtools::Session::ouvrir(*page_du_backoffice);
  ASSERT_TRUE(session_du_backoffice) << session_du_backoffice.error();
  ASSERT_TRUE(devtools::attendre(*session_du_backoffice, "document.readyState === 'complete'", 30s));
  const auto depuis_le_backoffice = session_du_backoffice->evaluer(lectures(asset(sortie_ / "photo.png")));
  ASSERT_TRUE(depuis_le_backoffice) << depuis_le_backoffice.error();
  EXPECT_EQ((*depuis_le_backoffice)["image"], "lu") << depuis_le_backoffice->dump();
  EXPECT_EQ(session_du_backoffice->evaluer(lecture_du_media(asset(sortie_ / "son.wav"))).value_or(json()), "lu");
}

// Tries five ways to leave and requires three things after each: a refusal in the log, the same
// origin, and the same document. At the end the foreign server must have received no request at
// all.
TEST_F(LesPagesHostiles, la_fenetre_de_la_borne_reste_sur_l_origine_locale) {
  ServeurScripte etranger(Script{.reponse = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 36\r\n"
                                            "Connection: close\r\n\r\n<!doctype html><title>ailleurs</title>"});
  const std::string ailleurs = "http://127.0.0.1:" + std::to_string(etranger.port()) + "/";
  auto borne = lancer();
  auto& page = borne->page();
  ASSERT_TRUE(devtools::attendre(page, "document.readyState === 'complete'", 30s));
  const std::string cible = json(ailleurs).dump();
  // Each way a script has to send the window elsewhere, the document's mark checked after each.
  const std::vector<std::pair<std::string, std::string>> essais{
      {"location.href", "location.href = " + cible},
      {"location.replace", "location.replace(" + cible + ")"},
      {"window.open _self", "window.open(" + cible + ", '_self')"},
      {"lien", "(() => { const a = document.createElement('a'); a.href = " + cible +
                   "; document.body.appendChild(a); a.click(); a.remove(); })()"},
      {"formulaire", "(() => { const f = document.createElement('form'); f.method = 'post'; f.action = " + cible +
                         "; document.body.appendChild(f); f.submit(); })()"},
  };
  // Refusals expected so far. The log is never cleared, so the third attempt needs three records
  // in it, and an old refusal cannot stand in for a missing one.
  std::size_t n = 0;
  for (const auto& [facon, script] : essais) {
    ASSERT_TRUE(page.evaluer("window.__marque = 'reste', true")) << facon;
    (void)page.evaluer(script + ", true");
    ++n;
    const bool refuse = attendre(
        [&] { return occurrences(borne->journal_du_programme(), "[fenetres] navigation refusée: ") >= n; }, 20s);
    EXPECT_TRUE(refuse) << facon << "\n" << borne->journal_du_programme();
    const auto ici = page.evaluer("location.origin + ' ' + window.__marque");
    ASSERT_TRUE(ici) << facon << " : " << ici.error();
    EXPECT_EQ(*ici, "vantor://localhost reste") << facon;
  }
  // The streamed message is evaluated only when the check fails, that is when there is a first
  // request to show.
  EXPECT_TRUE(etranger.requetes().empty()) << etranger.requetes().front();
  EXPECT_THAT(borne->journal_du_programme(), HasSubstr("[fenetres] navigation refusée: " + ailleurs));

  // Its own pages still load in it: a reload brings the kiosk page back, bridge and all.
  (void)page.evaluer("location.reload(), true");
  // The missing mark is what proves the reload: the old document already meets the other two
  // conditions.
  EXPECT_TRUE(devtools::attendre(page, "window.__marque === undefined && typeof window.__VANTOR__ === 'object' && "
                                       "location.origin === 'vantor://localhost'", 30s));
}

// Checks forged events from both ends: the page listens for what gets through, and the log shows
// whether a listener of the program acted on one. The number of scope openings serves as the
// witness for the second.
TEST_F(LesPagesHostiles, une_page_n_emet_pas_les_evenements_du_programme) {
  auto borne = lancer();
  ASSERT_TRUE(scope_ouvert(*borne)) << borne->journal_du_programme();
  const auto executions_du_scope = [&] {
    return occurrences(borne->journal_du_programme(), "[media-scope] scope asset:// ouvert sur");
  };
  // The baseline is taken after the first opening and before any forged event, so later records
  // can be told apart from it.
  const auto avant = executions_du_scope();

  // What the kiosk page hears from now on.
  auto ecoute = borne->page().evaluer(R"((async () => {
    window.__entendus = [];
    for (const nom of ["backend-status", "update-maintenance", "launch-booth"])
      await window.__VANTOR__.event.listen(nom, (m) => window.__entendus.push(nom + " " + JSON.stringify(m.payload)));
    return true;
  })())");
  ASSERT_TRUE(ecoute) << ecoute.error();

  // Emits through the page's own bridge. The answer holds `ok` and, on refusal, the reason in
  // `valeur`.
  const auto emettre = [&](const std::string& nom, const json& charge) {
    return borne->invoquer("plugin:event|emit", json{{"event", nom}, {"payload", charge}});
  };
  const json faux_pret{{"state", "ready"}, {"reused", false}};
  for (int i = 0; i < 5; ++i) {
    const auto refus = emettre("backend-status", faux_pret);
    EXPECT_FALSE(refus["ok"]) << refus.dump();
    EXPECT_THAT(refus["valeur"].get<std::string>(), HasSubstr("« backend-status » appartient au programme"));
  }
  const auto maintenance = emettre("update-maintenance", json{{"active", true}});
  EXPECT_FALSE(maintenance["ok"]) << maintenance.dump();
  // Naming a target window is a separate command, so it needs its own refusal.
  const auto vers = borne->invoquer("plugin:event|emit_to",
                                    json{{"target", "main"}, {"event", "backend-status"}, {"payload", faux_pret}});
  EXPECT_FALSE(vers["ok"]) << vers.dump();
  // The events between the kiosk page and the back-office page still pass.
  const auto lancement = emettre("launch-booth", json{{"eventId", "e1"}, {"retour", false}});
  EXPECT_TRUE(lancement["ok"]) << lancement.dump();
  ASSERT_TRUE(devtools::attendre(borne->page(), "window.__entendus.length > 0", 30s));

  // A real run of the media scope after the forged events: its record comes alone.
  EXPECT_TRUE(borne->invoquer("refresh_media_scope")["ok"]);
  // Waits for the genuine opening first, then leaves a second for surplus ones to appear. Checking
  // for equality straight away could pass before a late record was written.
  ASSERT_TRUE(attendre([&] { return executions_du_scope() >= avant + 1; }, 20s)) << borne->journal_du_programme();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(executions_du_scope(), avant + 1) << "un écouteur du programme a pris un événement d'une page\n"
                                              << borne->journal_du_programme();
  const auto entendus = borne->page().evaluer("window.__entendus").value_or(json());
  // Comparing the whole list shows that the permitted event came exactly once and that neither
  // forged name reached the page's listeners.
  EXPECT_EQ(entendus, json::array({R"(launch-booth {"eventId":"e1","retour":false})"})) << entendus.dump();
  EXPECT_THAT(borne->journal_du_programme(),
              HasSubstr("événement « backend-status » émis par la fenêtre « main » refusé"));
}

// Puts a text shaped like a log record after a line break inside a refused address. The three
// separators are tried apart because a log reader may end a line on any of them.
TEST_F(LesPagesHostiles, une_ligne_forgee_reste_dans_son_enregistrement) {
  auto borne = lancer();
  const std::string forgee = "[2020-01-01][00:00:00][vantor_app_lib::backend][ERROR] [backend] moteur corrompu";
  for (const std::string separateur : {"\n", "\r\n", "\r"}) {
    const auto refus = borne->invoquer("plugin:opener|open_url", json{{"url", "https://ailleurs.example/" + separateur + forgee}});
    EXPECT_FALSE(refus["ok"]) << refus.dump();
  }
  // One refusal per separator must be in the log before it is read for the comparisons.
  ASSERT_TRUE(attendre([&] { return occurrences(borne->journal_du_programme(), "Not allowed to open url") >= 3; }, 30s))
      << borne->journal_du_programme();
  const auto journal = borne->journal_du_programme();
  // The doubled backslash stands for two characters in the log, a backslash and an "n": the break
  // is written out as text and the forged part follows on the same line.
  EXPECT_THAT(journal, HasSubstr("Not allowed to open url https://ailleurs.example/\\n" + forgee));
  EXPECT_THAT(journal, HasSubstr("Not allowed to open url https://ailleurs.example/\\r\\n" + forgee));
  EXPECT_THAT(journal, HasSubstr("Not allowed to open url https://ailleurs.example/\\r" + forgee));
  // A real line break right before the forged text would have made it a record of its own.
  EXPECT_THAT(journal, Not(HasSubstr("\n" + forgee)));
  EXPECT_THAT(journal, Not(HasSubstr("\r")));
}

TEST_F(LesPagesHostiles, une_rafale_de_refus_ne_fait_pas_tourner_le_journal) {
  auto borne = lancer();
  ASSERT_TRUE(scope_ouvert(*borne)) << borne->journal_du_programme();
  // Two thousand refused calls of 20 kB each: 40 MB if each were written whole.
  const auto rafale = borne->page().evaluer(R"((async () => {
    const I = window.__VANTOR_INTERNALS__.invoke;
    const long = "x".repeat(20000);
    let refus = 0;
    for (let i = 0; i < 2000; i++) {
      try { await I("plugin:opener|open_url", { url: "https://ailleurs.example/" + i + long }); } catch (e) { refus++; }
    }
    return refus;
  })())",
                                            120s);
  ASSERT_TRUE(rafale) << rafale.error();
  // Each call is awaited and counted by the page, so every refusal is still answered even though
  // few of them are logged.
  EXPECT_EQ(*rafale, 2000);
  const auto journal = borne->journal_du_programme();
  // Ten addresses written whole would already reach 200,000 bytes, so this limit and the next one
  // together demand that records be few and also cut short.
  EXPECT_LT(journal.size(), 200'000u);
  EXPECT_LE(occurrences(journal, "Not allowed to open url"), 25u);
  // A rotation would leave a second file in the log's folder, so any name but the current one
  // fails.
  for (const auto& entree : fs::directory_iterator(borne->chemin_du_journal_du_programme().parent_path()))
    EXPECT_EQ(entree.path().filename(), "pelmorane.log") << "fichier tourné : " << entree.path();
  // The useful records from before the flood are still there.
  EXPECT_THAT(journal, HasSubstr("[media-scope] scope asset:// ouvert sur"));
}

TEST_F(LesPagesHostiles, les_nouvelles_fenetres_vont_a_l_ouvreur_dans_sa_portee) {
  // The desktop's handler stands in, first in PATH: it notes each address it gets.
  DossierTemporaire bin;
  const auto notes = bin / "ouvertes";
  // The address is quoted in the script so that characters such as "?" reach the notes unchanged;
  // appending keeps one line per call.
  ecrire_le_fichier(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + notes.string() + "'\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  // Built without `lancer` of the fixture, as no output folder is needed and PATH must be set
  // before the start. `bin` is declared earlier, so it outlives the kiosk.
  auto borne = std::make_unique<Borne>(ecran_);
  // The fallback matters because building a string from a null pointer is undefined when PATH is
  // not set.
  borne->ajouter("PATH=" + bin.chemin().string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : ""));
  borne->lancer();

  const std::string cloud = std::string("https://") + PELMORANE_HOTE_DU_CLOUD;
  // The raw string needs its own delimiter: the script contains a parenthesis followed by a quote,
  // as in "alert(1)", which would end a plain one. It is closed and reopened to insert the two
  // cloud addresses as JSON literals.
  const auto essai = borne->page().evaluer(R"JS((async () => {
    const r = {};
    // Never for the opener: local files and scripts, in a new window or by a link.
    r.fichier = window.open("file:///etc/passwd");
    r.script = window.open("javascript:alert(1)");
    const lien = (href) => {
      const a = document.createElement("a");
      a.href = href;
      a.target = "_blank";
      document.body.appendChild(a);
      a.click();
      a.remove();
    };
    lien("file:///etc/hostname");
    lien("javascript:void(0)");
    // Outside the opener's scope: handed to it, and refused there.
    window.open("http://ailleurs.example/fenetre");
    // Inside it: a new window and a link.
    r.fenetre = window.open()JS" + json(cloud + "/aide?fenetre").dump() + R"JS(, "_blank");
    lien()JS" + json(cloud + "/aide?lien").dump() + R"JS();
    // Mail and telephone addresses go to the opener too (its scope refuses them here).
    lien("mailto:borne@example.org");
    lien("tel:+33100000000");
    return r;
  })())JS");
  ASSERT_TRUE(essai) << essai.error();
  // Even the address inside the scope yields null: the page gets no handle on a window, as the
  // address leaves the program.
  EXPECT_EQ(*essai, json({{"fichier", nullptr}, {"script", nullptr}, {"fenetre", nullptr}}));

  std::string ouvertes;
  // Handing over is not immediate, so the test waits for all five outcomes: two noted addresses,
  // and three refusals for the foreign page, the mail and the telephone address. `ouvertes` is
  // read afresh on each try and keeps the last content.
  ASSERT_TRUE(attendre(
      [&] {
        ouvertes = lire_si_present(notes);
        return occurrences(ouvertes, "\n") >= 2 &&
               occurrences(borne->journal_du_programme(), "Not allowed to open url") >= 3;
      },
      20s))
      << ouvertes << "\n" << borne->journal_du_programme();
  std::vector<std::string> lignes;
  std::istringstream flux(ouvertes);
  for (std::string ligne; std::getline(flux, ligne);) lignes.push_back(ligne);
  // The two openings may be noted in either order; sorted, "?fenetre" comes before "?lien", as in
  // the expected list.
  std::sort(lignes.begin(), lignes.end());
  EXPECT_EQ(lignes, (std::vector<std::string>{cloud + "/aide?fenetre", cloud + "/aide?lien"}));
  const auto journal = borne->journal_du_programme();
  EXPECT_THAT(journal, HasSubstr("Not allowed to open url http://ailleurs.example/fenetre"));
  EXPECT_THAT(journal, HasSubstr("Not allowed to open url mailto:borne@example.org"));
  EXPECT_THAT(journal, HasSubstr("Not allowed to open url tel:+33100000000"));
  // This text would also match inside a refusal such as "Not allowed to open url file:", so it
  // shows that the opener did not even log a refusal for such an address.
  EXPECT_THAT(journal, Not(HasSubstr("open url file:")));
  EXPECT_THAT(journal, Not(HasSubstr("open url javascript:")));
}

}  // namespace
}  // namespace pelmorane::test
