// The task definition read back by a real XML reader, from the UTF-16 text the scheduler
// receives: well-formed, and the inserted values come back as they were given.
#include <QtCore/QByteArray>
#include <QtCore/QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "commun/texte_unicode.h"
#include "tache_planifiee/definition_de_la_tache.h"

namespace pelmorane::tache_planifiee {
namespace {

// Builds the task definition for two pairs of program path and user name, reads it back with Qt's
// XML reader and compares what comes out. lire turns the text into UTF-16 bytes, walks the
// document once and fills a Lecture with the namespace, the element count, the leaf texts and any
// reader error. The test checks that the document is well formed before it looks up a text, as an
// error ends the reading early and leaves texts out.
struct Lecture {
  bool bien_forme = false;
  QString erreur;
  QString espace_de_noms;
  std::map<QString, std::vector<QString>> textes;  // by element name, in document order
  int elements = 0;
};

Lecture lire(const std::string& xml) {
  const std::u16string unites = texte_unicode::vers_utf16(xml);
  // Little-endian with a byte-order mark, as the file the scheduler exports.
  QByteArray octets("\xFF\xFE", 2);
  // Each UTF-16 unit gives two bytes, low byte first: é is 0x00E9, so E9 then 00. A character
  // outside the basic plane is already two units here and needs no case of its own.
  for (const char16_t u : unites) {
    octets.append(static_cast<char>(u & 0xFF));
    octets.append(static_cast<char>(u >> 8));
  }
  QXmlStreamReader lecteur(octets);
  Lecture lecture;
  while (!lecteur.atEnd()) {
    lecteur.readNext();
    if (lecteur.isStartElement()) {
      ++lecture.elements;
      if (lecteur.name() == u"Task") lecture.espace_de_noms = lecteur.namespaceUri().toString();
      const QString nom = lecteur.name().toString();
      if (nom != u"Task" && nom != u"Triggers" && nom != u"Settings") {
        // Leaves only: containers have child elements, readElementText would refuse them.
        static const QStringList kFeuilles = {"Author", "Version", "Description", "Enabled", "UserId", "Delay",
                                              "Subscription", "StartBoundary", "Command", "Arguments"};
        // readElementText moves the reader to the element's end tag and undoes the escaping. An
        // element that occurs twice, as UserId does, adds a second text to the same list.
        if (kFeuilles.contains(nom)) lecture.textes[nom].push_back(lecteur.readElementText());
      }
    }
  }
  lecture.bien_forme = !lecteur.hasError();
  lecture.erreur = lecteur.errorString();
  return lecture;
}

TEST(DefinitionDeLaTacheXml, bien_formee_et_valeurs_rendues_telles_quelles) {
  const struct {
    std::string programme, utilisateur;
  } cas[] = {
      {"C:\\Users\\A&B\\AppData\\Local\\Pelmorane\\pelmorane.exe", "POSTE\\O'Neil"},
      {"/home/élodie/<x>/\"p\"", "a<b>&c"},
  };
  for (const auto& c : cas) {
    const Lecture lecture = lire(xml_de_la_tache(c.programme, c.utilisateur, "2024-02-29"));
    ASSERT_TRUE(lecture.bien_forme) << lecture.erreur.toStdString();
    EXPECT_EQ(lecture.espace_de_noms.toStdString(), "http://schemas.microsoft.com/windows/2004/02/mit/task");
    // Counts start tags, so an element added to the definition or taken from it fails here even
    // when the texts below still match.
    EXPECT_EQ(lecture.elements, 47);
    // at() throws for a missing element or index, so a lost value fails the test instead of being
    // compared as an empty text.
    const auto texte = [&](const char* nom, std::size_t i = 0) { return lecture.textes.at(nom).at(i).toStdString(); };
    EXPECT_EQ(texte("Command"), "\"" + c.programme + "\"");
    EXPECT_EQ(texte("UserId", 0), c.utilisateur);
    EXPECT_EQ(texte("UserId", 1), c.utilisateur);
    EXPECT_EQ(texte("Arguments"), "--envoi-seul");
    EXPECT_EQ(texte("Version"), "pelmorane-envoi-3");
    EXPECT_EQ(texte("StartBoundary"), "2024-02-29T00:00:00");
    EXPECT_EQ(texte("Delay", 0), "PT1M");
    EXPECT_EQ(texte("Description"),
              "Envoie aux galeries les photos restées sur ce PC quand Pelmorane est fermé, et dit au portail que le PC "
              "est allumé. Ne fait rien si Pelmorane est ouvert.");
    EXPECT_EQ(texte("Subscription"),
              "<QueryList><Query Id=\"0\" Path=\"Microsoft-Windows-NetworkProfile/Operational\"><Select "
              "Path=\"Microsoft-Windows-NetworkProfile/Operational\">*[System[(EventID=10000)]]</Select></Query>"
              "</QueryList>");
  }
}

}  // namespace
}  // namespace pelmorane::tache_planifiee
