#pragma once
// A JSON reader that keeps what ordinary JSON objects lose: every member of an object in
// the order written, repeated keys included, and how each number was written. Readers of
// the engine's files and replies use it to refuse what a looser reading would quietly
// accept (a key given twice, a count written as 3.0 or -0).
//
// One RFC 8259 text, white space around it allowed, nothing after it; no comments, no
// byte-order mark, no invalid UTF-8. The document is stored flat, so that however deep an
// input nests, neither reading nor freeing it recurses.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plateforme/resultat.h"

namespace pelmorane::json_strict {

enum class Genre {
  Nul,
  Booleen,
  // A number written with digits only (no sign, fraction or exponent) that fits in 64 bits.
  Naturel,
  // Any other number: a sign, a fraction, an exponent, or too large for 64 bits.
  AutreNombre,
  Texte,
  Tableau,
  Objet,
};

class Document;

// A view of one value inside a document; it lives as long as its document.
class Valeur {
 public:
  Genre genre() const;
  bool est(Genre genre) const { return this->genre() == genre; }
  // Meaningful only for the matching genre; otherwise false, 0 or "".
  bool booleen() const;
  std::uint64_t naturel() const;
  const std::string& texte() const;

  // The members of an object in the order written, repeated keys kept; empty otherwise.
  std::vector<std::pair<std::string_view, Valeur>> membres() const;
  // The elements of an array in order; empty otherwise.
  std::vector<Valeur> elements() const;

 private:
  friend class Document;
  Valeur(const Document* document, std::size_t indice) : document_(document), indice_(indice) {}
  const Document* document_;
  std::size_t indice_;
};

class Document {
 public:
  Valeur racine() const { return Valeur(this, 0); }

 private:
  friend class Valeur;
  friend class Constructeur;
  struct Noeud {
    Genre genre = Genre::Nul;
    bool booleen = false;
    std::uint64_t naturel = 0;
    std::string texte;
    std::string cle;  // the key under which the node sits in its parent object
    std::vector<std::size_t> enfants;
  };
  // Node 0 is the root; the elements of an array and the members of an object are the
  // node's children, in the order written.
  std::vector<Noeud> noeuds_;
};

// Reads one JSON text. The error is a French message saying where the text broke.
Resultat<Document> lire(std::string_view texte);

}  // namespace pelmorane::json_strict
