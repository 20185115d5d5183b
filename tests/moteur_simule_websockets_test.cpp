// The simulated engine's WebSockets as the kiosk page meets them: the live view's JPEG
// frames, its pause and resume, its status and crop messages, one client at a time, the
// events socket's subscription, and the WebSocket fault switches.
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "moteur_de_la_page.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using pelmorane::test::MoteurDeLaPage;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Horloge = std::chrono::steady_clock;

// A JPEG's size when it decodes whole without error or warning.
std::optional<std::pair<int, int>> decoder(const std::string& octets) {
  // One handle serves both the header read and the full decode, and the single exit below destroys
  // it whichever of them fails, so no branch may return early.
  tjhandle decodeur = tjInitDecompress();
  const auto* donnees = reinterpret_cast<const unsigned char*>(octets.data());
  int largeur = 0, hauteur = 0, sous_echantillonnage = 0, couleurs = 0;
  std::optional<std::pair<int, int>> taille;
  if (tjDecompressHeader3(decodeur, donnees, octets.size(), &largeur, &hauteur, &sous_echantillonnage, &couleurs) == 0) {
    // Three bytes per pixel for TJPF_RGB: a 320x240 frame takes 230400 bytes. The cast comes first
    // so that the product is computed in size_t instead of overflowing int on a large header.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(largeur) * hauteur * 3);
    // The pitch of 0 means rows packed without padding, which matches the buffer's size. The size
    // is set only on a return of 0, so a frame whose header reads well but whose body is damaged
    // still gives nullopt.
    if (tjDecompress2(decodeur, donnees, octets.size(), pixels.data(), largeur, 0, hauteur, TJPF_RGB, 0) == 0)
      taille = std::pair{largeur, hauteur};
  }
  tjDestroy(decodeur);
  return taille;
}

// A client of one engine WebSocket, as the page opens it. Reads wait at most the time
// given; a read that ran out of time stays pending and the next read goes on with it.
class ClientWs {
 public:
  // One whole WebSocket message, copied out of the read buffer so that it outlives the next read.
  // The flag keeps the frame type, by which the tests tell images (binary) from JSON texts.
  struct Message {
    bool binaire;
    std::string octets;
    // Parses without throwing: text that is not JSON gives a discarded value, which the non-JSON
    // fault test looks for with is_discarded(). Each call parses again.
    json lu() const { return json::parse(octets, nullptr, false); }
  };

  // Connects and shakes hands synchronously, on the loopback only. A failure at either step throws
  // nothing: it leaves ouvert() false, which is what the tests of refused upgrades check.
  ClientWs(std::uint16_t port, const std::string& chemin, const std::string& origine = "vantor://localhost")
      : flux_(contexte_) {
    beast::error_code erreur;
    flux_.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), erreur);
    if (erreur) return;
    // The decorator must be set before the handshake, since it edits the upgrade request. An empty
    // origin leaves the header out altogether instead of sending an empty one, so "" stands for a
    // client that gives no origin.
    flux_.set_option(websocket::stream_base::decorator([origine](websocket::request_type& requete) {
      if (!origine.empty()) requete.set(beast::http::field::origin, origine);
    }));
    // A refusal such as 403 or 404 comes back as an error here, because Beast accepts only a 101
    // as a successful upgrade.
    flux_.handshake(reponse_, "localhost:" + std::to_string(port), chemin, erreur);
    ouvert_ = !erreur;
  }

  bool ouvert() const { return ouvert_; }
  // The engine's answer to an upgrade request it accepted (101).
  unsigned statut_de_la_poignee() const { return reponse_.result_int(); }

  // Gives the next message, or nullopt both when time runs out and when the connection has ended;
  // fini() tells the two apart. The asynchronous read is what makes a time limit possible, as a
  // blocking read would wait for as long as the engine stays silent.
  std::optional<Message> lire(std::chrono::milliseconds limite = 3s) {
    if (fini_) return std::nullopt;
    // Beast allows one read at a time on a stream, so a new one starts only when the former has
    // completed. After lire(600ms) has timed out, the next call merely runs the context again and
    // receives what the old read brings.
    if (!lecture_en_cours_) {
      lecture_en_cours_ = true;
      // The handler runs inside run_for below, on the calling thread, so the fields it sets need
      // no lock. It captures this, so the client has to stay where it is while a read is pending.
      flux_.async_read(tampon_, [this](beast::error_code erreur, std::size_t) {
        lecture_en_cours_ = false;
        if (erreur) {
          fini_ = true;
          // Only a closing handshake gives error::closed and a code to keep. Another error, such
          // as a connection cut short, also ends the client but leaves the code empty, and the
          // tests use that to tell a cut from a close.
          if (erreur == websocket::error::closed) code_de_fermeture_ = flux_.reason().code;
          return;
        }
        recu_ = Message{flux_.got_binary(), beast::buffers_to_string(tampon_.data())};
        // async_read appends to the buffer, so without this the next message would begin with the
        // bytes of this one.
        tampon_.consume(tampon_.size());
      });
    }
    // A context that has run out of work stays stopped, and run_for would then return at once.
    // restart() has to come before each run for the read to make progress.
    contexte_.restart();
    // Returns as soon as the read completes, because nothing else keeps the context busy: with a
    // limit of 3 s and a frame after 50 ms, the wait is about 50 ms.
    contexte_.run_for(limite);
    auto message = std::move(recu_);
    // Moving from an optional leaves it engaged with an emptied value. Without the reset, the next
    // read that times out would hand back an empty message instead of nullopt.
    recu_.reset();
    return message;
  }

  // Messages up to the first that fits, within the limit.
  std::optional<Message> lire_jusqu_a(const std::function<bool(const Message&)>& convient,
                                      std::chrono::milliseconds limite = 5s) {
    const auto fin = Horloge::now() + limite;
    // Messages that do not fit are dropped for good, so a later call cannot find them. The limit
    // covers the whole search, not each message, and the loop also stops when the connection ends.
    while (Horloge::now() < fin && !fini_) {
      const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(fin - Horloge::now());
      // The time left is rounded down to whole milliseconds and may have run out since the loop's
      // test; the floor of 1 ms keeps the wait positive.
      if (auto message = lire(std::max(reste, 1ms)); message && convient(*message)) return message;
    }
    return std::nullopt;
  }

  // Skips the status and other texts that come between frames. Tests that care about what comes
  // first call lire() instead.
  std::optional<Message> image(std::chrono::milliseconds limite = 5s) {
    return lire_jusqu_a([](const Message& m) { return m.binaire; }, limite);
  }

  std::optional<Message> texte_de_type(const std::string& type, std::chrono::milliseconds limite = 5s) {
    // The binary test comes first, so JPEG bytes are never parsed. value() throws on JSON that is
    // not an object, so the texts passed over on the way have to be JSON objects.
    return lire_jusqu_a([&](const Message& m) { return !m.binaire && m.lu().value("type", "") == type; }, limite);
  }

  // Waits until the engine ends the connection (a closing handshake or a cut).
  bool attendre_la_fin(std::chrono::milliseconds limite = 5s) {
    // Reads and drops everything until a read fails, since the end of a connection is only noticed
    // by reading. False means that the limit passed with the connection still open.
    const auto fin = Horloge::now() + limite;
    while (!fini_ && Horloge::now() < fin) lire(std::chrono::duration_cast<std::chrono::milliseconds>(fin - Horloge::now()));
    return fini_;
  }

  // The first quiet stretch of that length within the limit: true when the engine stopped
  // sending.
  bool silence(std::chrono::milliseconds duree, std::chrono::milliseconds limite = 5s) {
    const auto fin = Horloge::now() + limite;
    // Each message received starts a new stretch, so frames already on their way do not spoil the
    // result. With frames every 50 ms, a stretch of 700 ms cannot occur while they still flow. A
    // connection that ended gives false: it is not counted as quiet.
    while (Horloge::now() < fin && !fini_)
      if (!lire(duree)) return !fini_;
    return false;
  }

  void envoyer(const json& message) {
    // The text or binary mode stays set on the stream from one write to the next, so both senders
    // set it before they write.
    flux_.text(true);
    // The write error is dropped on purpose: a connection that the engine has ended shows up in
    // the reads, through fini().
    beast::error_code erreur;
    flux_.write(asio::buffer(message.dump()), erreur);
  }

  void envoyer_binaire(const std::string& octets) {
    flux_.binary(true);
    beast::error_code erreur;
    flux_.write(asio::buffer(octets), erreur);
  }

  void fermer() {
    beast::error_code erreur;
    // Blocks until the engine answers the close frame or the connection fails. Messages that
    // arrive in the meantime are thrown away, so what a test wants to read has to be read before
    // this call.
    flux_.close(websocket::close_code::normal, erreur);
  }

  bool fini() const { return fini_; }
  // The code of the engine's closing handshake; none when the connection was cut.
  std::optional<std::uint16_t> code_de_fermeture() const { return code_de_fermeture_; }

 private:
  // Declared before the stream, which runs on it: members are destroyed in reverse order, so the
  // context outlives the stream.
  asio::io_context contexte_;
  websocket::stream<tcp::socket> flux_;
  websocket::response_type reponse_;
  beast::flat_buffer tampon_;
  bool ouvert_ = false;
  bool lecture_en_cours_ = false;
  bool fini_ = false;
  std::optional<std::uint16_t> code_de_fermeture_;
  std::optional<Message> recu_;
};

json commande(const std::string& nom) { return {{"type", "command"}, {"command", nom}}; }

bool est_un_statut(const ClientWs::Message& m, const std::string& statut) {
  return !m.binaire && m.lu().value("type", "") == "status" && m.lu().value("status", "") == statut;
}

// 20 frames a second is one every 50 ms, the step behind the quiet times in the tests below: 600
// ms without a message is twelve frames missed. The small size keeps decoding cheap.
const std::vector<std::string> kApercuLeger = {"FAUX_MOTEUR_APERCU_FPS=20", "FAUX_MOTEUR_APERCU_TAILLE=320x240"};

TEST(MoteurSimuleWebSockets, l_apercu_envoie_des_images_jpeg_a_la_cadence_et_a_la_taille_choisies) {
  MoteurDeLaPage moteur(kApercuLeger);
  ASSERT_TRUE(moteur.demarre());
  ClientWs client(moteur.port(), "/ws/liveview");
  ASSERT_TRUE(client.ouvert());
  EXPECT_EQ(client.statut_de_la_poignee(), 101u);

  // Read with lire(), unfiltered, because the status has to be the very first message, ahead of
  // any frame.
  const auto statut = client.lire();
  ASSERT_TRUE(statut);
  EXPECT_EQ(statut->lu(), json({{"type", "status"}, {"status", "streaming"}, {"mode", "auto"}}));

  constexpr int kImages = 20;
  std::set<std::string> distinctes;
  Horloge::time_point premiere{};
  for (int i = 0; i < kImages; ++i) {
    const auto image = client.lire();
    ASSERT_TRUE(image) << "image " << i;
    ASSERT_TRUE(image->binaire);
    // The clock starts on receipt of the first frame, so the connection and the encoding of that
    // frame do not count towards the rate.
    if (i == 0) premiere = Horloge::now();
    EXPECT_EQ(decoder(image->octets), std::pair(320, 240)) << "image " << i;
    distinctes.insert(image->octets);
  }
  const auto duree = Horloge::now() - premiere;
  // 19 intervals of 50 ms: never much faster (the engine paces its frames), and not so
  // slow that the rate means nothing, even on a loaded machine.
  EXPECT_GE(duree, 500ms);
  EXPECT_LE(duree, 4s);
  // No two frames are byte for byte the same, so an engine that sent one stored picture again and
  // again would fail here.
  EXPECT_EQ(distinctes.size(), static_cast<std::size_t>(kImages));

  const auto poignee = moteur.attendre_dans_le_journal("requete", [](const json& n) { return n["chemin"] == "/ws/liveview"; });
  ASSERT_TRUE(poignee);
  EXPECT_EQ((*poignee)["statut"], 101);
  EXPECT_EQ((*poignee)["origine"], "vantor://localhost");
  const auto premiere_image = moteur.attendre_dans_le_journal("apercu_premiere_image");
  ASSERT_TRUE(premiere_image);
  EXPECT_EQ((*premiere_image)["largeur"], 320);
  EXPECT_EQ((*premiere_image)["images_par_seconde"], 20);

  client.fermer();
  const auto fin = moteur.attendre_dans_le_journal("ws_fermee");
  ASSERT_TRUE(fin);
  EXPECT_EQ((*fin)["par"], "client");
  EXPECT_EQ((*fin)["code"], 1000);
  // At least, not exactly: the engine may have sent more frames before it saw the close.
  EXPECT_GE((*fin)["images"].get<int>(), kImages);
  // Frames are not journaled one by one unless asked.
  EXPECT_TRUE(moteur.journal("apercu_image").empty());
}

TEST(MoteurSimuleWebSockets, sur_demande_chaque_image_envoyee_a_sa_ligne_au_journal) {
  auto environnement = kApercuLeger;
  environnement.push_back("FAUX_MOTEUR_APERCU_JOURNAL_DES_IMAGES=1");
  MoteurDeLaPage moteur(environnement);
  ASSERT_TRUE(moteur.demarre());
  ClientWs client(moteur.port(), "/ws/liveview");
  ASSERT_TRUE(client.ouvert());
  std::vector<std::size_t> tailles;
  for (int i = 0; i < 10; ++i) {
    const auto image = client.image();
    ASSERT_TRUE(image) << "image " << i;
    tailles.push_back(image->octets.size());
  }
  // Waits for the tenth line (number 9) before the journal is read as a whole, since a frame can
  // reach the client before its line can be read.
  ASSERT_TRUE(moteur.attendre_dans_le_journal("apercu_image", [](const json& n) { return n["numero"] == 9; }));
  const auto lignes = moteur.journal("apercu_image");
  ASSERT_GE(lignes.size(), 10u);
  // In order, numbered from 0 on this connection, one per frame the client got.
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(lignes[i]["numero"], i);
    EXPECT_EQ(lignes[i]["octets"], tailles[i]) << "image " << i;
    EXPECT_EQ(lignes[i]["chemin"], "/ws/liveview");
    EXPECT_EQ(lignes[i]["connexion"], lignes[0]["connexion"]);
  }
}

TEST(MoteurSimuleWebSockets, la_pause_arrete_les_images_et_la_reprise_les_relance) {
  MoteurDeLaPage moteur(kApercuLeger);
  ASSERT_TRUE(moteur.demarre());
  ClientWs client(moteur.port(), "/ws/liveview");
  ASSERT_TRUE(client.ouvert());
  ASSERT_TRUE(client.image());

  client.envoyer(commande("pause"));
  // Frames sent before the pause arrived may come first; after the status, none.
  ASSERT_TRUE(client.lire_jusqu_a([](const auto& m) { return est_un_statut(m, "connected"); }));
  // A plain lire(), so a message of either kind would fail the test, not just a frame. It leaves a
  // read pending, which then receives the status sent on resume.
  EXPECT_FALSE(client.lire(600ms));

  client.envoyer(commande("resume"));
  const auto reprise = client.lire();
  ASSERT_TRUE(reprise);
  EXPECT_TRUE(est_un_statut(*reprise, "streaming")) << reprise->octets;
  const auto image = client.lire();
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->binaire);
  EXPECT_TRUE(decoder(image->octets));

  // A page that starts paused (it sends "pause" as soon as it is connected) gets nothing
  // until it resumes; a repeated pause changes nothing.
  client.envoyer(commande("pause"));
  client.envoyer(commande("pause"));
  ASSERT_TRUE(client.lire_jusqu_a([](const auto& m) { return est_un_statut(m, "connected"); }));
  // Also shows that the second pause is not answered: the first gave the "connected" status just
  // read, and a second status would arrive within this wait.
  EXPECT_FALSE(client.lire(400ms));
  EXPECT_TRUE(moteur.attendre_dans_le_journal("ws_recu", [](const json& n) { return n["message"] == commande("pause"); }));
}

TEST(MoteurSimuleWebSockets, l_apercu_sert_un_seul_client_et_ferme_les_autres_avec_4000) {
  MoteurDeLaPage moteur(kApercuLeger);
  ASSERT_TRUE(moteur.demarre());
  ClientWs premier(moteur.port(), "/ws/liveview");
  ASSERT_TRUE(premier.ouvert());
  ASSERT_TRUE(premier.image());

  ClientWs second(moteur.port(), "/ws/liveview");
  // The upgrade itself succeeds for the second client too; the refusal comes afterwards as a close
  // frame, and that is how it can carry a code.
  ASSERT_TRUE(second.ouvert());
  EXPECT_TRUE(second.attendre_la_fin());
  EXPECT_EQ(second.code_de_fermeture(), 4000);
  // The first keeps its frames.
  EXPECT_TRUE(premier.image());

  // Once the first is gone, the live view is free again.
  premier.fermer();
  bool servi = false;
  // The engine may still hold the place for a moment after the first client has closed. An attempt
  // that is turned away ends its read early, and the loop tries again with a new connection for up
  // to 5 s.
  for (const auto fin = Horloge::now() + 5s; !servi && Horloge::now() < fin;) {
    ClientWs suivant(moteur.port(), "/ws/liveview");
    const auto image = suivant.image(1s);
    servi = image && decoder(image->octets);
  }
  EXPECT_TRUE(servi);
  // Both fields are checked because the journal also holds the first client's own close.
  EXPECT_TRUE(moteur.attendre_dans_le_journal("ws_fermee", [](const json& n) { return n["code"] == 4000 && n["par"] == "moteur"; }));
}

TEST(MoteurSimuleWebSockets, seules_les_origines_locales_ouvrent_un_websocket) {
  MoteurDeLaPage moteur;
  ASSERT_TRUE(moteur.demarre());
  // Accepted: the page's own scheme, no origin at all, and plain http on a loopback host with or
  // without a port. Refused: hosts that only begin like a loopback one, the opaque "null", another
  // host under the page's scheme, and a port that is not wholly digits.
  const std::vector<std::pair<std::string, bool>> origines = {
      {"vantor://localhost", true},      {"", true},
      {"http://localhost:5173", true},   {"http://127.0.0.1:8080", true},
      {"http://[::1]:3000", true},       {"http://localhost", true},
      {"https://exemple.com", false},    {"http://localhost.exemple.com", false},
      {"http://127.0.0.1.nip.io", false}, {"null", false},
      {"vantor://autre", false},         {"http://localhost:80ab", false},
  };
  for (const auto& [origine, admise] : origines) {
    SCOPED_TRACE(origine);
    ClientWs client(moteur.port(), "/ws/events", origine);
    EXPECT_EQ(client.ouvert(), admise);
    if (admise) {
      EXPECT_EQ(client.statut_de_la_poignee(), 101u);
    }
    // All the connections of this loop share one path, so the origin picks out the line of this
    // one. The default "" also matches a line without an origin, for the case where no header was
    // sent.
    const auto note = moteur.attendre_dans_le_journal("requete", [&](const json& n) {
      return n["chemin"] == "/ws/events" && n.value("origine", "") == origine;
    });
    ASSERT_TRUE(note);
    EXPECT_EQ((*note)["statut"], admise ? 101 : 403);
  }
  // The path is a WebSocket: a plain request is told to upgrade; an unknown one is not found.
  const auto simple = moteur.appeler("GET", "/ws/liveview");
  ASSERT_TRUE(simple);
  EXPECT_EQ(simple->statut, 426u);
  ClientWs inconnu(moteur.port(), "/ws/inconnu");
  EXPECT_FALSE(inconnu.ouvert());
  const auto note = moteur.attendre_dans_le_journal("requete", [](const json& n) { return n["chemin"] == "/ws/inconnu"; });
  ASSERT_TRUE(note);
  EXPECT_EQ((*note)["statut"], 404);
}

TEST(MoteurSimuleWebSockets, un_client_maladroit_ou_hostile_ne_derange_que_sa_connexion) {
  MoteurDeLaPage moteur(kApercuLeger);
  ASSERT_TRUE(moteur.demarre());
  {
    ClientWs client(moteur.port(), "/ws/liveview");
    ASSERT_TRUE(client.image());
    // Text that is no command, a command of another kind, binary bytes: ignored.
    for (const json& message : {json("pas une commande"), json({{"type", "command"}, {"command", "autodestruction"}}),
                                json({{"type", "command"}, {"command", 42}}), json::array({1, 2})})
      client.envoyer(message);
    client.envoyer_binaire(std::string(1000, '\xFF'));
    // Even turns pause and odd turns resume, so the last of the 2000, number 1999, is a resume.
    // The extra resume below does not depend on that count.
    for (int i = 0; i < 2000; ++i) client.envoyer(commande(i % 2 ? "resume" : "pause"));
    client.envoyer(commande("resume"));
    EXPECT_TRUE(client.lire_jusqu_a([](const auto& m) { return m.binaire && decoder(m.octets); }));
    // A message past the engine's limit ends this connection (a close frame 1009, which
    // the client may not get to read: the rest of its message is still coming when the
    // engine drops the connection).
    client.envoyer_binaire(std::string(200 * 1024, 'x'));
    EXPECT_TRUE(client.attendre_la_fin());
    const auto fin = moteur.attendre_dans_le_journal("ws_fermee");
    ASSERT_TRUE(fin);
    // The journal gives the cause in "par", and only the word "limit" is looked for, so the rest
    // of the wording may change. This is the first connection to this engine, so no other close
    // can be mistaken for it.
    EXPECT_NE((*fin)["par"].get<std::string>().find("limit"), std::string::npos) << *fin;
  }
  // The engine goes on serving.
  bool servi = false;
  for (const auto fin = Horloge::now() + 5s; !servi && Horloge::now() < fin;) {
    ClientWs suivant(moteur.port(), "/ws/liveview");
    const auto image = suivant.image(1s);
    servi = image && decoder(image->octets);
  }
  EXPECT_TRUE(servi);
  EXPECT_EQ(moteur.appeler("GET", "/health")->statut, 200u);
}

TEST(MoteurSimuleWebSockets, le_recadrage_et_le_cadre_du_masque_viennent_du_scenario) {
  {
    MoteurDeLaPage moteur(kApercuLeger);
    ASSERT_TRUE(moteur.demarre());
    ClientWs client(moteur.port(), "/ws/liveview");
    client.envoyer({{"type", "command"}, {"command", "request_crop_overlay"}, {"preview_width", 800}, {"preview_height", 450}});
    const auto cadre = client.texte_de_type("crop_overlay");
    ASSERT_TRUE(cadre);
    // Without a scenario there is no mask frame: the answer is only "enabled" false, and the
    // preview size in the request is not echoed.
    EXPECT_EQ(cadre->lu(), json({{"type", "crop_overlay"}, {"enabled", false}}));
  }
  // Declared before the engine that reads from it, so that the folder is destroyed after that
  // engine.
  pelmorane::test::DossierTemporaire dossier;
  const json scenario = {
      {"evenement", {{"id", "e"}, {"event_code", "AAAAAA"}}},
      {"available_languages", {{{"code", "fr"}}}},
      {"apercu",
       {{"recadrage", {{"x", 0.1}, {"y", 0}, {"l", 0.8}, {"h", 1}, {"orientation", 90}}},
        {"cadre_du_masque",
         {{"crop", {{"x", 10}, {"y", 20}, {"width", 300}, {"height", 400}}}, {"aspect_ratio", 0.75}, {"mask_id", "m1"}}}}},
  };
  // The file has to exist before the engine is built, since its path is passed in the environment.
  pelmorane::test::ecrire_le_fichier(dossier / "scenario.json", scenario.dump());
  auto environnement = kApercuLeger;
  environnement.push_back("FAUX_MOTEUR_SCENARIO=" + (dossier / "scenario.json").string());
  MoteurDeLaPage moteur(environnement);
  ASSERT_TRUE(moteur.demarre());
  ClientWs client(moteur.port(), "/ws/liveview");
  // Nothing was asked for: the crop message comes by itself on connection, whereas the mask frame
  // below is sent in answer to a command.
  const auto recadrage = client.texte_de_type("recadrage");
  ASSERT_TRUE(recadrage);
  EXPECT_EQ(recadrage->lu(), json({{"type", "recadrage"}, {"x", 0.1}, {"y", 0}, {"l", 0.8}, {"h", 1}, {"orientation", 90}}));
  client.envoyer({{"type", "command"}, {"command", "request_crop_overlay"}, {"preview_width", 800}, {"preview_height", 450}});
  const auto cadre = client.texte_de_type("crop_overlay");
  ASSERT_TRUE(cadre);
  // The crop is the scenario's own, not scaled to the preview: x 10, y 20, 300 by 400. The 800 by
  // 450 comes back from the request.
  EXPECT_EQ(cadre->lu(), json({{"type", "crop_overlay"},
                               {"enabled", true},
                               {"crop", {{"x", 10}, {"y", 20}, {"width", 300}, {"height", 400}}},
                               {"preview", {{"width", 800}, {"height", 450}}},
                               {"aspect_ratio", 0.75},
                               {"mask_id", "m1"}}));
}

TEST(MoteurSimuleWebSockets, le_statut_force_de_la_camera_arrete_les_images_jusqu_a_son_retrait) {
  MoteurDeLaPage moteur(kApercuLeger);
  ASSERT_TRUE(moteur.demarre());
  ClientWs client(moteur.port(), "/ws/liveview");
  ASSERT_TRUE(client.image());

  // The object form adds its other fields, here the code, to the status message; the plain string
  // used further down gives the status alone. Both keep the mode "auto".
  moteur.ecrire_le_controle({{"apercu_statut", {{"status", "error"}, {"code", "CAMERA-033"}}}});
  // Skips the frames already on their way. The "streaming" status sent on connection cannot match
  // here, because image() has already read past it.
  const auto panne = client.texte_de_type("status");
  ASSERT_TRUE(panne);
  EXPECT_EQ(panne->lu(), json({{"type", "status"}, {"status", "error"}, {"mode", "auto"}, {"code", "CAMERA-033"}}));
  EXPECT_FALSE(client.lire(500ms));

  moteur.ecrire_le_controle({{"apercu_statut", "no_camera"}});
  // With the frames stopped, the next message has to be the new status, so nothing is filtered.
  const auto absente = client.lire();
  ASSERT_TRUE(absente);
  EXPECT_EQ(absente->lu(), json({{"type", "status"}, {"status", "no_camera"}, {"mode", "auto"}}));

  moteur.ecrire_le_controle({{"apercu_statut", nullptr}});
  const auto retour = client.lire();
  ASSERT_TRUE(retour);
  EXPECT_TRUE(est_un_statut(*retour, "streaming")) << retour->octets;
  const auto image = client.lire();
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->binaire);
}

TEST(MoteurSimuleWebSockets, chaque_panne_de_websocket_fait_ce_qu_elle_dit) {
  // Each fault gets an engine of its own, so one left on cannot reach the next case. It is
  // switched on only after a good frame, which shows that the change comes from the fault.
  for (const std::string panne : {"coupee", "figee", "jpeg_corrompu", "non_json"}) {
    SCOPED_TRACE(panne);
    MoteurDeLaPage moteur(kApercuLeger);
    ASSERT_TRUE(moteur.demarre());
    ClientWs client(moteur.port(), "/ws/liveview");
    const auto avant = client.image();
    ASSERT_TRUE(avant);
    ASSERT_TRUE(decoder(avant->octets));

    moteur.ecrire_le_controle({{"ws_panne", panne}});
    if (panne == "coupee") {
      // Closed without a closing handshake.
      EXPECT_TRUE(client.attendre_la_fin());
      EXPECT_FALSE(client.code_de_fermeture());
      EXPECT_TRUE(moteur.attendre_dans_le_journal("ws_fermee", [](const json& n) { return n["par"] == "coupure"; }));
    } else if (panne == "figee") {
      EXPECT_TRUE(client.silence(700ms));
      // What the page sends meanwhile waits, and is handled once the stall ends.
      client.envoyer(commande("pause"));
      EXPECT_FALSE(client.lire(300ms));
      EXPECT_TRUE(moteur.attendre_dans_le_journal("ws_recu", [](const json& n) { return n.value("retenu", false); }));
      moteur.ecrire_le_controle({{"ws_panne", "aucune"}});
      // The answer to the pause sent during the stall. It may come after some frames, hence the
      // search; once it has come, the pause holds and no frame follows.
      ASSERT_TRUE(client.lire_jusqu_a([](const auto& m) { return est_un_statut(m, "connected"); }));
      EXPECT_FALSE(client.lire(400ms));
      // An ended connection would also have given no message above, so this shows that the silence
      // was a pause.
      EXPECT_FALSE(client.fini());
    } else if (panne == "jpeg_corrompu") {
      const auto corrompue = client.lire_jusqu_a([](const auto& m) { return m.binaire && !decoder(m.octets); });
      ASSERT_TRUE(corrompue);
      // Still a JPEG's start: the page takes it for a frame and fails to decode it.
      EXPECT_TRUE(corrompue->octets.starts_with("\xFF\xD8"));
      moteur.ecrire_le_controle({{"ws_panne", "aucune"}});
      // Corrupted frames sent before the control file was read again may still arrive, so the
      // search goes on to the first whole one.
      EXPECT_TRUE(client.lire_jusqu_a([](const auto& m) { return m.binaire && decoder(m.octets); }));
    } else {
      const auto texte = client.lire_jusqu_a([](const auto& m) { return !m.binaire && m.lu().is_discarded(); });
      ASSERT_TRUE(texte);
      // Once: then frames again.
      const auto image = client.image();
      ASSERT_TRUE(image);
      EXPECT_TRUE(decoder(image->octets));
      // The fault is still set in the control file, yet some ten more frames' time brings no
      // second bad text.
      EXPECT_FALSE(client.lire_jusqu_a([](const auto& m) { return !m.binaire && m.lu().is_discarded(); }, 500ms));
    }
    EXPECT_TRUE(moteur.attendre_dans_le_journal("ws_panne", [&](const json& n) { return n["panne"] == panne; }));
  }
}

TEST(MoteurSimuleWebSockets, une_panne_vise_son_chemin_et_attend_son_delai) {
  auto environnement = kApercuLeger;
  environnement.insert(environnement.end(), {"FAUX_MOTEUR_WS_PANNE=coupee", "FAUX_MOTEUR_WS_PANNE_CHEMIN=/ws/liveview",
                                             "FAUX_MOTEUR_WS_PANNE_APRES_MS=400"});
  MoteurDeLaPage moteur(environnement);
  ASSERT_TRUE(moteur.demarre());
  ClientWs evenements(moteur.port(), "/ws/events");
  ASSERT_TRUE(evenements.ouvert());
  // Taken before the live view connects, so the time measured includes the whole life of that
  // connection. The bound of 350 ms leaves a little slack under the 400 ms delay.
  const auto debut = Horloge::now();
  ClientWs apercu(moteur.port(), "/ws/liveview");
  ASSERT_TRUE(apercu.image());
  // A second frame shows that the stream really ran before the cut; at 50 ms a frame, about eight
  // fit in the delay.
  EXPECT_TRUE(apercu.image());
  EXPECT_TRUE(apercu.attendre_la_fin());
  EXPECT_GE(Horloge::now() - debut, 350ms);
  EXPECT_FALSE(apercu.code_de_fermeture());
  // The events socket, another path, stays up and answers.
  evenements.envoyer({{"type", "command"}, {"command", "subscribe"}, {"events", {"runtime.changed"}}});
  EXPECT_TRUE(evenements.texte_de_type("subscribed"));
  EXPECT_FALSE(evenements.fini());
}

TEST(MoteurSimuleWebSockets, les_evenements_vont_aux_abonnes_une_fois_chacun) {
  MoteurDeLaPage moteur;
  ASSERT_TRUE(moteur.demarre());
  ClientWs premier(moteur.port(), "/ws/events");
  ASSERT_TRUE(premier.ouvert());
  premier.envoyer({{"type", "command"},
                   {"command", "subscribe"},
                   {"events", {"preset.changed", "config.changed", "runtime.changed", "camera.recording_no_preview",
                               "camera.connected"}}});
  const auto abonne = premier.texte_de_type("subscribed");
  ASSERT_TRUE(abonne);
  EXPECT_EQ(abonne->lu()["events"].size(), 5u);
  premier.envoyer({{"type", "command"}, {"command", "unsubscribe"}, {"events", {"preset.changed"}}});
  // The engine answers an unsubscription with "subscribed" as well. Waiting for it makes sure that
  // the change is in force before the events are written.
  ASSERT_TRUE(premier.texte_de_type("subscribed"));

  json evenements = json::array({
      {{"id", "e1"}, {"event", "runtime.changed"}, {"data", {{"action", "demo"}}}},
      {{"id", "e2"}, {"event", "preset.changed"}},
  });
  moteur.ecrire_le_controle({{"evenements", evenements}});
  const auto recu = premier.texte_de_type("event");
  ASSERT_TRUE(recu);
  EXPECT_EQ(recu->lu(), json({{"type", "event"}, {"event", "runtime.changed"}, {"data", {{"action", "demo"}}}}));
  // An event without a subscriber is still handled and journaled, with "envoye" false, so waiting
  // for its line proves that it was seen and not merely late.
  const auto non_envoye = moteur.attendre_dans_le_journal("ws_evenement", [](const json& n) { return n["id"] == "e2"; });
  ASSERT_TRUE(non_envoye);
  EXPECT_EQ((*non_envoye)["envoye"], false);

  // A client that comes later gets none of the events already listed; both get a new one,
  // and an id already sent is not sent again.
  ClientWs second(moteur.port(), "/ws/events");
  second.envoyer({{"type", "command"}, {"command", "subscribe"}, {"events", {"camera.recording_no_preview"}}});
  ASSERT_TRUE(second.texte_de_type("subscribed"));
  EXPECT_FALSE(second.lire(300ms));
  // The list grows and is written whole again, so e1 and e2 are offered a second time and only the
  // new id may go out. This id is a number, where the others are strings.
  evenements.push_back({{"id", 3}, {"event", "camera.recording_no_preview"}, {"data", {{"source", "video"}}}});
  moteur.ecrire_le_controle({{"evenements", evenements}});
  for (auto* client : {&premier, &second}) {
    const auto nouveau = client->texte_de_type("event");
    ASSERT_TRUE(nouveau);
    EXPECT_EQ(nouveau->lu()["event"], "camera.recording_no_preview");
    EXPECT_EQ(nouveau->lu()["data"]["source"], "video");
    // For the first client, still subscribed to runtime.changed, a repeat of e1 would show up
    // here.
    EXPECT_FALSE(client->lire(300ms));
  }
}

// A generation of a photo and its video on its progress socket, as the creation screen
// follows it twice: up to the pause (told once, to the client that saw the job run), then
// again once the guest said yes, up to the result with its film.
TEST(MoteurSimuleWebSockets, la_creation_photo_et_video_dit_sa_pause_puis_son_film) {
  MoteurDeLaPage moteur;
  ASSERT_TRUE(moteur.demarre());
  // Set before the job starts, so that the generation is short and fits within the waits below.
  moteur.ecrire_le_controle({{"generation_ms", 300}});
  const auto depart = moteur.appeler(
      "POST", "/api/v1/generation/start",
      json{{"theme_id", nullptr}, {"format_choice", "landscape"}, {"generation_type", "photo_and_video"}}.dump());
  ASSERT_TRUE(depart);
  const auto job = json::parse(depart->corps)["job_id"].get<std::string>();

  ClientWs avant(moteur.port(), "/ws/generation/" + job);
  ASSERT_TRUE(avant.ouvert());
  const auto bonjour = avant.texte_de_type("connected");
  ASSERT_TRUE(bonjour);
  EXPECT_EQ(bonjour->lu()["job_id"], job);
  const auto pause = avant.texte_de_type("confirmation_needed");
  ASSERT_TRUE(pause);
  EXPECT_EQ(pause->lu()["state"], "waiting_confirmation");
  // The job waits with the socket open, telling nothing more.
  EXPECT_TRUE(avant.silence(500ms));
  EXPECT_FALSE(avant.fini());
  avant.fermer();

  // The creation screen comes back: told the job waits, not asked again.
  ClientWs apres(moteur.port(), "/ws/generation/" + job);
  ASSERT_TRUE(apres.ouvert());
  const auto retour = apres.lire();
  ASSERT_TRUE(retour);
  // The return is told in the greeting itself, through its state. The silence that follows shows
  // that no "confirmation_needed" comes after it.
  EXPECT_EQ(retour->lu()["type"], "connected");
  EXPECT_EQ(retour->lu()["state"], "waiting_confirmation");
  EXPECT_TRUE(apres.silence(300ms));
  const auto oui = moteur.appeler("POST", "/api/v1/generation/" + job + "/confirm-video", json{{"confirm", true}}.dump());
  ASSERT_TRUE(oui);
  EXPECT_EQ(oui->statut, 200);
  // Collects everything up to the end: lire() gives nullopt once the engine closes, or after 3 s
  // without a message. The end of the connection is therefore checked separately below.
  std::vector<json> messages;
  while (auto m = apres.lire()) messages.push_back(m->lu());
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front()["type"], "progress");
  EXPECT_EQ(messages.front()["state"], "generating_video");
  for (const auto& m : messages) EXPECT_NE(m["type"], "confirmation_needed") << m.dump();
  // The result has to be the last message, with nothing after it but the normal close, code 1000.
  EXPECT_EQ(messages.back()["type"], "complete");
  EXPECT_EQ(messages.back()["result"]["has_video"], true);
  EXPECT_TRUE(messages.back()["result"]["photo_transformed_url"].is_string());
  EXPECT_TRUE(apres.attendre_la_fin());
  EXPECT_EQ(apres.code_de_fermeture(), 1000);
}

}  // namespace
