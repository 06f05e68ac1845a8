#pragma once
// What a picture of Fortnite's content cache shows, told from the address it
// was downloaded from: a label and a kind for the list, and the key under
// which its replacement is recorded. Pure text functions.
//
// Cosmetic pictures carry their item in the query parameter "d", as base64
// of a path whose first component with a ":" is "Type:Name"
// ("AthenaCharacter:CID_001"); other pictures are known by the words of their
// file name ("Lobby-Season-1920x1080-3fa9c0e21b.jpg" -> "Lobby Season").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbel::fortnite {

enum class CmsImageKind { Art, Cosmetic, Other };

// "art", "cosmetic", "other".
std::string_view kind_name(CmsImageKind kind);

struct CmsImageClass {
  std::string label;
  CmsImageKind kind;
};

// "%" and two hex digits become their byte; any other "%" stays; "+" stays.
// The result is read as UTF-8, ill-formed bytes replaced.
std::string percent_decode(std::string_view text);

// The item ("Type:Name") of the first "d=" piece of the query, decoded from
// base64 (standard or URL-safe, padding optional); none when there is no
// such piece, it holds a "%", its bytes are not UTF-8 or no path component
// holds a ":".
std::optional<std::string> cms_cosmetic_param(std::string_view url);

// The file name of the address's path, percent-decoded, without an extension
// of up to four characters.
std::string url_file_stem(std::string_view url);

// "1920x1080", "512X512": digits, an "x", digits.
bool is_size_word(std::string_view word);

// The stem's words (split at "-", "_", " ", "."), without trailing hex tails
// of six or more digits and sizes, and without any size word.
std::vector<std::string> label_words(std::string_view stem);

// Cosmetics: the type's French label, " · ", the item name. Others: the
// words joined by spaces (else the stem); "art" when the host contains one of
// the art domains or "fortnite".
CmsImageClass classify_cms_image(std::string_view url);

// "cosmetic:<item, lower case>:<last path component>", else
// "art:<words joined by '-', lower case>", else the address itself.
std::string cms_image_key(std::string_view url);

}  // namespace orbel::fortnite
