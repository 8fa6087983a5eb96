// The sample catalogue's Russian, as every title page shows it: summaries open with a whole word,
// their verbs agree in number with their subjects, and birthplaces after "в" are in their case.
// Its facts hold as a whole: names fit their kind and time, people's ages the years they work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "SampleCatalogue.h"

namespace {

using sampleservice::Catalogue;

const Catalogue& catalogue() {
  static const Catalogue c = Catalogue::load(sampleservice::defaultDataFolder());
  return c;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t space = text.find(' ', at);
    if (space == std::string::npos) space = text.size();
    if (space > at) out.push_back(text.substr(at, space - at));
    at = space + 1;
  }
  return out;
}

// The verb's ending in the third person of the present tense: plural, singular or none.
enum class Number { none, singular, plural };
Number verbNumber(std::string word) {
  if (word.ends_with("ся")) word.resize(word.size() - std::string("ся").size());
  for (const char* e : {"ут", "ют", "ат", "ят"})
    if (word.ends_with(e)) return Number::plural;
  for (const char* e : {"ет", "ёт", "ит"})
    if (word.ends_with(e)) return Number::singular;
  return Number::none;
}

// The text with its first letter, a Cyrillic capital, in lower case.
std::string lowerFirst(std::string text) {
  if (text.size() < 2) return text;
  auto lead = static_cast<unsigned char>(text[0]), next = static_cast<unsigned char>(text[1]);
  if (lead == 0xD0 && next >= 0x90 && next <= 0x9F) {
    text[1] = static_cast<char>(next + 0x20);  // А..П to а..п
  } else if (lead == 0xD0 && next >= 0xA0 && next <= 0xAF) {
    text[0] = static_cast<char>(0xD1);  // Р..Я to р..я
    text[1] = static_cast<char>(next - 0x20);
  }
  return text;
}

// Sport, music, documentaries, programmes and humour: not stories, so told without their openings and
// roles.
bool isFiction(const sampleservice::Title& t) {
  for (const char* category : {"29", "28", "4", "3", "6"})
    if (t.categoryId == category) return false;
  return true;
}

// The text with the quotes inside it as they nest within «»: „…“.
std::string nested(std::string text) {
  for (auto [from, to] : {std::pair<std::string, std::string>{"«", "„"}, {"»", "“"}})
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at))
      text.replace(at, from.size(), to);
  return text;
}

bool startsWithCapital(const std::string& text) { return lowerFirst(text) != text; }

// The year in a birthday "12 мая 1967".
int birthYear(const std::string& birthday) { return std::stoi(birthday.substr(birthday.rfind(' ') + 1)); }

// Fewer characters of a name than the phone's one-line row shows before it cuts the name, and of
// a summary than an episode tile shows before it cuts the text.
constexpr std::size_t kPhoneRowCharacters = 20;
constexpr std::size_t kTileCharacters = 20;

// The oldest anyone is in a year they work in.
constexpr int kOldestAtWork = 80;

// The Cyrillic letters of a word, each in lower case: punctuation and other characters are left out.
std::vector<std::string> letters(const std::string& word) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at + 1 < word.size(); ++at) {
    auto lead = static_cast<unsigned char>(word[at]);
    if (lead != 0xD0 && lead != 0xD1) continue;
    std::string letter = word.substr(at++, 2);
    out.push_back(letter == "Ё" ? "ё" : lowerFirst(letter));
  }
  return out;
}

bool isVowel(const std::string& letter) {
  static const std::set<std::string> vowels = {"а", "е", "ё", "и", "о", "у", "ы", "э", "ю", "я"};
  return vowels.count(letter) > 0;
}

// The words of a text a reader hears repeated, by their first four letters: short ones ("с", "как",
// "том") only join, and are left out.
std::vector<std::string> stems(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& word : words(text)) {
    auto l = letters(word);
    if (l.size() >= 4) out.push_back(l[0] + l[1] + l[2] + l[3]);
  }
  return out;
}

// Whether "в" stands before a word opening with в or ф and a consonant, where it is "во": "во Вроцлаве".
bool missesVo(const std::string& text) {
  auto w = words(text);
  for (std::size_t i = 0; i + 1 < w.size(); ++i) {
    auto next = letters(w[i + 1]);
    if ((w[i] == "в" || w[i] == "В") && next.size() > 1 && (next[0] == "в" || next[0] == "ф") &&
        !isVowel(next[1]))
      return true;
  }
  return false;
}

// The country a title's country is called today: the name of the same studio's country in any year.
std::string today(const std::string& country) {
  if (country == "СССР") return "Россия";
  if (country == "ФРГ") return "Германия";
  if (country == "Чехословакия") return "Чехия";
  return country;
}

// The first characters of a text.
std::string leadingCharacters(const std::string& text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; at < text.size(); ++at)
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && n++ == count) break;
  return text.substr(0, at);
}

// How a summary may open, by category.
std::vector<std::string> openingsOf(const std::string& categoryId) {
  if (categoryId == "31") return {"мультфильм", "сказка", "история", "весёлая история"};
  if (categoryId == "5") return {"фильм", "история", "добрая история", "весёлая история"};
  std::vector<std::string> story = {"история", "рассказ", "лёгкая история"};
  story.push_back(categoryId == "2" ? "сериал" : categoryId == "7" ? "спектакль" : "фильм");
  return story;
}

// A summary: "<opening> о том, как <subject> <verb> ...", taken apart; the subject is empty where
// no verb follows. An episode's opens with what sets it going, "<lead>: <subject> <verb> ...", or
// with its subject, "Рыжик считает звёзды.", where the opening is empty.
struct Summary {
  std::string opening, subject, verb;
};
std::optional<Summary> takeApart(const std::string& text, bool episode = false) {
  std::string joint = " о том, как ";
  auto at = text.find(joint);
  if (at == std::string::npos && episode) {
    joint = ": ";
    at = text.find(joint);
    if (at == std::string::npos) joint.clear(), at = 0;
  }
  if (at == std::string::npos) return std::nullopt;
  auto rest = words(text.substr(at + joint.size()));
  std::size_t verb = 1;
  while (verb < rest.size() && verbNumber(rest[verb]) == Number::none) ++verb;
  Summary out{text.substr(0, at), "", ""};
  if (verb >= rest.size()) return out;
  out.subject = rest[0];
  for (std::size_t i = 1; i < verb; ++i) out.subject += " " + rest[i];
  out.verb = rest[verb];
  return out;
}

// An episode's summary opens with what tells it from the others, and is not checked for openings.
void expectSummary(const std::string& text, const std::string& where,
                   const std::optional<std::vector<std::string>>& openings) {
  static const std::vector<std::string> pluralSubjects = {"две сестры", "два брата", "друзья детства"};
  auto summary = takeApart(text, !openings);
  ASSERT_TRUE(summary) << where << ": " << text;
  EXPECT_TRUE(!openings ||
              std::find(openings->begin(), openings->end(), lowerFirst(summary->opening)) != openings->end())
      << where << ": the opening \"" << summary->opening << "\" in " << text;
  ASSERT_FALSE(summary->subject.empty()) << where << ": no verb in " << text;
  bool plural =
      std::find(pluralSubjects.begin(), pluralSubjects.end(), summary->subject) != pluralSubjects.end() ||
      summary->subject.ends_with(" и его друзья");
  EXPECT_EQ(verbNumber(summary->verb), plural ? Number::plural : Number::singular)
      << where << ": \"" << summary->subject << "\" with \"" << summary->verb << "\"";
}

TEST(CatalogueTextTest, SummariesOpenWithWholeWordsAndTheirVerbsAgree) {
  int checked = 0;
  for (const auto& t : catalogue().titles()) {
    if (!isFiction(t)) continue;
    expectSummary(t.about, t.id + " about", openingsOf(t.categoryId));
    std::string heading = "«" + t.title + "» — ";
    ASSERT_TRUE(t.description.starts_with(heading)) << t.id << ": " << t.description;
    expectSummary(t.description.substr(heading.size()), t.id + " description", openingsOf(t.categoryId));
    checked += 2;
    for (const auto& e : t.episodes) {
      expectSummary(e.about, t.id + " episode " + e.id, std::nullopt);
      ++checked;
    }
  }
  EXPECT_GT(checked, 500);
}

TEST(CatalogueTextTest, BirthplacesAfterVAreInTheirCase) {
  int checked = 0;
  for (const auto& p : catalogue().persons()) {
    if (!p.biography) continue;
    const std::string& text = *p.biography;
    std::string place;
    for (const char* born : {"Родился в ", "Родилась в ", "Родился во ", "Родилась во "})
      if (text.starts_with(born))
        place = text.substr(std::string(born).size(), text.find(". ") - std::string(born).size());
    ASSERT_FALSE(place.empty()) << p.id << ": " << text;
    EXPECT_TRUE(place.ends_with("е") || place.ends_with("и")) << p.id << ": " << text;
    ++checked;
  }
  EXPECT_GT(checked, 50);
}

// Sport has commentators or no one, music its band, a documentary its author, a programme its
// host; none of them has the roles of a story or tells one.
void expectPeopleOfItsKind(const sampleservice::Title& t) {
  const std::set<std::string> storyRoles = {"главная роль", "роль второго плана", "эпизод", "камео"};
  EXPECT_EQ(t.about.find(" о том, как "), std::string::npos) << t.about;
  auto tells = [&](const std::string& name) { return t.description.find(name) != std::string::npos; };
  if (t.categoryId == "4") {
    ASSERT_EQ(t.directors.size(), 1u) << "a documentary has its author";
    ASSERT_FALSE(t.cast.empty());
    EXPECT_EQ(catalogue().person(t.cast[0].personId)->fullname, t.directors[0]);
    EXPECT_EQ(t.cast[0].role, "автор фильма");
    EXPECT_TRUE(tells(t.directors[0]));
  } else {
    EXPECT_EQ(t.directors.size(), 0u);
  }
  if (t.categoryId == "3" || t.categoryId == "28") {
    EXPECT_FALSE(t.cast.empty()) << "no host or performers";
  }
  for (const auto& entry : t.cast) {
    const auto* p = catalogue().person(entry.personId);
    EXPECT_FALSE(storyRoles.count(entry.role)) << entry.role;
    if (t.categoryId == "29") {
      EXPECT_EQ(entry.role, "комментатор");
    }
    if (t.categoryId == "29" || t.categoryId == "3") {
      EXPECT_TRUE(tells(p->fullname)) << p->fullname;
    }
    if (t.categoryId == "28") {
      // A performer plays in the band the title names.
      ASSERT_TRUE(p->description) << p->fullname;
      auto band = p->description->find("«");
      ASSERT_NE(band, std::string::npos) << *p->description;
      std::string name = p->description->substr(band + 2, p->description->rfind("»") - band - 2);
      EXPECT_NE(t.title.find(name), std::string::npos) << p->fullname << ": " << *p->description;
    }
  }
  if (t.categoryId == "29" && t.title.find(" — ") != std::string::npos) {
    std::string teams = t.title.substr(0, t.title.rfind(". "));
    std::string home = teams.substr(0, teams.find(" — ")), away = teams.substr(teams.find(" — ") + 5);
    EXPECT_NE(t.about.find("«" + home + "» и «" + away + "»"), std::string::npos) << "the teams of the match";
  }
}

// Each record tells one story: a person is born in the city of their record by their biography
// too, is old enough for the titles they are in and not too old to work in them, and their page
// lists the genres of their titles, a cartoon's being "Мультфильм" (its genre tells its length);
// "в" is "во" before в or ф and a consonant; a kind of programme is not aired before its time, and
// programmes and humour whose names open alike are of one genre; a sport or music title carries the genre its
// name says; a title page's text tells the summary its tiles and slider show, is not light and
// tense at once, and nests its quotes; sport, music, documentaries and programmes have people of
// their own kind; children's titles, stories of small animals, are for the youngest and matches,
// concerts, documentaries and programmes for nearly everyone; the country is the one of the title's year; a
// title is added once it is made; an arena stands in one city; a director's page lists what they directed;
// and a one-line row tells each music title, and each match or race of one sport, from the others.
TEST(CatalogueTextTest, EachRecordAgreesWithItself) {
  int persons = 0;
  for (const auto& p : catalogue().persons()) {
    if (!p.biography || !p.birthPlace) continue;
    SCOPED_TRACE(p.id + ": " + *p.birthPlace + " / " + *p.biography);
    std::string city = p.birthPlace->substr(0, p.birthPlace->find(','));
    // In its case after "в": a closing vowel or soft sign gives way to "е" or "и".
    std::string stem = city;
    for (const char* ending : {"а", "я", "ь"})
      if (stem.ends_with(ending)) stem.resize(stem.size() - std::string(ending).size());
    bool agrees = false;
    for (const char* born : {"Родился в ", "Родилась в ", "Родился во ", "Родилась во "})
      for (const char* ending : {"е", "и"})
        agrees = agrees || p.biography->starts_with(born + stem + ending + ". ");
    EXPECT_TRUE(agrees);
    EXPECT_FALSE(missesVo(*p.biography));
    ++persons;
  }
  EXPECT_GT(persons, 50);
  for (const auto& p : catalogue().persons()) {
    auto titlesOf = catalogue().titlesOfPerson(p.id);
    if (titlesOf.empty() || !p.genres) continue;
    std::set<std::string> given;
    for (const auto* t : titlesOf) given.insert(t->categoryId == "31" ? "Мультфильм" : t->genreName);
    for (auto genre : words(*p.genres)) {
      if (genre.ends_with(",")) genre.pop_back();
      EXPECT_TRUE(given.count(genre)) << p.id << " " << p.fullname << " lists " << genre;
    }
  }

  struct Named {
    const char* category;
    const char* mark;
    const char* genre;
  };
  const Named named[] = {{"29", ". Футбол", "Футбол"},
                         {"29", ". Хоккей", "Хоккей"},
                         {"29", ". Биатлон", "Биатлон"},
                         {"28", "Концерт в ", "Концерты"},
                         {"28", ". Клип группы «", "Клипы"}};
  std::map<std::string, const sampleservice::Person*> byName;
  for (const auto& p : catalogue().persons()) byName[p.fullname] = &p;
  std::map<std::string, std::set<std::string>> rows;  // by music, or by sport
  std::map<std::string, std::set<std::string>> arenaCities;
  std::map<std::string, std::set<std::string>> genresByFirstWord;  // of programmes and humour
  const std::pair<const char*, int> firstAired[] = {{"Стендап", 2010}, {"Ток-шоу", 1990}, {"Клипы", 1985}};
  int titles = 0;
  for (const auto& t : catalogue().titles()) {
    SCOPED_TRACE(t.id + ": " + t.title + " / " + t.genreName);
    for (const auto& [genre, since] : firstAired)
      if (t.genreName == genre) {
        EXPECT_GE(std::stoi(t.year), since) << "not aired before";
      }
    if (t.categoryId == "3" || t.categoryId == "6") genresByFirstWord[words(t.title)[0]].insert(t.genreName);
    EXPECT_FALSE(missesVo(t.about) || missesVo(t.description)) << t.description;
    for (const auto& e : t.episodes) EXPECT_FALSE(missesVo(e.about)) << e.about;
    std::string heading = "«" + nested(t.title) + "» — ";
    EXPECT_TRUE(t.description.starts_with(heading + lowerFirst(t.about) + " ")) << t.description;
    int depth = 0;
    for (std::size_t at = 0; (at = t.description.find_first_of("\xAB\xBB", at)) != std::string::npos; ++at) {
      if (t.description.compare(at - 1, 2, "«") == 0) {
        EXPECT_EQ(depth++, 0) << "«» in «»: " << t.description;
      } else if (t.description.compare(at - 1, 2, "»") == 0) {
        --depth;
      }
    }
    bool light = t.description.find("ёгкая") != std::string::npos;
    EXPECT_FALSE(light && t.description.find("апряжённая") != std::string::npos) << t.description;

    int year = std::stoi(t.year);
    EXPECT_NE(t.country, year <= 1991 ? "Россия" : "СССР");
    EXPECT_FALSE(t.country == "Чехия" && year < 1993) << t.country;
    EXPECT_FALSE(t.country == "Германия" && year < 1990) << t.country;
    EXPECT_GE(std::stoi(t.added.substr(0, 4)), year) << "added " << t.added;
    for (const char* general : {"29", "28", "4", "3"})
      if (t.categoryId == general) {
        EXPECT_LE(std::stoi(t.ageFrom), 12) << "for nearly everyone";
      }
    if (t.categoryId == "29") {
      EXPECT_TRUE(t.title.ends_with(". " + t.genreName)) << "the sport after what tells the title apart";
      auto in = t.about.rfind(" в "), quote = t.about.rfind("«", in);
      ASSERT_NE(in, std::string::npos);
      ASSERT_NE(quote, std::string::npos);
      arenaCities[t.about.substr(quote, in - quote)].insert(t.about.substr(in));
    }
    if (t.categoryId == "31" || t.categoryId == "5") {
      EXPECT_LE(std::stoi(t.ageFrom), 6) << "a story of small animals";
    }
    for (const auto& entry : t.cast) {
      const auto* p = catalogue().person(entry.personId);
      if (p->birthday) {
        EXPECT_LE(birthYear(*p->birthday), year - 16) << p->fullname << " as " << entry.role;
        EXPECT_GE(birthYear(*p->birthday), year - kOldestAtWork) << p->fullname << " as " << entry.role;
      }
    }
    for (const auto& name : t.directors) {
      ASSERT_TRUE(byName.count(name)) << name;
      EXPECT_LE(birthYear(*byName[name]->birthday), year - 20) << "directed by " << name;
      EXPECT_GE(birthYear(*byName[name]->birthday), year - kOldestAtWork) << "directed by " << name;
      auto listed = catalogue().titlesOfPerson(byName[name]->id);
      EXPECT_NE(std::find(listed.begin(), listed.end(), &t), listed.end()) << name << "'s page lists it";
    }
    // A programme named after its host has them first.
    const std::string with = " с ";
    if (auto at = t.title.find(with);
        at != std::string::npos && startsWithCapital(t.title.substr(at + with.size()))) {
      ASSERT_FALSE(t.cast.empty());
      for (const auto& part : words(catalogue().person(t.cast[0].personId)->fullname))
        EXPECT_NE(t.title.find(part.substr(0, part.size() - 2), at), std::string::npos) << part;
    }
    if (!isFiction(t) && t.categoryId != "6") expectPeopleOfItsKind(t);  // humour has its own below
    if (t.categoryId == "28" || t.categoryId == "29") {
      EXPECT_TRUE(rows[t.categoryId == "29" ? t.genreId : t.categoryId]
                      .insert(leadingCharacters(t.title, kPhoneRowCharacters))
                      .second)
          << "a one-line row reads as another's";
    }
    if (t.categoryId != "29" && t.categoryId != "28") continue;
    std::vector<std::string> genres;
    for (const Named& n : named)
      if (t.categoryId == n.category && t.title.find(n.mark) != std::string::npos) genres.push_back(n.genre);
    if (genres.size() != 1) {
      ADD_FAILURE() << "the name names " << genres.size() << " genres";
      continue;
    }
    EXPECT_EQ(t.genreName, genres[0]);
    const auto* category = catalogue().category(t.categoryId);
    ASSERT_TRUE(category);
    auto genre = std::find_if(category->genres.begin(), category->genres.end(),
                              [&](const auto& g) { return g.id == t.genreId; });
    ASSERT_NE(genre, category->genres.end());
    EXPECT_EQ(genre->title, t.genreName);
    ++titles;
  }
  EXPECT_EQ(titles, 42);
  for (const auto& [arena, cities] : arenaCities) EXPECT_EQ(cities.size(), 1u) << arena;
  for (const auto& [word, genres] : genresByFirstWord)
    EXPECT_EQ(genres.size(), 1u) << "names opening " << word;
}

// The country a person is born in, from their birthplace "Город, Страна".
std::string bornIn(const sampleservice::Person& p) {
  return p.birthPlace ? p.birthPlace->substr(p.birthPlace->rfind(", ") + 2) : "";
}

// Whether a person born in that country can be of a title made in this one: a Soviet or Russian
// title's people are born anywhere in the former Union, a title made abroad is made by its own
// country's people, whatever the country was called in the title's year.
bool ofCountry(const std::string& born, const std::string& country) {
  if (country == "СССР" || country == "Россия")
    return born == "Россия" || born == "Белоруссия" || born == "Латвия" || born == "Украина";
  if (country == "ФРГ") return born == "Германия";
  if (country == "Чехословакия") return born == "Чехия";
  return born == country;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every part of a title follows from one story: a series' episodes are about its own hero and
// each tells its own; no two titles share a summary; a comedy is never tense; a light story is
// for children and a tense one is not; a small animal does only what can be done where its name
// puts it; a play is staged (no voice over the picture, no cameo, no landscapes); a film, series,
// children's film or play has its lead first; a documentary's genre and region fit its subject; the
// people of a title are of its country; a venue takes its own preposition; a story's page text
// says no word twice; leads who play peers are of an age; an episode tile shows what tells the
// episode from the others; a band plays its first songs in its first year only; an animal hero's
// titles are made by one studio, in one country; and a detective tells of a mystery, a fantasy of
// the fantastic, which no other story has.
TEST(CatalogueTextTest, EachTitleIsToldFromOneStory) {
  // What a place a name puts an animal in has not: the Moon no water, trees or snow, ...
  const std::pair<const char*, std::vector<const char*>> lacking[] = {
      {"на Луне", {"плава", "дерев", "лесн", "гриб", "снегов", "санк", "ракушк"}},
      {"зимой", {"плава", "ракушк", "тыкв", "гриб"}},
      {"на море", {"лесн", "снегов", "санк"}},
      {"в городе", {"лесн", "гриб"}}};
  const std::pair<const char*, const char*> docGenres[] = {
      {"Реки", "Природа"},  {"Леса", "Природа"},  {"Острова", "Природа"}, {"Города", "История"},
      {"Маяки", "История"}, {"Мосты", "История"}, {"Звёзды", "Наука"}};
  const std::pair<const char*, const char*> prepositions[] = {
      {"стадион", " на "}, {"арен", " на "}, {"дворц", " в "}, {"комплекс", " в "}};
  std::map<std::string, const sampleservice::Person*> byName;
  for (const auto& p : catalogue().persons())
    EXPECT_TRUE(byName.emplace(p.fullname, &p).second) << "a name titles give their directors by";
  std::map<std::string, std::string> summaries;
  // The most years between the ages of leads who play peers.
  const std::map<std::string, int> peers = {
      {"друзья детства", 3}, {"две сестры", 10}, {"два брата", 10}, {"семья из маленького города", 10}};
  std::map<std::string, int> debuts;  // the year of each band's first title
  for (const auto& t : catalogue().titles())
    if (auto at = t.about.find("группы «"); t.categoryId == "28" && at != std::string::npos) {
      std::string band = t.about.substr(at, t.about.find("»", at) - at);
      debuts[band] = debuts.count(band) ? std::min(debuts[band], std::stoi(t.year)) : std::stoi(t.year);
    }
  std::map<std::string, std::set<std::string>> heroCountries;
  int stories = 0;
  for (const auto& t : catalogue().titles()) {
    SCOPED_TRACE(t.id + ": " + t.title);
    EXPECT_TRUE(summaries.emplace(t.about, t.id).second) << "the summary of " << summaries[t.about];
    std::set<std::string> episodes;
    auto hero = [](const std::string& text) {
      auto summary = takeApart(text);
      std::string subject = summary ? summary->subject : "";
      return subject.ends_with(" и его друзья") ? subject.substr(0, subject.rfind(" и его друзья")) : subject;
    };
    auto episodeHero = [](const std::string& text) {
      auto summary = takeApart(text, true);
      return summary ? summary->subject : "";
    };
    std::set<std::string> tiles;
    for (const auto& e : t.episodes) {
      EXPECT_TRUE(episodes.insert(e.about).second) << "episode " << e.id << " tells another's story";
      EXPECT_TRUE(tiles.insert(leadingCharacters(e.about, kTileCharacters)).second)
          << "episode " << e.id << "'s tile reads as another's: " << e.about;
      if (isFiction(t)) {
        // The series' hero, or the animal hero by name.
        EXPECT_TRUE(!episodeHero(e.about).empty() && hero(t.about).ends_with(episodeHero(e.about)))
            << "episode " << e.id << ": " << e.about;
      }
    }
    auto tells = [&](std::initializer_list<const char*> marks) {
      return std::any_of(marks.begin(), marks.end(),
                         [&](const char* mark) { return contains(t.about, mark); });
    };
    if (t.genreName == "Детектив") {
      EXPECT_TRUE(tells({"тайну", "правду", "свидетеля", "пропавш", "расследу"}))
          << "no mystery: " << t.about;
    }
    EXPECT_EQ(tells({"другой мир", "будущего", "планеты", "через сто лет"}), t.genreName == "Фантастика")
        << t.genreName << ": " << t.about;
    if (isFiction(t)) {
      auto told = stems(t.description.substr(t.description.find(" — ")));
      std::set<std::string> once(told.begin(), told.end());
      EXPECT_EQ(once.size(), told.size()) << "a word said twice: " << t.description;
    }
    if (auto subject = takeApart(t.about); subject && peers.count(subject->subject)) {
      std::vector<int> born;
      for (const auto& entry : t.cast)
        if (entry.role == "главная роль")
          born.push_back(birthYear(*catalogue().person(entry.personId)->birthday));
      ASSERT_EQ(born.size(), 2u);
      EXPECT_LE(std::abs(born[0] - born[1]), peers.at(subject->subject)) << subject->subject;
    }
    if (auto at = t.about.find("группы «"); t.categoryId == "28" && at != std::string::npos) {
      bool debut = std::stoi(t.year) == debuts[t.about.substr(at, t.about.find("»", at) - at)];
      if (contains(t.description, "первые песни")) {
        EXPECT_TRUE(debut) << "a band's first songs after its first year";
      }
      if (contains(t.description, "песни разных лет")) {
        EXPECT_FALSE(debut) << "songs of many years in a band's first";
      }
    }
    if (t.categoryId == "31" || t.categoryId == "5") {
      auto subject = takeApart(t.about);
      ASSERT_TRUE(subject);
      heroCountries[words(subject->subject)[1]].insert(today(t.country));
    }

    bool tense = contains(t.description, "Напряжённ"), light = t.about.starts_with("Лёгкая");
    EXPECT_FALSE(tense && t.genreName == "Комедия");
    if (light) {
      EXPECT_LE(std::stoi(t.ageFrom), 12) << "a light story";
    }
    if (tense) {
      EXPECT_GE(std::stoi(t.ageFrom), 12) << "a tense story";
    }
    if (t.categoryId == "31" || t.categoryId == "5") {
      for (const auto& [place, things] : lacking) {
        if (!contains(t.title, place)) continue;
        for (const char* thing : things) {
          EXPECT_FALSE(contains(t.about, thing)) << place << ": " << t.about;
          for (const auto& e : t.episodes) EXPECT_FALSE(contains(e.about, thing)) << place << ": " << e.about;
        }
      }
    }
    if (t.categoryId == "7") {
      EXPECT_FALSE(contains(t.description, "пейзаж")) << t.description;
      for (const auto& entry : t.cast) EXPECT_TRUE(entry.role != "голос за кадром" && entry.role != "камео");
    }
    if (t.categoryId == "1" || t.categoryId == "2" || t.categoryId == "5" || t.categoryId == "7") {
      ASSERT_FALSE(t.cast.empty());
      EXPECT_EQ(t.cast[0].role, "главная роль");
      ++stories;
    }
    if (t.categoryId == "4") {
      for (const auto& [head, genre] : docGenres)
        if (t.title.starts_with(head)) {
          EXPECT_EQ(t.genreName, genre);
        }
      if (t.title.starts_with("Острова") || t.title.starts_with("Маяки")) {
        EXPECT_FALSE(contains(t.title, "Урала") || contains(t.title, "Алтая")) << "no sea there";
      }
    }
    for (const auto& entry : t.cast) {
      const auto* p = catalogue().person(entry.personId);
      EXPECT_TRUE(ofCountry(bornIn(*p), t.country)) << p->fullname << " of " << t.country;
    }
    for (const auto& name : t.directors) {
      ASSERT_TRUE(byName.count(name)) << name;
      EXPECT_TRUE(ofCountry(bornIn(*byName[name]), t.country)) << name << " of " << t.country;
    }
    if (t.categoryId == "29") {
      for (const auto& [venue, preposition] : prepositions) {
        auto at = t.about.find(venue);
        if (at == std::string::npos) continue;
        auto in = t.about.rfind(" в ", at), on = t.about.rfind(" на ", at);
        bool inside = in != std::string::npos && (on == std::string::npos || in > on);
        EXPECT_EQ(inside ? " в " : " на ", std::string(preposition)) << t.about;
      }
    }
  }
  EXPECT_EQ(stories, 131);
  for (const auto& [hero, countries] : heroCountries) EXPECT_EQ(countries.size(), 1u) << hero << "'s studio";
}

// A cartoon or children's film is about the animal its name names, in its own words and never tense;
// a cartoon's people lend it their voices; humour is sketches or stand-up played by artists, not a
// story with film roles.
TEST(CatalogueTextTest, EachKindIsToldAsItsKind) {
  int children = 0, humour = 0;
  for (const auto& t : catalogue().titles()) {
    SCOPED_TRACE(t.id + ": " + t.title);
    if (t.categoryId == "31" || t.categoryId == "5") {
      // The hero's name in the title, without the ending of its case: "Тимоши" and "Тимоша" are "Тимош".
      auto name = words(t.title);
      std::string hero = name[0] == "Приключения" && name.size() > 2 ? name[2] : name[0];
      for (const char* ending : {"а", "ы", "и"})
        if (hero.ends_with(ending) && hero != "Угу") hero.resize(hero.size() - std::string(ending).size());
      EXPECT_NE(t.about.find(" " + hero), std::string::npos) << t.about;
      for (const auto& e : t.episodes)
        EXPECT_NE((" " + e.about).find(" " + hero), std::string::npos) << e.about;
      EXPECT_EQ(t.description.find("апряжённ"), std::string::npos) << t.description;
      if (t.categoryId == "31") {
        for (const auto& entry : t.cast)
          EXPECT_TRUE(entry.role == "озвучивание" || entry.role == "голос за кадром") << entry.role;
      }
      ++children;
    } else if (t.categoryId == "6") {
      EXPECT_TRUE(t.about.starts_with(t.genreName + ": ")) << t.about;
      ASSERT_FALSE(t.cast.empty());
      for (const auto& entry : t.cast) {
        const std::set<std::string> roles = {"ведущий", "ведущая", "артист", "артистка", "комик"};
        EXPECT_TRUE(roles.count(entry.role)) << entry.role;
        const auto* p = catalogue().person(entry.personId);
        EXPECT_NE(t.description.find(p->fullname), std::string::npos) << p->fullname;
      }
      ++humour;
    }
  }
  EXPECT_EQ(children, 50);
  EXPECT_EQ(humour, 14);
}

}  // namespace
