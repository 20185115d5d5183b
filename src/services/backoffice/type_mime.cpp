/*
 * Turns a file name into a content type in two steps: the extension is cut from the name's last
 * component, then folded to lower case and searched in a table built at compile time. The binary
 * search relies on the order of that table, which a compile-time check enforces. A name without an
 * extension and an extension that the table lacks end in the same generic binary type. The content
 * types point at static text and outlive the name passed in, whereas an extension is a view into
 * that name.
 */
#include "services/backoffice/type_mime.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace pelmorane::backoffice {

namespace {

// Extensions in lower case, sorted for a binary search.
constexpr std::array<std::pair<std::string_view, std::string_view>, 97> kTypes{{
    {"7z", "application/x-7z-compressed"},
    {"aac", "audio/aac"},
    {"apng", "image/apng"},
    {"atom", "application/atom+xml"},
    {"avi", "video/x-msvideo"},
    {"avif", "image/avif"},
    {"bin", "application/octet-stream"},
    {"bmp", "image/bmp"},
    {"br", "application/octet-stream"},
    {"cjs", "application/node"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"cur", "image/x-icon"},
    {"dll", "application/x-msdownload"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"eot", "application/vnd.ms-fontobject"},
    {"epub", "application/epub+zip"},
    {"exe", "application/x-msdownload"},
    {"flac", "audio/flac"},
    {"gif", "image/gif"},
    {"glb", "model/gltf-binary"},
    {"gltf", "model/gltf+json"},
    {"gz", "application/gzip"},
    {"heic", "image/heic"},
    {"heif", "image/heif"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/x-icon"},
    {"ics", "text/calendar"},
    {"jfif", "image/jpeg"},
    {"jpe", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"jsx", "text/jsx"},
    {"log", "text/plain"},
    {"m4a", "audio/m4a"},
    {"m4v", "video/mp4"},
    {"map", "text/plain"},
    {"markdown", "text/markdown"},
    {"md", "text/markdown"},
    {"mid", "audio/midi"},
    {"midi", "audio/midi"},
    {"mjs", "application/javascript"},
    {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"msi", "application/x-msdownload"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"ogv", "video/ogg"},
    {"opus", "audio/ogg"},
    {"otf", "application/font-sfnt"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"psd", "image/vnd.adobe.photoshop"},
    {"rar", "application/vnd.rar"},
    {"rss", "application/rss+xml"},
    {"rtf", "application/rtf"},
    {"shtml", "text/html"},
    {"svg", "image/svg+xml"},
    {"svgz", "image/svg+xml"},
    {"tar", "application/x-tar"},
    {"text", "text/plain"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"ts", "video/mp2t"},
    {"tsv", "text/tab-separated-values"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"vtt", "text/vtt"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"weba", "audio/webm"},
    {"webm", "video/webm"},
    {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},
    {"woff", "application/font-woff"},
    {"woff2", "font/woff2"},
    {"xhtml", "application/xhtml+xml"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xml", "text/xml"},
    {"xsl", "application/xml"},
    {"yaml", "text/x-yaml"},
    {"yml", "text/x-yaml"},
    {"zip", "application/zip"},
}};

// The comparison is strict, so a duplicate extension fails the build just as a misplaced one does.
// Order is by bytes: digits come before letters ("7z" before "aac") and a prefix before its longer
// form ("ts" before "tsv"). An array size larger than the number of rows fails too, since the
// empty entries left at the end would follow "zip".
constexpr bool table_triee() {
  for (std::size_t i = 1; i < kTypes.size(); ++i)
    if (!(kTypes[i - 1].first < kTypes[i].first)) return false;
  return true;
}
static_assert(table_triee(), "la table des types doit rester triee");

// Folds ASCII letters only and ignores the locale; other bytes, those of accented UTF-8 letters
// included, pass unchanged and so match no key.
char en_minuscule(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// The result is a view into `nom` with its case kept, so it must not outlive the caller's text.
// For "dir/archive.tar.gz" the last component is "archive.tar.gz" and the result "gz".
std::string_view extension_du_nom(std::string_view nom) {
  // Separators at the end do not count: "a.js/" still names "a.js".
  while (!nom.empty() && (nom.back() == '/' || nom.back() == '\\')) nom.remove_suffix(1);
  // Cutting at the last separator first keeps a dot in a folder's name from counting:
  // "v1.2/lisezmoi" has no extension.
  const auto separateur = nom.find_last_of("/\\");
  const std::string_view dernier = separateur == std::string_view::npos ? nom : nom.substr(separateur + 1);
  if (dernier == "..") return {};
  const auto point = dernier.rfind('.');
  // A leading dot marks a hidden file rather than an extension, so ".profil" gives nothing while
  // ".profil.json" gives "json".
  if (point == std::string_view::npos || point == 0) return {};
  // For a name that ends in a dot, such as "a.", the start equals the length, which `substr`
  // accepts, giving an empty view.
  return dernier.substr(point + 1);
}

std::string_view type_mime(std::string_view nom) {
  constexpr std::string_view kInconnu = "application/octet-stream";
  const std::string_view extension = extension_du_nom(nom);
  // No known extension is longer than this; anything longer is unknown anyway.
  constexpr std::size_t kLongueurMaximale = 16;
  // This bound also protects the copy below: the buffer holds 16 characters, so a longer extension
  // must leave before the transform. A table key longer than the bound could never be found.
  if (extension.empty() || extension.size() > kLongueurMaximale) return kInconnu;
  std::array<char, kLongueurMaximale> tampon{};
  std::transform(extension.begin(), extension.end(), tampon.begin(), en_minuscule);
  // The buffer has no terminator to rely on, so the key takes its length from the extension.
  const std::string_view cle(tampon.data(), extension.size());
  const auto trouve = std::lower_bound(kTypes.begin(), kTypes.end(), cle,
                                       [](const auto& entree, std::string_view c) { return entree.first < c; });
  // The search gives the first entry not below the key, which need not be equal: "jpf" lands on
  // "jpg". A key after "zip", such as "zst", gives the end, which must be tested before it is
  // dereferenced.
  if (trouve == kTypes.end() || trouve->first != cle) return kInconnu;
  return trouve->second;
}

}  // namespace pelmorane::backoffice
