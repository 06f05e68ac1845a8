// Addresses of Fortnite's cached pictures -> label, kind and key.

#include <string>

#include <gtest/gtest.h>

#include "orbel/creator/fortnite/classify.hpp"

using namespace orbel::fortnite;

namespace {

constexpr const char* kCdn = "https://cdn2.unrealengine.com/";
// "AthenaCharacter:CID_001/Frame"
constexpr const char* kCid001 = "QXRoZW5hQ2hhcmFjdGVyOkNJRF8wMDEvRnJhbWU";

struct Case {
  std::string url;
  std::string label;
  std::string kind;
  std::string key;
};

TEST(FortniteClassify, AddressesGiveLabelKindAndKey) {
  const std::string item = std::string("https://fortnite-public-service.example/images/0f3a9c.png?a=1&d=") + kCid001 +
                           "=";
  const Case cases[] = {
      // A cosmetic item in the second query piece, standard alphabet with padding.
      {item, "Tenue \xC2\xB7 CID_001", "cosmetic", "cosmetic:athenacharacter:cid_001:0f3a9c.png"},
      // The same item, URL-safe and unpadded, behind other pieces.
      {std::string("https://x.example/a/b/pic.jpg?v=2&d=") + kCid001 + "&d=Ok5hbWVsZXNzL3k", "Tenue \xC2\xB7 CID_001",
       "cosmetic", "cosmetic:athenacharacter:cid_001:pic.jpg"},
      // Standard and URL-safe alphabets decode alike ("AthenaGlider:Glid>>>?").
      {"https://x.example/g.png?d=QXRoZW5hR2xpZGVyOkdsaWQ%2BPj4%2FL3g%3D", "Planeur \xC2\xB7 Glid>>>?", "cosmetic",
       "cosmetic:athenaglider:glid>>>?:g.png"},
      {"https://x.example/g.png?d=QXRoZW5hR2xpZGVyOkdsaWQ-Pj4_L3g", "Planeur \xC2\xB7 Glid>>>?", "cosmetic",
       "cosmetic:athenaglider:glid>>>?:g.png"},
      // The first component with a colon wins ("Game/AthenaBackpack:BID_123/Icon").
      {"https://x.example/bp.png?d=R2FtZS9BdGhlbmFCYWNrcGFjazpCSURfMTIzL0ljb24", "Sac à dos \xC2\xB7 BID_123",
       "cosmetic", "cosmetic:athenabackpack:bid_123:bp.png"},
      // An empty type, a vehicle type in any case, a type outside the table.
      {"https://x.example/n.png?d=Ok5hbWVsZXNzL3k=", "Objet \xC2\xB7 Nameless", "cosmetic", "cosmetic::nameless:n.png"},
      {"https://x.example/v.png?d=VmVoaWNsZUNvc21ldGljc19Cb2R5OkJvZHlfMDEveA", "Véhicule \xC2\xB7 Body_01", "cosmetic",
       "cosmetic:vehiclecosmetics_body:body_01:v.png"},
      {"https://x.example/s.png?d=U29tZU5ld1R5cGU6VGhpbmc", "SomeNewType \xC2\xB7 Thing", "cosmetic",
       "cosmetic:somenewtype:thing:s.png"},
      // Full lower case in the key ("AthenaPickaxe:Pické" -> "pické"); the file part stays as written.
      {"https://x.example/P%41th/Pick.PNG?d=QXRoZW5hUGlja2F4ZTpQaWNrw6kveA", "Pioche \xC2\xB7 Pické", "cosmetic",
       "cosmetic:athenapickaxe:pické:Pick.PNG"},
      // The first "d=" piece decodes to no item: the file name decides, a later "d=" is not read.
      {std::string("https://cdn.example/Lobby_Art.png?d=Tm9Db2xvbkhlcmUveA&d=") + kCid001, "Lobby Art", "other",
       "art:lobby-art"},
      // A "%" left after percent-decoding spoils the item; so do bytes that are not UTF-8 ("\xff\xfe:bad").
      {"https://cdn.example/Bad_One.png?d=QXRo%ZZ", "Bad One", "other", "art:bad-one"},
      {"https://cdn.example/Bad_Two.png?d=__46YmFk", "Bad Two", "other", "art:bad-two"},
      // Words: a size word and a ten-digit hex tail dropped.
      {std::string(kCdn) + "Lobby-Season-1920x1080-3fa9c0e21b.jpg", "Lobby Season", "art", "art:lobby-season"},
      // Size words anywhere go; a five-digit hex word stays; case kept in the label, not in the key.
      {"https://www.epicgames.com/x/Key_512X512_Art_beef5.webp", "Key Art beef5", "art", "art:key-art-beef5"},
      // Only hex and size words: the label is the stem, the key the address.
      {"https://other.example/a/3fa9c0e21b-1024x1024.png?x=1", "3fa9c0e21b-1024x1024", "other",
       "https://other.example/a/3fa9c0e21b-1024x1024.png?x=1"},
      // A "fortnite" host is art without a file name; no "://" means no host.
      {"https://media.fortnite.example/", "", "art", "https://media.fortnite.example/"},
      {"media.fortnite.example/Banner.png", "Banner", "other", "art:banner"},
      // The host test respects letter case and stops at the first "/".
      {"https://cdn.UnrealEngine.com/Splash.png", "Splash", "other", "art:splash"},
      {"https://cdn.example/unrealengine.com/Splash.png", "Splash", "other", "art:splash"},
      // Percent escapes in the file name, an extension too long to be one.
      {"https://cdn.example/Caf%C3%A9%20Night.jpg#frag", "Café Night", "other", "art:café-night"},
      {"https://cdn.example/archive.tar.gzip2", "archive tar gzip2", "other", "art:archive-tar-gzip2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto got = classify_cms_image(c.url);
    EXPECT_EQ(got.label, c.label);
    EXPECT_EQ(kind_name(got.kind), c.kind);
    EXPECT_EQ(cms_image_key(c.url), c.key);
  }
}

TEST(FortniteClassify, PercentDecoding) {
  const std::pair<const char*, const char*> cases[] = {
      {"%41", "A"}, {"%C3%A9", "é"},         {"%zz", "%zz"}, {"ab%", "ab%"},
      {"%4", "%4"}, {"%E9", "\xEF\xBF\xBD"}, {"a+b", "a+b"}, {"%25%41", "%A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

TEST(FortniteClassify, StemsAndWords) {
  EXPECT_EQ(url_file_stem("https://x/a/b/name.jpeg?x=y/z"), "name");
  EXPECT_EQ(url_file_stem("https://x/a/.webp"), "");
  EXPECT_EQ(url_file_stem("https://x/a/file.tiles"), "file.tiles");
  EXPECT_EQ(url_file_stem("noslash.png"), "noslash");
  for (const char* yes : {"1920x1080", "512X512", "1x1"}) EXPECT_TRUE(is_size_word(yes)) << yes;
  for (const char* no : {"x512", "512x", "1x2x3", "4k", "", "axb"}) EXPECT_FALSE(is_size_word(no)) << no;
  EXPECT_EQ(label_words("Lobby--Season__1920x1080.3fa9c0e21b"), (std::vector<std::string>{"Lobby", "Season"}));
  // The tail is trimmed from the end only: a hex word before a kept word stays.
  EXPECT_EQ(label_words("abcdef123_Hero_ff00ff00"), (std::vector<std::string>{"abcdef123", "Hero"}));
  EXPECT_TRUE(label_words("").empty());
}

}  // namespace
