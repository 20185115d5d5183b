/*
 * Checks, from tables, how a request target becomes a relative file path and how a file name gets
 * its MIME type. The first table pairs each target with the exact path expected or with a refusal,
 * covering the index page, queries, fragments, separators, parent folders and drive prefixes. The
 * second covers known, unknown and absent extensions, and is followed by direct checks of the
 * extension function that take in trailing separators.
 */
#include "services/backoffice/chemin_backoffice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "services/backoffice/type_mime.h"

using pelmorane::backoffice::chemin_backoffice;
using pelmorane::backoffice::extension_du_nom;
using pelmorane::backoffice::type_mime;

namespace {

struct Cas {
  std::string cible;
  std::optional<std::string> attendu;  // nothing: refused
};

}  // namespace

TEST(CheminBackoffice, table_des_cibles) {
  // An empty optional is a refusal. It is distinct from an empty target, which is valid and gives
  // index.html.
  const std::optional<std::string> refus;
  // Rules apply to whole components and to position. ".." alone is refused, but "..." and "..a"
  // are ordinary names. A drive is refused at the start, as in "/C:a.js", yet "/a/C:/b" passes
  // because its "C:" comes after another component.
  const Cas cas[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"///", "index.html"},
      {"/?tab=2", "index.html"},
      {"/#x", "index.html"},
      {"/assets/app.js", "assets/app.js"},
      {"/assets/app.js?v=3", "assets/app.js"},
      {"/a.js#frag?x", "a.js"},
      {"/a.js?x#frag", "a.js"},
      // The query is cut before the path rules: what follows "?" never counts as a path.
      {"/a?/../../etc/passwd", "a"},
      {"/a#/../b", "a"},
      {"/?/..", "index.html"},
      // Leading "/" are removed, repeated separators merged, a "." further in dropped; the
      // text itself is kept as sent.
      {"//a.js", "a.js"},
      {"/a/./b.js", "a/./b.js"},
      {"/a//b.js", "a//b.js"},
      {"/a/.", "a/."},
      {"/backoffice/dashboard", "backoffice/dashboard"},
      // Never percent-decoded.
      {"/%2e%2e/x", "%2e%2e/x"},
      {"/a%2F..%2Fb", "a%2F..%2Fb"},
      {"/%5c..%5cx", "%5c..%5cx"},
      {"/...", "..."},
      {"/..a/b..", "..a/b.."},
      {"/a/C:/b", "a/C:/b"},
      // Parent folders, a leading ".", with either separator.
      {"/../secret.txt", refus},
      {"/a/../b", refus},
      {"/a/..", refus},
      {"/..", refus},
      {"/./a", refus},
      {"/.", refus},
      {"/.\\a", refus},
      {"/a\\..\\b", refus},
      {"/a/..\\b", refus},
      {"/a\\..", refus},
      // Roots and prefixes: a backslash at the start (root, UNC, device, verbatim), a drive.
      {"/\\", refus},
      {"/\\a.js", refus},
      {"/\\\\serveur\\partage\\a.js", refus},
      {"//\\serveur/partage", refus},
      {"/\\\\?\\C:\\Windows\\win.ini", refus},
      {"/\\\\.\\COM1", refus},
      {"/C:/Windows/win.ini", refus},
      {"/c:", refus},
      {"/C:a.js", refus},
      {"/z:\\x", refus},
  };
  for (const auto& c : cas) {
    // The target is added to the message because a failure inside the loop would otherwise not
    // tell which row broke.
    EXPECT_EQ(chemin_backoffice(c.cible), c.attendu) << "cible: " << c.cible;
  }
}

TEST(CheminBackoffice, type_par_extension_sans_egard_a_la_casse) {
  // Matching ignores case but needs the whole extension: "a.js" followed by the byte 0xFF is
  // unknown, not JavaScript. Only the last component counts, so "dossier.js/fichier" has no
  // extension, and neither has ".bashrc", whose single dot leads the name. All of these fall back
  // to application/octet-stream.
  const std::pair<std::string, std::string> cas[] = {
      {"index.html", "text/html"},
      {"page.htm", "text/html"},
      {"assets/app.JS", "text/javascript"},
      {"a.mjs", "application/javascript"},
      {"a.css", "text/css"},
      {"a.json", "application/json"},
      {"a.js.map", "text/plain"},
      {"a.svg", "image/svg+xml"},
      {"a.PNG", "image/png"},
      {"a.jpeg", "image/jpeg"},
      {"a.woff", "application/font-woff"},
      {"a.woff2", "font/woff2"},
      {"a.otf", "application/font-sfnt"},
      {"a.eot", "application/vnd.ms-fontobject"},
      {"a.wasm", "application/wasm"},
      {"a.ico", "image/x-icon"},
      {"a.xml", "text/xml"},
      {"a.wav", "audio/wav"},
      {"LICENSE", "application/octet-stream"},
      {".bashrc", "application/octet-stream"},
      {"a.", "application/octet-stream"},
      {"a.inconnue", "application/octet-stream"},
      {"a.js\xff", "application/octet-stream"},
      {"dossier.js/fichier", "application/octet-stream"},
      {"a\\b.css", "text/css"},
  };
  for (const auto& [nom, type] : cas) EXPECT_EQ(type_mime(nom), type) << nom;
  // Only what follows the last dot is taken, so "tar" is left out.
  EXPECT_EQ(extension_du_nom("a/b.tar.gz"), "gz");
  // ".." is a parent folder, not a name with an empty stem, so it has no extension.
  EXPECT_EQ(extension_du_nom("a/.."), "");
  // A trailing separator is ignored: the last component is still "a.b".
  EXPECT_EQ(extension_du_nom("a.b/"), "b");
}
