#!/usr/bin/env python3
"""Writes the sample catalogue (categories.json, titles.json, persons.json, posters.json) next to
this script. Every name, title and text is made up from the word lists below; fixed seeds keep the
output the same on every run, so the files can be regenerated and diffed.

Each title is first given its place in the catalogue (name, genre, year, rating, popularity, date
added, episodes), then told from one story: its hero, place, tone, age rating, country, people and
episodes all follow from that story, so that no part of a record contradicts another.

Usage: tools/sample-service/data/make-catalogue.py
"""
import argparse
import json
import os
import random
from collections import Counter

rng = random.Random(20130517)
HERE = os.path.dirname(os.path.abspath(__file__))

# id, menu title, the category text items carry, genres (id, name)
CATEGORIES = [
    ("1", "Фильмы", "Фильм", [("101", "Драма"), ("102", "Комедия"), ("103", "Детектив"), ("104", "Приключения"),
                              ("105", "Мелодрама"), ("106", "Фантастика")]),
    ("2", "Сериалы", "Сериал", [("201", "Драма"), ("202", "Детектив"), ("203", "Комедия"), ("204", "Исторический")]),
    ("3", "Телепередачи", "Телепередача", [("301", "Ток-шоу"), ("302", "Кулинария"), ("303", "Путешествия")]),
    ("31", "Мультфильмы", "Мультфильм", [("311", "Полнометражные"), ("312", "Короткометражные"), ("313", "Сказки")]),
    ("29", "Спорт", "Спорт", [("291", "Футбол"), ("292", "Хоккей"), ("293", "Биатлон")]),
    ("28", "Музыка", "Музыка", [("281", "Концерты"), ("282", "Клипы")]),
    ("4", "Документальное кино", "Документальный фильм", [("401", "Природа"), ("402", "История"), ("403", "Наука")]),
    ("5", "Детское кино", "Детский фильм", [("501", "Семейный"), ("502", "Приключения")]),
    ("6", "Юмор", "Юмор", [("601", "Скетчи"), ("602", "Стендап")]),
    ("7", "Театр", "Спектакль", [("701", "Драма"), ("702", "Комедия")]),
]

ADJ = [  # masculine, feminine, neuter, plural
    ("Тихий", "Тихая", "Тихое", "Тихие"), ("Северный", "Северная", "Северное", "Северные"),
    ("Последний", "Последняя", "Последнее", "Последние"), ("Долгий", "Долгая", "Долгое", "Долгие"),
    ("Белый", "Белая", "Белое", "Белые"), ("Зимний", "Зимняя", "Зимнее", "Зимние"),
    ("Старый", "Старая", "Старое", "Старые"), ("Далёкий", "Далёкая", "Далёкое", "Далёкие"),
    ("Ночной", "Ночная", "Ночное", "Ночные"), ("Золотой", "Золотая", "Золотое", "Золотые"),
    ("Лунный", "Лунная", "Лунное", "Лунные"), ("Случайный", "Случайная", "Случайное", "Случайные"),
    ("Шумный", "Шумная", "Шумное", "Шумные"), ("Янтарный", "Янтарная", "Янтарное", "Янтарные"),
    ("Чужой", "Чужая", "Чужое", "Чужие"), ("Летний", "Летняя", "Летнее", "Летние"),
]
NOUNS = [("берег", 0), ("гавань", 1), ("рейс", 0), ("дорога", 1), ("лето", 2), ("город", 0), ("звезда", 1),
         ("окно", 2), ("остров", 0), ("река", 1), ("небо", 2), ("маяк", 0), ("тропа", 1), ("озеро", 2),
         ("ветер", 0), ("граница", 1), ("письмо", 2), ("поезд", 0), ("улица", 1), ("утро", 2), ("сад", 0),
         ("пристань", 1), ("зеркало", 2), ("перевал", 0), ("весна", 1)]
HEADS = ["Тайна", "Легенда", "Хроники", "Тень", "Песня", "Дом", "Возвращение", "Дневник", "Ключ", "Секрет",
         "Пленники", "Свет"]
GENITIVES = ["старого маяка", "северного ветра", "синей реки", "белой совы", "забытого города", "лунного сада",
             "ночного поезда", "дальней пристани", "горного перевала", "тихой улицы", "янтарного берега",
             "последнего лета"]
# The animal and its name after "Приключения", the name alone, and the animal alone.
ANIMALS = [("ежа", "Тимоши", "Тимоша", "ёжик"), ("кота", "Мурзика", "Мурзик", "кот"),
           ("лисёнка", "Рыжика", "Рыжик", "лисёнок"), ("медвежонка", "Топы", "Топа", "медвежонок"),
           ("зайца", "Прыга", "Прыг", "заяц"), ("совёнка", "Угу", "Угу", "совёнок"),
           ("бобра", "Бобы", "Боба", "бобёр"), ("енота", "Полоскуна", "Полоскун", "енот")]
CARTOON_PLACES = ["в лесу", "на море", "в городе", "зимой", "в горах", "на Луне", "в саду"]
TEAMS = ["Заречье", "Северсталь-2", "Метеор", "Ладога", "Звезда Урала", "Прибой", "Енисейские волки", "Буревестник"]
BANDS = ["Северный ветер", "Лунный сад", "Белая сова", "Дальняя пристань", "Тихая гавань", "Янтарный берег"]
CITIES = ["Казани", "Самаре", "Твери", "Вологде", "Пскове", "Томске", "Сочи", "Калуге"]
COUNTRIES = ["Россия", "Россия", "Россия", "СССР", "Франция", "Италия", "Германия", "Испания", "Чехия", "Польша"]

MALE = ["Алексей", "Борис", "Виктор", "Глеб", "Денис", "Егор", "Иван", "Кирилл", "Лев", "Матвей", "Никита",
        "Олег", "Павел", "Роман", "Степан", "Тимур", "Фёдор", "Юрий", "Ярослав", "Аркадий"]
FEMALE = ["Анна", "Вера", "Галина", "Дарья", "Евгения", "Жанна", "Зоя", "Ирина", "Ксения", "Лидия", "Марина",
          "Нина", "Ольга", "Полина", "Софья", "Таисия", "Ульяна", "Юлия"]
SURNAMES = ["Соколов", "Белозёров", "Ветров", "Гладков", "Дроздов", "Журавлёв", "Зимин", "Клёнов", "Лесков",
            "Мирошин", "Незнамов", "Осинцев", "Пташкин", "Ручьёв", "Сизов", "Тополев", "Уклеин", "Фонарёв",
            "Холмогоров", "Чернотал", "Шувалкин", "Ясенев", "Брусникин", "Камышев", "Лазарев", "Овсянников"]
BIRTH_PLACES = ["Москва, Россия", "Санкт-Петербург, Россия", "Казань, Россия", "Самара, Россия",
                "Вологда, Россия", "Томск, Россия", "Минск, Белоруссия", "Рига, Латвия", "Одесса, Украина"]
# The cities above after "в".
IN_CITY = {"Москва": "Москве", "Санкт-Петербург": "Санкт-Петербурге", "Казань": "Казани", "Самара": "Самаре",
           "Вологда": "Вологде", "Томск": "Томске", "Минск": "Минске", "Рига": "Риге", "Одесса": "Одессе"}
MONTHS = ["января", "февраля", "марта", "апреля", "мая", "июня", "июля", "августа", "сентября", "октября",
          "ноября", "декабря"]

TRANSLIT = {"а": "a", "б": "b", "в": "v", "г": "g", "д": "d", "е": "e", "ё": "yo", "ж": "zh", "з": "z",
            "и": "i", "й": "y", "к": "k", "л": "l", "м": "m", "н": "n", "о": "o", "п": "p", "р": "r", "с": "s",
            "т": "t", "у": "u", "ф": "f", "х": "kh", "ц": "ts", "ч": "ch", "ш": "sh", "щ": "shch", "ъ": "",
            "ы": "y", "ь": "", "э": "e", "ю": "yu", "я": "ya"}


def latin(text):
    out = []
    for ch in text:
        low = ch.lower()
        if low in TRANSLIT:
            t = TRANSLIT[low]
            out.append(t.capitalize() if ch != low else t)
        else:
            out.append(ch)
    return "".join(out)


used_titles = set()


def unique(make):
    for _ in range(1000):
        t = make()
        if t not in used_titles:
            used_titles.add(t)
            return t
    raise RuntimeError("ran out of titles")


def drama_title():
    form = rng.random()
    if form < 0.45:
        noun, gender = rng.choice(NOUNS)
        return f"{rng.choice(ADJ)[gender]} {noun}"
    if form < 0.85:
        return f"{rng.choice(HEADS)} {rng.choice(GENITIVES)}"
    a, b = rng.sample(NOUNS, 2)
    return f"{a[0].capitalize()} и {b[0]}"


def cartoon_title():
    animal, name_gen, name, _ = rng.choice(ANIMALS)
    if rng.random() < 0.6:
        return f"Приключения {animal} {name_gen}"
    return f"{name} {rng.choice(CARTOON_PLACES)}"


def tv_title():
    if rng.random() < 0.4:
        return rng.choice(["Вечер с ", "Утро с ", "Суббота с "]) + rng.choice(
            ["Глебом Ветровым", "Ириной Клёновой", "друзьями", "соседями", "Зоей Камышевой"])
    return rng.choice(["Кухня ", "Дороги ", "Неделя ", "Вкус ", "Голоса "]) + rng.choice(
        ["севера", "юга", "выходного дня", "большого города", "Поволжья", "Сибири", "мастера"])


def sport_title():
    # What tells one title from the next comes first, the sport last: the teams of a match, the stage
    # and the race of a biathlon round.
    kind = rng.random()
    if kind < 0.4:
        a, b = rng.sample(TEAMS, 2)
        return f"{a} — {b}. Хоккей"
    if kind < 0.75:
        a, b = rng.sample(TEAMS, 2)
        return f"{a} — {b}. Футбол"
    race = rng.choice(['Спринт', 'Гонка преследования', 'Масс-старт', 'Эстафета'])
    return f"Этап {rng.randint(1, 9)}. {race}. Биатлон"


def music_title():
    # What tells one title from the next comes first: a phone row holds one line. The band is drawn
    # before the city or the song, which keeps the generator's sequence.
    concert = rng.random() < 0.6
    band = rng.choice(BANDS)
    if concert:
        return f"Концерт в {rng.choice(CITIES)}. {band}"
    return f"{drama_title()}. Клип группы «{band}»"


DOC_HEADS = ['Реки', 'Леса', 'Острова', 'Города', 'Маяки', 'Мосты', 'Звёзды']
DOC_REGIONS = ["севера", "Поволжья", "Сибири", "Карелии", "Алтая", "Камчатки", "Урала", "Приморья"]
# Islands and lighthouses stand by water: an inland region gives way to a coast.
COASTS = {"Урала": "Карелии", "Алтая": "Камчатки"}


def doc_title():
    head, region = rng.choice(DOC_HEADS), rng.choice(DOC_REGIONS)
    if head in ("Острова", "Маяки"):
        region = COASTS.get(region, region)
    return f"{head} {region}"


# Sport and music titles name their genre: the sport after the last full stop, a concert or a clip.
NAMED_GENRES = {"29": [(". Футбол", "291"), (". Хоккей", "292"), (". Биатлон", "293")],
                "28": [("Концерт в ", "281"), (". Клип группы «", "282")]}
# A documentary's genre follows from what it is about.
DOC_GENRES = {"Реки": "401", "Леса": "401", "Острова": "401", "Города": "402", "Маяки": "402", "Мосты": "402",
              "Звёзды": "403"}


def named_genre(cid, name, genres):
    """The (id, name) of the genre the title's name names, or None where it names none."""
    for mark, genre_id in NAMED_GENRES.get(cid, []):
        if mark in name:
            return next(g for g in genres if g[0] == genre_id)
    if cid == "4":
        return next(g for g in genres if g[0] == DOC_GENRES[name.split()[0]])
    return None


MAKERS = {"1": drama_title, "2": drama_title, "3": tv_title, "31": cartoon_title, "29": sport_title,
          "28": music_title, "4": doc_title, "5": cartoon_title, "6": tv_title, "7": drama_title}
COUNTS = {"1": 80, "2": 24, "3": 22, "31": 36, "29": 22, "28": 20, "4": 18, "5": 14, "6": 14, "7": 12}


def spend(*sizes):
    """Draws one number below each size from the main generator and drops it."""
    for size in sizes:
        rng.randrange(size)


# The main generator's draws for each title beyond its listing, by the size of what they choose
# from: three summaries of an opening, a subject and an action, a style and a tail. They are made
# and dropped, as are those for a country, an age, the directors and the cast, so that every title
# keeps the name, year, rating and popularity the tests and scripts know it by.
SUMMARY_DRAWS = (4, 10, 8)
TEXT_DRAWS = SUMMARY_DRAWS * 3 + (4, 4)
FIRST_ACTORS = 80  # make_persons' records, among which directors and casts were drawn


def make_persons():
    persons = []
    names = set()
    pid = 3001
    while len(persons) < FIRST_ACTORS:
        female = rng.random() < 0.45
        first = rng.choice(FEMALE if female else MALE)
        surname = rng.choice(SURNAMES)
        if female:
            if surname.endswith(("ов", "ёв", "ев", "ин")):
                surname += "а"
        full = f"{first} {surname}"
        if full in names:
            continue
        names.add(full)
        p = {"id": str(pid), "fullname": full, "fullname_latin": latin(full),
             "birthday": f"{rng.randint(1, 28)} {rng.choice(MONTHS)} {rng.randint(1940, 1995)}",
             "birth_place": rng.choice(BIRTH_PLACES),
             "genres": ", ".join(rng.sample(["Драма", "Комедия", "Детектив", "Мелодрама", "Приключения"], 2)),
             "description": f"{'Актриса' if female else 'Актёр'} театра и кино."}
        # One more place is drawn and left unused, which keeps the generator's sequence, and so
        # every record after this one, as it is.
        rng.choice(BIRTH_PLACES)
        p["biography"] = biography(female, p["birth_place"], rng.choice(THEATRES))
        p["female"] = female
        # A few records lack parts, as real ones do.
        if pid % 11 == 0:
            del p["fullname_latin"]
        if pid % 13 == 0:
            del p["biography"]
        if pid % 17 == 0:
            p["description"] = ""
        persons.append(p)
        pid += 1
    return persons


THEATRES = ['драматическом', 'молодёжном', 'городском']


def in_place(word):
    """The word after "в", or "во" where it opens with в or ф before a consonant: "во Вроцлаве"."""
    cluster = word[0].lower() in "вф" and len(word) > 1 and word[1].lower() not in VOWELS
    return f"{'во' if cluster else 'в'} {word}"


VOWELS = "аеёиоуыэюя"


def biography(female, birth_place, theatre):
    city = birth_place.split(",")[0]
    return (f"{'Родилась' if female else 'Родился'} {in_place(IN_CITY[city])}. "
            f"{'Окончила' if female else 'Окончил'} театральное училище, "
            f"{'служила' if female else 'служил'} в {theatre} театре.")


# The people of titles made abroad, by the country they are born in: cities (and the city after
# "в"), first names and surnames (masculine and feminine), each with its Latin spelling.
FOREIGN = {
    "Франция": {"cities": [("Париж", "Париже"), ("Лион", "Лионе"), ("Марсель", "Марселе"), ("Нант", "Нанте")],
                "male": [("Пьер", "Pierre"), ("Жак", "Jacques"), ("Луи", "Louis"), ("Анри", "Henri"),
                         ("Филипп", "Philippe"), ("Бернар", "Bernard"), ("Ален", "Alain"), ("Мишель", "Michel")],
                "female": [("Клер", "Claire"), ("Мари", "Marie"), ("Софи", "Sophie"), ("Элен", "Helene"),
                           ("Жюльетт", "Juliette"), ("Натали", "Nathalie"), ("Изабель", "Isabelle")],
                "surnames": [("Дюваль", "Duval"), ("Мерсье", "Mercier"), ("Лефевр", "Lefebvre"), ("Бонне", "Bonnet"),
                             ("Ферран", "Ferrand"), ("Маршан", "Marchand"), ("Гарнье", "Garnier"), ("Леруа", "Leroy"),
                             ("Фабр", "Fabre"), ("Русселе", "Rousselet")]},
    "Италия": {"cities": [("Рим", "Риме"), ("Милан", "Милане"), ("Турин", "Турине"), ("Генуя", "Генуе"),
                          ("Неаполь", "Неаполе")],
               "male": [("Марко", "Marco"), ("Лука", "Luca"), ("Джованни", "Giovanni"), ("Паоло", "Paolo"),
                        ("Франко", "Franco"), ("Альберто", "Alberto"), ("Стефано", "Stefano")],
               "female": [("Джулия", "Giulia"), ("Франческа", "Francesca"), ("Кьяра", "Chiara"), ("Лаура", "Laura"),
                          ("Элена", "Elena"), ("Сильвия", "Silvia")],
               "surnames": [("Бьянки", "Bianchi"), ("Ферри", "Ferri"), ("Галли", "Galli"), ("Конти", "Conti"),
                            ("Марини", "Marini"), ("Риччи", "Ricci"), ("Кастелли", "Castelli"), ("Моретти", "Moretti"),
                            ("Барбьери", "Barbieri"), ("Сантини", "Santini")]},
    "Германия": {"cities": [("Берлин", "Берлине"), ("Мюнхен", "Мюнхене"), ("Гамбург", "Гамбурге"),
                            ("Лейпциг", "Лейпциге"), ("Дрезден", "Дрездене")],
                 "male": [("Клаус", "Klaus"), ("Юрген", "Juergen"), ("Томас", "Thomas"), ("Михаэль", "Michael"),
                          ("Петер", "Peter"), ("Вольфганг", "Wolfgang"), ("Штефан", "Stefan")],
                 "female": [("Хайке", "Heike"), ("Сабина", "Sabine"), ("Моника", "Monika"), ("Катрин", "Katrin"),
                            ("Ульрике", "Ulrike"), ("Петра", "Petra")],
                 "surnames": [("Краузе", "Krause"), ("Вебер", "Weber"), ("Хартман", "Hartmann"), ("Лоренц", "Lorenz"),
                              ("Шефер", "Schaefer"), ("Беккер", "Becker"), ("Фогель", "Vogel"), ("Циммер", "Zimmer"),
                              ("Брандт", "Brandt"), ("Келлер", "Keller")]},
    "Испания": {"cities": [("Мадрид", "Мадриде"), ("Барселона", "Барселоне"), ("Сарагоса", "Сарагосе"),
                           ("Валенсия", "Валенсии")],
                "male": [("Хавьер", "Javier"), ("Мигель", "Miguel"), ("Карлос", "Carlos"), ("Антонио", "Antonio"),
                         ("Пабло", "Pablo"), ("Фернандо", "Fernando")],
                "female": [("Кармен", "Carmen"), ("Лусия", "Lucia"), ("Мерседес", "Mercedes"), ("Исабель", "Isabel"),
                           ("Росио", "Rocio"), ("Пилар", "Pilar")],
                "surnames": [("Ортис", "Ortiz"), ("Наварро", "Navarro"), ("Морено", "Moreno"), ("Ибаньес", "Ibanez"),
                             ("Гарридо", "Garrido"), ("Кастро", "Castro"), ("Вега", "Vega"), ("Рамос", "Ramos"),
                             ("Серрано", "Serrano")]},
    "Чехия": {"cities": [("Прага", "Праге"), ("Острава", "Остраве"), ("Пльзень", "Пльзене"),
                         ("Оломоуц", "Оломоуце")],
              "male": [("Ян", "Jan"), ("Петр", "Petr"), ("Иржи", "Jiri"), ("Томаш", "Tomas"), ("Мирослав", "Miroslav"),
                       ("Вацлав", "Vaclav")],
              "female": [("Ленка", "Lenka"), ("Ивана", "Ivana"), ("Яна", "Jana"), ("Зузана", "Zuzana"),
                         ("Катержина", "Katerina"), ("Гана", "Hana")],
              "surnames": [("Новак", "Novak", "Новакова", "Novakova"),
                           ("Кратохвил", "Kratochvil", "Кратохвилова", "Kratochvilova"),
                           ("Свобода", "Svoboda", "Свободова", "Svobodova"), ("Черны", "Cerny", "Черна", "Cerna"),
                           ("Поспишил", "Pospisil", "Поспишилова", "Pospisilova"),
                           ("Марек", "Marek", "Маркова", "Markova"), ("Бартош", "Bartos", "Бартошова", "Bartosova")]},
    "Польша": {"cities": [("Варшава", "Варшаве"), ("Краков", "Кракове"), ("Гданьск", "Гданьске"),
                          ("Вроцлав", "Вроцлаве"), ("Лодзь", "Лодзи")],
               "male": [("Томаш", "Tomasz"), ("Анджей", "Andrzej"), ("Кшиштоф", "Krzysztof"), ("Марек", "Marek"),
                        ("Пётр", "Piotr"), ("Збигнев", "Zbigniew"), ("Ежи", "Jerzy")],
               "female": [("Агнешка", "Agnieszka"), ("Малгожата", "Malgorzata"), ("Эва", "Ewa"),
                          ("Барбара", "Barbara"), ("Катажина", "Katarzyna"), ("Иоанна", "Joanna")],
               "surnames": [("Ковальский", "Kowalski", "Ковальская", "Kowalska"),
                            ("Новицкий", "Nowicki", "Новицкая", "Nowicka"),
                            ("Вишневский", "Wisniewski", "Вишневская", "Wisniewska"),
                            ("Зелиньский", "Zielinski", "Зелиньская", "Zielinska"),
                            ("Домбровский", "Dabrowski", "Домбровская", "Dabrowska"),
                            ("Яблоньский", "Jablonski", "Яблоньская", "Jablonska"),
                            ("Мазур", "Mazur", "Мазур", "Mazur")]},
}
for _people in FOREIGN.values():
    IN_CITY.update(_people["cities"])
HOME = "СССР"  # the people of Soviet and Russian titles, born anywhere in the former Union
# The country a title's people are born in, by the name the title's country had in its year.
BORN_IN = {"Россия": HOME, "СССР": HOME, "ФРГ": "Германия", "Чехословакия": "Чехия"}
# The ages people act and direct from, and the oldest anyone is cast at whom no part asks to be older.
MAX_AGE = 70
MIN_CAST_AGE = 16
MIN_DIRECTOR_AGE = 20


def birth_year(person):
    return int(person["birthday"].split()[-1])


class People:
    """Everyone a story can cast, by the country they are born in. A story asks for someone of a
    country, sex and age in the title's year, besides those it already has; someone who fits is
    cast nearly always, and someone new is made when nobody fits or now and then."""

    def __init__(self, prng, actors, taken_names):
        self.rng = prng
        self.taken = set(taken_names)
        self.next_id = 3101
        self.made = []
        self.pool = {}
        self.by_id = {p["id"]: p for p in actors}
        self.latin = {}
        self.years = {}  # by person id: the years of their titles
        self.genres = {}  # by person id: how many of their titles have each genre
        for p in actors:
            p["born"] = birth_year(p)
            p["kind"] = "actor"
            self.pool.setdefault(HOME, []).append(p)

    def pick(self, country, year, female=None, ages=(MIN_CAST_AGE, MAX_AGE), besides=()):
        """An actor, who may also direct."""
        low, high = year - ages[1], year - ages[0]
        fits = [p for p in self.pool.get(country, []) if p["kind"] == "actor" and low <= p["born"] <= high
                and (female is None or p["female"] == female) and p["id"] not in besides]
        if fits and self.rng.random() < 0.95:
            # Those with the fewest titles come first, so that everyone plays somewhere.
            fewest = min(len(self.years.get(p["id"], [])) for p in fits)
            if self.rng.random() < 0.5:
                fits = [p for p in fits if len(self.years.get(p["id"], [])) == fewest]
            return self.rng.choice(fits)
        if female is None:
            female = self.rng.random() < 0.45
        return self.add(country, female, self.rng.randint(low, high), "actor")

    def add(self, country, female, born, kind, fullname=None, band=None):
        """A new person born in the country, named so unless a name is given; staff get their birth
        year once their titles are known."""
        while fullname is None:
            if country == HOME:
                first = self.rng.choice(FEMALE if female else MALE)
                surname = self.rng.choice(SURNAMES)
                if female and surname.endswith(("ов", "ёв", "ев", "ин")):
                    surname += "а"
                fullname = f"{first} {surname}"
            else:
                names = FOREIGN[country]
                first = self.rng.choice(names["female" if female else "male"])
                surname = self.rng.choice(names["surnames"])
                if female and len(surname) == 4:
                    surname = surname[2:]
                fullname = f"{first[0]} {surname[0]}"
                self.latin[fullname] = f"{first[1]} {surname[1]}"
            if fullname in self.taken:
                fullname = None
        self.taken.add(fullname)
        if country == HOME:
            place = self.rng.choice(BIRTH_PLACES)
        else:
            place = f"{self.rng.choice(FOREIGN[country]['cities'])[0]}, {country}"
        person = {"id": str(self.next_id), "fullname": fullname, "birth_place": place, "female": female,
                  "born": born, "kind": kind, "band": band}
        self.next_id += 1
        self.made.append(person)
        self.by_id[person["id"]] = person
        self.pool.setdefault(country, []).append(person)
        return person

    def credit(self, person, title):
        """Notes that the person is in the title or directs it."""
        self.years.setdefault(person["id"], []).append(int(title["year"]))
        self.genres.setdefault(person["id"], Counter())[person_genre(title)] += 1

    def genres_of(self, pid):
        """The genres a person's page lists: the two their titles have most, or None for no title."""
        genres = self.genres.get(pid)
        return ", ".join(g for g, _ in genres.most_common(2)) if genres else None

    def records(self):
        """The records of the people made here: their facts, and the genres of their titles."""
        out = []
        for p in self.made:
            female = p["female"]
            graduated = "Окончила" if female else "Окончил"
            if p["born"] is None:
                low, high = STAFF_AGES[p["kind"]]
                p["born"] = min(self.years.get(p["id"], [1990])) - self.rng.randint(low, high)
            record = {"id": p["id"], "fullname": p["fullname"],
                      "fullname_latin": self.latin.get(p["fullname"], latin(p["fullname"])),
                      "birthday": f"{self.rng.randint(1, 28)} {self.rng.choice(MONTHS)} {p['born']}",
                      "birth_place": p["birth_place"]}
            record["genres"] = self.genres_of(p["id"]) or "Драма"
            if p["kind"] == "actor":
                record["description"] = f"{'Актриса' if female else 'Актёр'} театра и кино."
                record["biography"] = biography(female, p["birth_place"], self.rng.choice(THEATRES))
            else:
                sports = sorted(self.genres.get(p["id"], {}), key=SPORTS.index) if p["kind"] == "commentator" else []
                description, tail = {
                    "commentator": ("Спортивный комментатор.", f"{graduated} факультет журналистики, комментирует "
                                                              f"{joined([s.lower() for s in sports] or ['футбол'])}."),
                    "musician": (f"Музыкант группы «{p['band']}».",
                                 f"{graduated} музыкальное училище, играет в группе «{p['band']}»."),
                    "author": ("Режиссёр документального кино.",
                               f"{graduated} институт кинематографии, снимает документальные фильмы."),
                    "host": ("Телеведущая." if female else "Телеведущий.",
                             f"{graduated} факультет журналистики, ведёт программы на телевидении."),
                }[p["kind"]]
                record["description"] = description
                record["biography"] = (f"{'Родилась' if female else 'Родился'} "
                                       f"{in_place(IN_CITY[p['birth_place'].split(',')[0]])}. {tail}")
            out.append(record)
        return out


# Years before their first title that sport, music, documentary and programme people are born:
# (least, most) for each kind; none of them works past MAX_STAFF_AGE.
STAFF_AGES = {"commentator": (25, 40), "musician": (19, 28), "author": (27, 45), "host": (24, 40)}
MAX_STAFF_AGE = 72
SPORTS = ["Футбол", "Хоккей", "Биатлон"]


def person_genre(title):
    """The genre a title gives the pages of its people: its own, but a cartoon's genre tells its
    length, so a cartoon gives "Мультфильм"."""
    return "Мультфильм" if title["category_id"] == "31" else title["genre_name"]


# Who a story is about: the words, whether its verb takes the plural, its leads as (female, or
# None for either; least and most age in the title's year), and for leads who are peers (friends,
# sisters, a married couple) the most years between their ages, or None.
HEROES = [("молодой учитель", False, [(False, 22, 35)], None),
          ("старый смотритель маяка", False, [(False, 60, 80)], None),
          ("две сестры", True, [(True, 16, 60), (True, 16, 60)], 10),
          ("отставной следователь", False, [(False, 55, 75)], None),
          ("бригада строителей", False, [(False, 25, 55), (False, 20, 55)], None),
          ("юная скрипачка", False, [(True, 16, 24)], None),
          ("семья из маленького города", False, [(False, 30, 55), (True, 28, 50)], 10),
          ("капитан речного трамвая", False, [(False, 35, 65)], None),
          ("друзья детства", True, [(None, 20, 50), (None, 20, 50)], 3),
          ("начинающий повар", False, [(False, 18, 35)], None),
          ("сельская учительница", False, [(True, 22, 60)], None),
          ("пожилой часовщик", False, [(False, 60, 80)], None),
          ("молодая журналистка", False, [(True, 20, 32)], None),
          ("бывший боксёр", False, [(False, 35, 60)], None),
          ("два брата", True, [(False, 16, 60), (False, 16, 60)], 10),
          ("вдова моряка", False, [(True, 35, 75)], None),
          ("студентка консерватории", False, [(True, 17, 25)], None),
          ("врач скорой помощи", False, [(False, 25, 60)], None)]
# What they do, in the singular and in the plural.
ACTIONS = [("ищет пропавшее письмо", "ищут пропавшее письмо"),
           ("возвращается в родной город", "возвращаются в родной город"),
           ("готовится к главному дню в жизни", "готовятся к главному дню в жизни"),
           ("пытается сохранить старый дом", "пытаются сохранить старый дом"),
           ("отправляется в долгое путешествие", "отправляются в долгое путешествие"),
           ("раскрывает семейную тайну", "раскрывают семейную тайну"),
           ("учится не бояться перемен", "учатся не бояться перемен"),
           ("спасает городской праздник", "спасают городской праздник"),
           ("находит старый дневник", "находят старый дневник"),
           ("открывает маленькое кафе", "открывают маленькое кафе"),
           ("мирит поссорившихся соседей", "мирят поссорившихся соседей"),
           ("узнаёт правду о своём прошлом", "узнают правду о своём прошлом"),
           ("ставит школьный спектакль", "ставят школьный спектакль"),
           ("ищет новую работу", "ищут новую работу"),
           ("встречает старую любовь", "встречают старую любовь"),
           ("ищет свидетеля давнего происшествия", "ищут свидетеля давнего происшествия")]
# A detective is the story of a mystery and a fantasy of the fantastic, which no other story has.
MYSTERIES = [a for a in ACTIONS if any(w in a[0] for w in ("пропавшее", "тайну", "правду", "свидетеля"))] + [
    ("расследует кражу в музее", "расследуют кражу в музее")]
FANTASTIC = [("находит дверь в другой мир", "находят дверь в другой мир"),
             ("получает письмо из будущего", "получают письмо из будущего"),
             ("встречает гостя с далёкой планеты", "встречают гостя с далёкой планеты"),
             ("просыпается через сто лет", "просыпаются через сто лет")]


def story_actions(genre):
    return MYSTERIES if genre == "Детектив" else FANTASTIC if genre == "Фантастика" else ACTIONS

# What sets an episode going, which its summary opens with: a tile shows only a summary's first
# words, and every episode of a series has the same hero. Each opens with its own 20 characters.
EPISODE_EVENTS = ["Ночной звонок", "Неожиданный гость", "Письмо без обратного адреса", "Разбитое окно",
                  "Первый снег", "Сломанные часы", "Потерянный ключ", "Старая фотография", "Ссора на пристани",
                  "Гроза над городом", "Чужой чемодан", "Объявление в газете", "Последний паром",
                  "Свадьба соседки", "День города", "Ранний поезд", "Забытый зонт", "Находка на чердаке",
                  "Визит инспектора", "Звонок из больницы", "Новый начальник", "Ремонт крыши", "Утренний туман",
                  "Сорванная встреча", "Подарок без подписи", "Пропажа в музее", "Отключённый свет",
                  "Концерт в парке", "Юбилей директора", "Ярмарка на площади", "Приезд родственников",
                  "Пожар на складе", "Ночная смена", "Проверка из центра", "Старый долг", "Чужая тайна",
                  "Запертая дверь", "Перепутанные билеты", "Рыбалка на рассвете", "Гость с севера",
                  "Весенний паводок", "Праздничный ужин", "Сломанный велосипед", "Пустой дом",
                  "Встреча выпускников", "Прощальный вечер", "Кошка на крыше", "Случайный свидетель",
                  "Листопад", "Последний звонок", "Новые жильцы", "Счастливый билет", "Забытая песня",
                  "Ночь перед экзаменом", "Чужое письмо", "Метель", "Лодка без вёсел", "Сгоревший пирог",
                  "Телефон в кармане", "Белая ночь", "Долгая зима", "Вечер у костра", "Закрытый переезд",
                  "Разговор в поезде", "Новогодний подарок", "Ключи от квартиры", "Чемпионат района",
                  "Упавшая люстра", "Ошибка в адресе", "Щенок у подъезда"]
# When an episode happens, which tells one episode of a long series from another of the same action.
EPISODE_TIMES = ["в первый день осени", "под проливным дождём", "в последний день лета", "за одну ночь",
                 "с помощью старого друга", "вопреки советам близких", "в канун Нового года"]
# A story's tone: the style its page text names, the age ratings it may have, and the genres it suits.
# A light story opens "Лёгкая история о том, как".
# The style before a masculine noun.
MASCULINE = {"Остроумная": "Остроумный", "Тёплая и честная": "Тёплый и честный", "Неторопливая": "Неторопливый",
             "Напряжённая": "Напряжённый"}
TONES = {"light": (["Остроумная", "Тёплая и честная"], ["0", "6", "12"],
                   {"Комедия", "Мелодрама", "Приключения"}),
         "warm": (["Тёплая и честная"], ["0", "6", "12", "16"], {"Драма", "Мелодрама", "Комедия", "Исторический"}),
         "slow": (["Неторопливая"], ["6", "12", "16"],
                  {"Драма", "Мелодрама", "Исторический", "Фантастика", "Детектив"}),
         "witty": (["Остроумная"], ["6", "12", "16"], {"Комедия", "Детектив", "Приключения", "Фантастика"}),
         "tense": (["Напряжённая"], ["12", "16", "18"],
                   {"Детектив", "Фантастика", "Приключения", "Драма", "Исторический"})}
LIGHT_OPENING = "Лёгкая история о том, как"
# What a page text calls the story after its summary, with whether the noun is masculine: never a
# word its summary has already used.
CLOSING_NOUNS = {"1": [("история", False), ("картина", False)], "2": [("история", False), ("сериал", True)],
                 "7": [("история", False), ("постановка", False)], "31": [("история", False), ("сказка", False)],
                 "5": [("история", False), ("картина", False)]}
# Films, series and plays: the word a summary opens with, what the page text says the story has,
# and the roles beside the leads.
STORY_KINDS = {"1": ("Фильм", ["красивыми пейзажами", "живыми диалогами", "неожиданным финалом",
                                     "хорошей музыкой"],
                     ["роль второго плана", "роль второго плана", "эпизод", "эпизод", "камео", "голос за кадром"]),
               "2": ("Сериал", ["красивыми пейзажами", "живыми диалогами", "неожиданным финалом",
                                          "хорошей музыкой"],
                     ["роль второго плана", "роль второго плана", "эпизод", "эпизод", "голос за кадром"]),
               # A play is staged: no landscapes, no one off stage.
               "7": ("Спектакль", ["живыми диалогами", "неожиданным финалом", "хорошей музыкой",
                                         "яркими декорациями"],
                     ["роль второго плана", "роль второго плана", "эпизод"])}

# Cartoons and children's films are told about their animal hero, in their own words.
CHILDREN_OPENINGS = {"31": ["Мультфильм о том, как", "Сказка о том, как", "Весёлая история о том, как",
                            "История о том, как"],
                     "5": ["Фильм о том, как", "Добрая история о том, как", "Весёлая история о том, как",
                           "История о том, как"]}
# What an animal hero does, in the singular and the plural, and the places of a name where it can
# (None: anywhere). A title whose name names no place goes anywhere.
CHILDREN_ACTIONS = [("ищет дорогу домой", "ищут дорогу домой", None),
                    ("находит нового друга", "находят нового друга", None),
                    ("ищет спрятанный клад", "ищут спрятанный клад", None),
                    ("отправляется в далёкое путешествие", "отправляются в далёкое путешествие", None),
                    ("готовит подарок к Новому году", "готовят подарок к Новому году",
                     {"в лесу", "в городе", "зимой", "в горах", "на Луне", "в саду"}),
                    ("спасает лесной праздник", "спасают лесной праздник", {"в лесу"}),
                    ("собирает грибы", "собирают грибы", {"в лесу", "в саду"}),
                    ("строит дом на дереве", "строят дом на дереве", {"в лесу", "в саду"}),
                    ("учится плавать", "учатся плавать", {"на море"}),
                    ("собирает ракушки", "собирают ракушки", {"на море"}),
                    ("катается на трамвае", "катаются на трамвае", {"в городе"}),
                    ("лепит снеговика", "лепят снеговика", {"зимой", "в горах"}),
                    ("катается на санках", "катаются на санках", {"зимой", "в горах"}),
                    ("поднимается на вершину", "поднимаются на вершину", {"в горах"}),
                    ("собирает лунные камни", "собирают лунные камни", {"на Луне"}),
                    ("строит ракету", "строят ракету", {"на Луне", "в городе", "в саду"}),
                    ("считает звёзды", "считают звёзды", {"на Луне", "в горах", "на море", "зимой"}),
                    ("выращивает большую тыкву", "выращивают большую тыкву", {"в саду"})]
CHILDREN_STYLES = ["Добрая", "Весёлая", "Тёплая", "Смешная"]
# The country each animal hero's cartoons and films are made in, by its name today: one studio's.
HERO_HOMES = {"Тимоша": "Россия", "Мурзик": "Россия", "Рыжик": "Чехия", "Топа": "Россия", "Прыг": "Польша",
              "Угу": "Франция", "Боба": "Германия", "Полоскун": "Италия"}
CHILDREN_TAILS = ["хорошей музыкой", "весёлыми песнями", "добрым финалом", "забавными героями"]
# Stories of small animals are for the youngest.
CHILDREN_AGES = ["0", "6"]

INSTRUMENTS = ["вокал", "гитара", "клавишные", "ударные", "бас-гитара"]
# The programme hosts the names of some programmes name, after "с".
NAMED_HOSTS = {"Глебом Ветровым": ("Глеб Ветров", False), "Ириной Клёновой": ("Ирина Клёнова", True),
               "Зоей Камышевой": ("Зоя Камышева", True)}
# Each venue, with the preposition it takes, and the one city it stands in.
VENUES = {"Хоккей": [("на ледовой арене «Кристалл»", "Казани"), ("в ледовом дворце «Айсберг»", "Твери"),
                     ("на арене «Полярная»", "Вологде")],
          "Футбол": [("на стадионе «Труд»", "Самаре"), ("на стадионе «Центральный»", "Калуге"),
                     ("на стадионе «Юность»", "Пскове")],
          "Биатлон": [("на лыжном стадионе «Снежинка»", "Сочи"), ("в биатлонном комплексе «Кедр»", "Томске")]}
DOC_SUBJECTS = {"Реки": "о реках", "Леса": "о лесах", "Острова": "об островах", "Города": "о городах",
                "Маяки": "о маяках", "Мосты": "о мостах", "Звёзды": "о звёздном небе"}
DOC_CLOSINGS = {"Природа": "Съёмки в заповедных местах в разные времена года.",
                "История": "Архивные кадры и рассказы старожилов.",
                "Наука": "Учёные объясняют, как устроен этот край."}
# A programme's issue, what it is about first.
EPISODE_TOPICS = {"Ток-шоу": "О {} говорят гости в студии.", "Кулинария": "{} — в кулинарной программе.",
                  "Путешествия": "{} — в программе о путешествиях."}
TV_GENRES = [(("Кухня ", "Вкус "), "302"), (("Дороги ",), "303")]
# A programme's summary: its kind, then what this programme or episode is about.
TV_TOPICS = {"Ток-шоу": ("Ток-шоу: гости в студии говорят о ",
                         ["работе и доме", "книгах и кино", "переменах в жизни", "детях и школе", "соседях и дружбе",
                          "первой любви", "деньгах и счастье", "старых фотографиях", "дальних поездках",
                          "любимых песнях", "здоровье и спорте", "домашних животных", "городе, где живут",
                          "профессиях прошлого", "семейных праздниках", "смелых решениях"]),
             "Кулинария": ("Кулинарная программа: ",
                           ["рецепты из разных уголков страны", "блюда из простых продуктов",
                            "гости готовят блюда своего детства", "пироги и выпечка", "супы на каждый день",
                            "праздничный стол за один вечер", "блюда из рыбы", "заготовки на зиму",
                            "завтраки на скорую руку", "блюда из грибов и ягод", "десерты без духовки",
                            "обед для большой семьи"]),
             "Путешествия": ("Программа о путешествиях: ",
                             ["города и сёла вдоль большой реки", "дороги, которых нет на карте",
                              "места, куда едут на выходные", "старые крепости и монастыри", "озёра и водопады",
                              "маленькие музеи больших городов", "горные тропы", "заповедники и их хранители",
                              "северные маяки", "ярмарки и праздники", "старые железные дороги",
                              "острова и паромы"])}
# Humour is sketches or stand-up, played or performed, not a story with film roles. Each topic
# gives the show its name, one no programme of another kind opens with.
HUMOUR_NAMES = {"смешные сценки из жизни большого города": "Город смеётся",
                "соседи, родственники и начальники в смешных сценках": "Свои люди",
                "смешные сценки о дороге на работу и обратно": "Час пик",
                "смешные сценки о дачной жизни": "Дачный сезон",
                "смешные сценки о школе и родительских собраниях": "Родительское собрание",
                "смешные сценки в магазине и на рынке": "Сдачи не надо",
                "смешные сценки об отпуске у моря": "Бархатный сезон",
                "смешные сценки о ремонте квартиры": "Ремонт на века",
                "смешные сценки в очереди к врачу": "Приёмные часы",
                "смешные сценки о болельщиках": "Болеем за наших",
                "смешные сценки о свадьбах и юбилеях": "Гости за столом",
                "смешные сценки о жизни в общежитии": "Общежитие",
                "смешные сценки о рыбалке": "Клёв на рассвете",
                "смешные сценки в заводском цехе": "Вторая смена",
                "смешные сценки о курортах и санаториях": "Путёвка на юг",
                "смешные сценки о студентах и экзаменах": "Сессия",
                "детстве и школе": "Родом из детства", "работе и отпуске": "Работа не волк",
                "семье и соседях": "Все свои", "первом свидании": "Первое свидание",
                "жизни в маленьком городе": "Наш городок", "поездках в поезде": "Попутчики",
                "домашних животных": "Хвост трубой", "бабушках и дедушках": "Внуки и бабушки"}
HUMOUR_TOPICS = {"Скетчи": ("Скетчи: ", [topic for topic in HUMOUR_NAMES if "сценк" in topic]),
                 "Стендап": ("Стендап: комики рассказывают о ",
                             [topic for topic in HUMOUR_NAMES if "сценк" not in topic])}
# The first year a programme of each kind goes on air here, and the kind an older one is instead
# (None: it is aired from that year). Nobody performed stand-up on Soviet television, talk shows
# and music videos came in the late eighties.
FIRST_YEARS = {"Стендап": (2010, "601"), "Ток-шоу": (1990, None), "Клипы": (1985, None)}
# The ages each kind of programme, match, concert, film and show may be rated from: matches,
# concerts, documentaries and programmes are for everyone or nearly.
AGES = {"29": ["0", "6", "12"], "28": ["0", "6", "12"], "4": ["0", "6", "12"], "3": ["0", "6", "12"],
        "Скетчи": ["6", "12", "16"], "Стендап": ["12", "16", "18"]}
# Countries by the name they had in the title's year: (country, first year of the name, the name before).
FORMER_NAMES = [("Чехия", 1993, "Чехословакия"), ("Германия", 1990, "ФРГ")]


def lower_first(text):
    return text[0].lower() + text[1:]


def stems(text):
    """The words of a text, by their first four letters, that a reader hears repeated: short ones
    (prepositions, "как", "том") join and are left out."""
    words = ["".join(ch for ch in w.lower() if ch.isalpha()) for w in text.split()]
    return [w[:4] for w in words if len(w) >= 4]


def repeats(text):
    """Whether a text says a word twice: "Весёлая история с весёлыми песнями"."""
    told = stems(text)
    return len(told) != len(set(told))


def closing(rng, about, styles, nouns, tails):
    """The page text's sentence after the summary: a style, a noun and what the story has, none of
    them repeating a word of the summary or of each other."""
    options = [f"{MASCULINE[style] if masculine else style} {noun} с {tail}." for style in styles
               for noun, masculine in nouns for tail in tails]
    fits = [c for c in options if not repeats(f"{about} {c}")]
    if not fits:
        raise RuntimeError(f"no closing for {about}")
    return rng.choice(fits)


def quoted(text):
    """The text in «», quotes within it turned to „“ as Russian typography nests them."""
    return "«" + text.replace("«", "„").replace("»", "“") + "»"


def joined(names):
    return names[0] if len(names) == 1 else f"{', '.join(names[:-1])} и {names[-1]}"


def home_country(year):
    return "СССР" if year <= 1991 else "Россия"


def country_of(name, year):
    """The country by the name it had in the year."""
    if name in ("Россия", "СССР"):
        return home_country(year)
    for country, since, before in FORMER_NAMES:
        if name == country and year < since:
            return before
    return name


class Storyteller:
    """Tells every title from one story. Its own generator keeps the listing of each title, drawn
    by the main one, as it is."""

    def __init__(self, titles, persons):
        self.rng = random.Random(20130801)
        self.titles = titles
        actors = [p for p in persons if p["id"] not in ("3901", "3902")]  # those two are cast nowhere
        hosts = [name for name, _ in NAMED_HOSTS.values()]
        self.people = People(self.rng, actors, [p["fullname"] for p in persons] + hosts)
        self.summaries = set()  # no two titles share a summary
        self.commentators = [self.staff("commentator") for _ in range(4)]
        self.bands = {band: [self.staff("musician", band=band) for _ in range(3)] for band in BANDS}
        self.authors = []
        self.hosts = {key: self.staff("host", female, name) for key, (name, female) in NAMED_HOSTS.items()}
        self.other_hosts = []
        self.genre_names = {g[0]: g[1] for c in CATEGORIES for g in c[3]}
        for t in titles:
            self.fit_time(t)
        # The year of each band's first title: its first songs are played then, and only then.
        self.band_debut = {}
        for t in titles:
            if t["category_id"] == "28":
                band = music_band(t["title"])
                self.band_debut[band] = min(self.band_debut.get(band, 9999), int(t["year"]))

    def fit_time(self, t):
        """A programme of a kind not yet aired in its year is of the kind aired then, or aired later."""
        if t["category_id"] == "3":
            t["genre_id"] = next((g for marks, g in TV_GENRES if t["title"].startswith(marks)), "301")
            t["genre_name"] = self.genre_names[t["genre_id"]]
        first = FIRST_YEARS.get(t["genre_name"])
        year = int(t["year"])
        if not first or year >= first[0]:
            return
        since, instead = first
        if instead:
            t["genre_id"], t["genre_name"] = instead, self.genre_names[instead]
        else:
            t["year"] = str(since + (year - 1965) % (2015 - since))

    def staff_for(self, kind, year, pool):
        """One of the pool of that kind whose age fits the year, now and then someone new."""
        low, high = STAFF_AGES[kind]
        fits = [p for p in pool if year - MAX_STAFF_AGE <= p["born"] <= year - low]
        if fits and self.rng.random() < 0.85:
            return self.rng.choice(fits)
        person = self.staff(kind)
        person["born"] = year - self.rng.randint(low, high)
        pool.append(person)
        return person

    def staff(self, kind, female=None, fullname=None, band=None):
        if female is None:
            female = self.rng.random() < 0.4
        return self.people.add(HOME, female, None, kind, fullname, band)

    def tell(self):
        tellers = {"1": self.story, "2": self.story, "7": self.story, "31": self.children, "5": self.children,
                   "29": self.match, "28": self.music, "4": self.documentary, "3": self.programme, "6": self.humour}
        for t in self.titles:
            tellers[t["category_id"]](t)
            if int(t["added"][:4]) < int(t["year"]):
                t["added"] = f"{self.rng.randint(int(t['year']), 2014)}-{self.rng.randint(1, 12):02d}-" \
                             f"{self.rng.randint(1, 28):02d}"
        return self.people.records()

    def summary(self, draw):
        """A summary no title has yet, from draw(), which returns the summary and what tells it apart."""
        for _ in range(1000):
            text, key = draw()
            if key is not None and key not in self.summaries:
                self.summaries.add(key)
                return text
        raise RuntimeError("ran out of summaries")

    def member(self, t, role, country, **fit):
        """Someone of the country who fits, cast in the title in the role."""
        person = self.people.pick(country, int(t["year"]), besides={e["person"] for e in t["cast"]}, **fit)
        self.people.credit(person, t)
        t["cast"].append({"person": person["id"], "role": role})
        return person

    def directed(self, t, country, count):
        t["directors"] = []
        taken = {e["person"] for e in t["cast"]}
        for _ in range(count):
            person = self.people.pick(country, int(t["year"]), ages=(MIN_DIRECTOR_AGE + 5, MAX_AGE),
                                      besides=taken)
            taken.add(person["id"])
            self.people.credit(person, t)
            t["directors"].append(person["fullname"])

    def made_in(self, t):
        """Where the title is made, by its year's name, and the country its people are born in."""
        t["country"] = country_of(self.rng.choice(COUNTRIES), int(t["year"]))
        return BORN_IN.get(t["country"], t["country"])

    def story(self, t):
        """A film, a series or a play: a hero, what they do, a tone that suits the genre, and leads
        of the hero's sex and age, all of the country the story is made in."""
        word, tails, roles = STORY_KINDS[t["category_id"]]
        tone = self.rng.choice([k for k, (_, _, genres) in TONES.items() if t["genre_name"] in genres])
        styles, ages, _ = TONES[tone]
        hero, plural, leads, peers = self.rng.choice(HEROES)
        born_in = self.made_in(t)
        openings = [LIGHT_OPENING] if tone == "light" else ["История о том, как", "Рассказ о том, как",
                                                              f"{word} о том, как"]

        actions = story_actions(t["genre_name"])

        def draw():
            action = self.rng.choice([a for a in actions if not repeats(f"{hero} {a[plural]}")])
            text = f"{self.rng.choice(openings)} {hero} {action[plural]}."
            return (text, None) if repeats(text) else (text, (hero, action))

        t["about"] = self.summary(draw)
        t["description"] = (f"{quoted(t['title'])} — {lower_first(t['about'])} "
                            f"{closing(self.rng, t['about'], styles, CLOSING_NOUNS[t['category_id']], tails)}")
        t["age_from"] = self.rng.choice(ages)
        t["cast"] = []
        first = None
        for female, least, most in leads:
            if first and peers is not None:
                # Peers are of an age: the second is near the first.
                age = int(t["year"]) - first["born"]
                least, most = max(least, age - peers), min(most, age + peers)
            lead = self.member(t, "главная роль", born_in, female=female, ages=(least, most))
            first = first or lead
        for role in self.rng.sample(roles, self.rng.randint(1, min(4, len(roles)))):
            self.member(t, role, born_in)
        self.directed(t, born_in, self.rng.choice([1, 1, 1, 2]))
        if t.get("episodes"):
            fit = [a for a in actions if not repeats(f"{hero} {a[plural]}")]
            told = [a for a in fit if a[plural] in t["about"]]
            events = self.rng.sample(EPISODE_EVENTS, len(EPISODE_EVENTS))
            for e, (action, when) in zip(t["episodes"], self.plots(len(t["episodes"]), fit, told)):
                rest = f"{hero} {action[plural]}{' ' + when if when else ''}."
                if repeats(rest):
                    rest = f"{hero} {action[plural]}."
                event = next(v for v in events if not repeats(f"{v} {rest}"))
                events.remove(event)
                e["about"] = f"{event}: {rest}"

    def plots(self, count, actions, told):
        """Count plots (an action and when it happens) for a series' episodes, each its own: every
        action the series' summary does not tell once first, then again at other times."""
        plots, used = [], set()
        pool = [a for a in actions if a not in told]
        while len(plots) < count:
            for action in self.rng.sample(pool, min(len(pool), count - len(plots))):
                times = [w for w in [None] + EPISODE_TIMES if (action, w) not in used]
                when = None if None in times and self.rng.random() < 0.6 else self.rng.choice([w for w in times if w])
                used.add((action, when))
                plots.append((action, when))
            pool = actions
        return plots

    def children(self, t):
        """A cartoon or a children's film: the animal its name names, doing what can be done where
        the name puts it, for the youngest and never tense, made by the hero's own studio; a
        cartoon's people lend it their voices."""
        cid = t["category_id"]
        hero, place = children_hero(t["title"])
        name = hero.split()[-1]
        fits = [a for a in CHILDREN_ACTIONS if place is None or a[2] is None or place in a[2]]
        t["country"] = country_of(HERO_HOMES[name], int(t["year"]))
        born_in = BORN_IN.get(t["country"], t["country"])

        def draw():
            action, plural = self.rng.choice(fits), self.rng.random() < 0.3
            text = (f"{self.rng.choice(CHILDREN_OPENINGS[cid])} {hero}{' и его друзья' if plural else ''} "
                    f"{action[1 if plural else 0]}.")
            return (text, None) if repeats(text) else (text, (hero, action[0]))

        t["about"] = self.summary(draw)
        t["description"] = (f"{quoted(t['title'])} — {lower_first(t['about'])} "
                            f"{closing(self.rng, t['about'], CHILDREN_STYLES, CLOSING_NOUNS[cid], CHILDREN_TAILS)}")
        t["age_from"] = self.rng.choice(CHILDREN_AGES)
        told = [a for a in fits if a[0] in t["about"] or a[1] in t["about"]]
        # An episode opens with the hero's name and what they do, which a tile shows.
        for e, action in zip(t.get("episodes", []), self.rng.sample([a for a in fits if a not in told],
                                                                    len(t.get("episodes", [])))):
            e["about"] = f"{name} {action[0]}{' вместе с друзьями' if self.rng.random() < 0.3 else ''}."
        t["cast"] = []
        if cid == "31":
            for _ in range(self.rng.randint(2, 4)):
                self.member(t, "озвучивание", born_in)
            if self.rng.random() < 0.3:
                self.member(t, "голос за кадром", born_in)
        else:
            self.member(t, "главная роль", born_in)
            for role in self.rng.sample(["роль второго плана", "роль второго плана", "эпизод"],
                                        self.rng.randint(1, 3)):
                self.member(t, role, born_in)
        self.directed(t, born_in, 1)

    def staffed(self, t, person, role):
        """Casts one of the staff; their birth year follows from their titles."""
        self.people.credit(person, t)
        t["cast"].append({"person": person["id"], "role": role})

    def made_at_home(self, t, about, closing, ages):
        t["country"] = home_country(int(t["year"]))
        t["about"] = about
        t["description"] = f"{quoted(t['title'])} — {lower_first(about)} {closing}"
        t["age_from"] = self.rng.choice(ages)

    def match(self, t):
        rest, sport = t["title"].rsplit(". ", 1)
        venue, city = self.rng.choice(VENUES[sport])
        if sport == "Биатлон":
            stage, race = rest.split(". ")
            about = f"{race} на {stage.split()[-1]}-м этапе кубка сезона, {venue} в {city}."
        else:
            home, away = rest.split(" — ")
            about = f"Матч команд «{home}» и «{away}» {venue} в {city}."
        t["cast"], t["directors"] = [], []
        for p in self.rng.sample(self.commentators, self.rng.choice([0, 1, 1, 2])):
            self.staffed(t, p, "комментатор")
        names = [self.people.by_id[e["person"]]["fullname"] for e in t["cast"]]
        closing = (f"Комментируют {names[0]} и {names[1]}." if len(names) == 2 else
                   f"Комментирует {names[0]}." if names else "Трансляция без комментатора.")
        self.made_at_home(t, about, closing, AGES["29"])

    def music(self, t):
        name = t["title"]
        band = music_band(name)
        if name.startswith("Концерт в "):
            place = name[len("Концерт в "):].split(". ", 1)[0]
            about = f"Концерт группы «{band}» в {place}."
            # A band plays its first songs in the year of its first title, songs of many years later.
            debut = int(t["year"]) == self.band_debut[band]
            closing = self.rng.choice(["Живая запись из зала."] + (
                ["Первая программа группы: её первые песни."] if debut else
                ["В программе — песни разных лет.", "Новая программа группы."]))
        else:
            song = name.split(". Клип группы «")[0]
            about = f"Клип группы «{band}» на песню «{song}»."
            closing = self.rng.choice(["Снят за один день на улицах города.", "Снят на плёнку, в чёрно-белом цвете.",
                                       "Снят на берегу моря ранней весной."])
        t["cast"], t["directors"] = [], []
        for p, role in zip(self.bands[band], INSTRUMENTS):
            self.staffed(t, p, role)
        self.made_at_home(t, about, closing, AGES["28"])

    def documentary(self, t):
        head, region = t["title"].split(" ", 1)
        author = self.staff_for("author", int(t["year"]), self.authors)
        t["cast"], t["directors"] = [], [author["fullname"]]
        self.staffed(t, author, "автор фильма")
        if self.rng.random() < 0.5:
            self.member(t, "голос за кадром", HOME)
        self.made_at_home(t, f"Документальный фильм {DOC_SUBJECTS[head]} {region}.",
                          f"{DOC_CLOSINGS[t['genre_name']]} Автор фильма — {author['fullname']}.", AGES["4"])

    def topics(self, pool, count):
        """Count summaries of a programme's kind: the first one no title has yet, the rest its episodes'."""
        lead, topics = pool
        first = self.summary(lambda: (lead + self.rng.choice(topics) + ".",) * 2)
        rest = self.rng.sample([s for s in (lead + topic + "." for topic in topics) if s != first], count)
        return first, rest

    def programme(self, t):
        name = t["title"]
        t["genre_id"] = next((g for marks, g in TV_GENRES if name.startswith(marks)), "301")
        t["genre_name"] = self.genre_names[t["genre_id"]]
        host = self.named_host(name) or self.staff_for("host", int(t["year"]), self.other_hosts)
        role = "ведущая" if host["female"] else "ведущий"
        t["cast"], t["directors"] = [], []
        self.staffed(t, host, role)
        about, episodes = self.topics(TV_TOPICS[t["genre_name"]], len(t.get("episodes", [])))
        lead, _ = TV_TOPICS[t["genre_name"]]
        for e, text in zip(t.get("episodes", []), episodes):
            e["title"] = f"Выпуск {e['number']}"
            # What this issue is about comes first, which a tile shows.
            issue = EPISODE_TOPICS[t["genre_name"]].format(text[len(lead):-1])
            e["about"] = issue[0].upper() + issue[1:]
        self.made_at_home(t, about, f"{role.capitalize()} — {host['fullname']}.", AGES["3"])

    def named_host(self, name):
        return next((h for key, h in self.hosts.items() if name.endswith(key)), None)

    def humour(self, t):
        """Sketches played by artists or stand-up by comics, on home television, named after what
        they are about."""
        genre = t["genre_name"]
        t["cast"], t["directors"] = [], []
        lead, _ = HUMOUR_TOPICS[genre]
        about, _ = self.topics(HUMOUR_TOPICS[genre], 0)
        t["title"] = HUMOUR_NAMES[about[len(lead):-1]]
        if t["title"] in used_titles:
            raise RuntimeError(f"{t['title']} names another title")
        used_titles.add(t["title"])
        performers = []
        for _ in range(self.rng.randint(1, 4)):
            female = self.rng.random() < 0.45
            role = "комик" if genre == "Стендап" else "артистка" if female else "артист"
            performers.append(self.member(t, role, HOME, female=female)["fullname"])
        verb = "Выступа" if genre == "Стендап" else "Игра"
        closing = f"{verb}{'ют' if len(performers) > 1 else 'ет'} {joined(performers)}."
        self.made_at_home(t, about, closing, AGES[genre])


def music_band(name):
    """The band a music title's name names: "Концерт в Томске. Белая сова", "Песня. Клип группы «Белая сова»"."""
    if name.startswith("Концерт в "):
        return name.split(". ", 1)[1]
    return name.split(". Клип группы «")[1].rstrip("»")


def children_hero(title):
    """The animal hero a cartoon's or children's film's name names, "ёжик Тимоша", and the place it
    puts them in, or None."""
    words = title.split()
    for _, name_gen, name, animal in ANIMALS:
        if words[0] == "Приключения" and words[2] == name_gen:
            return f"{animal} {name}", None
        if words[0] == name:
            return f"{animal} {name}", " ".join(words[1:])
    raise RuntimeError(f"no hero in {title}")


def listing(cid, n, genres, tid, eid):
    """A title's place in the catalogue: its name, genre, year, rating, popularity, date added and,
    for a series, its episodes' numbers and ratings. Its story comes later."""
    genre_id, genre_name = rng.choice(genres)
    name = unique(MAKERS[cid])
    genre_id, genre_name = named_genre(cid, name, genres) or (genre_id, genre_name)
    year = rng.randint(1965, 2014) if cid not in ("29",) else rng.randint(2010, 2014)
    spend(*TEXT_DRAWS, len(COUNTRIES))
    rating = str(rng.randint(1, 10))
    spend(5)  # an age
    popularity = rng.randint(1, 100000)
    added = f"{rng.randint(2010, 2014)}-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}"
    spend(*[FIRST_ACTORS] * [1, 1, 1, 2][rng.randrange(4)])  # directors
    cast = rng.randint(2, 6)
    rng.sample(range(FIRST_ACTORS), cast)
    spend(*[5] * cast)  # their roles
    t = {"id": str(tid), "category_id": cid, "kind": "film", "title": name, "genre_id": genre_id,
         "genre_name": genre_name, "year": str(year), "rating": rating, "popularity": popularity, "added": added}
    if cid in ("2",) or (cid == "3" and n < 4) or (cid == "31" and n < 3):
        t["kind"] = "series"
        t["episodes"] = []
        for number in range(1, rng.randint(4, 10) + 1):
            spend(*SUMMARY_DRAWS)
            t["episodes"].append({"id": str(eid), "number": number, "title": f"Серия {number}",
                                  "rating": str(rng.randint(1, 10))})
            eid += 1
    if n % 9 == 4:
        t["no_image"] = True  # the search reply sends a null image for these
    return t, eid


def add_quirks(categories, titles, persons, next_episode_id):
    """What the rows must cope with, added after the listings above with a generator of its own so
    that they stay as they were."""
    quirk_rng = random.Random(20130601)
    # The service sends the category's "new" group only where it has one: this category's reply
    # stops after "Популярное".
    next(c for c in categories if c["id"] == "7")["reply_groups"] = 2
    # Lists send some ids as numbers instead of text: the second most popular title of each category.
    for category in categories:
        ranked = sorted((t for t in titles if t["category_id"] == category["id"]),
                        key=lambda t: t["popularity"], reverse=True)
        if len(ranked) > 1:
            ranked[1]["numeric_id"] = True
    # A film whose record lists no persons, and one whose big poster address is empty.
    films = [t for t in titles if t["category_id"] == "1" and t["kind"] == "film" and "adv" not in t]
    films[1]["no_cast"] = True
    films[2]["no_big_image"] = True
    # A long-running series, whose episode row is long enough to be built in the background.
    name = "Хроники янтарного берега"
    used_titles.add(name)
    genre_id, genre_name = CATEGORIES[1][3][0]
    episodes = [{"id": str(next_episode_id + n), "number": n + 1, "title": f"Серия {n + 1}",
                 "rating": str(quirk_rng.randint(1, 10))} for n in range(52)]
    titles.append({"id": str(int(titles[-1]["id"]) + 1), "category_id": "2", "kind": "series", "title": name,
                   "genre_id": genre_id, "genre_name": genre_name, "year": "2013", "rating": "8",
                   "popularity": 99999, "added": "2014-12-28", "episodes": episodes})
    # Persons the person page must cope with: one whose record carries no photograph, one who
    # plays in nothing. Neither is cast.
    persons.append({"id": "3901", "fullname": "Артём Безфотов", "fullname_latin": "Artyom Bezfotov",
                    "birthday": "2 марта 1980", "birth_place": "Самара, Россия", "genres": "Драма, Комедия",
                    "description": "Актёр театра и кино.", "no_photo": True})
    persons.append({"id": "3902", "fullname": "Вера Безролева", "fullname_latin": "Vera Bezroleva",
                    "birthday": "11 мая 1991", "birth_place": "Томск, Россия", "genres": "Мелодрама, Драма",
                    "description": "Актриса театра.",
                    "biography": "Родилась в Томске. Играет в молодёжном театре."})


# The record keys each title is written with, in this order.
TITLE_KEYS = ["id", "category_id", "kind", "title", "about", "description", "genre_id", "genre_name", "year",
              "country", "rating", "age_from", "popularity", "added", "directors", "cast", "episodes", "adv",
              "no_image", "numeric_id", "no_cast", "no_big_image"]
EPISODE_KEYS = ["id", "number", "title", "about", "rating"]


def ordered(record, keys):
    return {k: record[k] for k in keys if k in record}


def main():
    persons = make_persons()
    titles = []
    tid = 1001
    eid = 50001
    for cid, _, _, genres in CATEGORIES:
        for n in range(COUNTS[cid]):
            t, eid = listing(cid, n, genres, tid, eid)
            titles.append(t)
            tid += 1
    # One film carries an advertising clip before the programme.
    titles[2]["adv"] = {"clip": "adv1", "advertiser": "1"}
    featured = [t for t in titles if t["category_id"] in ("1", "2", "31")][:11]
    posters = [{"title_id": t["id"], "background_color": "#%02X%02X%02X" % (rng.randint(0, 90), rng.randint(0, 90),
                                                                           rng.randint(0, 90))} for t in featured]
    posters.insert(3, {"foreign_link": {"promo": "1", "title": "Кинофестиваль «Янтарный берег»",
                                        "about": "Лучшие фильмы фестиваля — только в нашем каталоге"},
                       "background_color": "#3A1F0B"})
    categories = [{"id": c[0], "title": c[1], "item_category": c[2],
                   "genres": [{"id": g[0], "title": g[1]} for g in c[3]]} for c in CATEGORIES]
    add_quirks(categories, titles, persons, eid)
    teller = Storyteller(titles, persons)
    made = teller.tell()
    # The first actors' pages list the genres of the titles they turned out to be in.
    for p in persons:
        p["genres"] = teller.people.genres_of(p["id"]) or p["genres"]
    persons = [{k: v for k, v in p.items() if k not in ("female", "born", "kind")} for p in persons] + made
    titles = [ordered(t, TITLE_KEYS) for t in titles]
    for t in titles:
        if "episodes" in t:
            t["episodes"] = [ordered(e, EPISODE_KEYS) for e in t["episodes"]]
    out = {"categories.json": categories,
           "titles.json": titles, "persons.json": persons, "posters.json": posters}
    for name, value in out.items():
        with open(os.path.join(HERE, name), "w", encoding="utf-8") as f:
            json.dump(value, f, ensure_ascii=False, indent=1)
            f.write("\n")


if __name__ == "__main__":
    argparse.ArgumentParser(description="Writes the sample catalogue next to this script.").parse_args()
    main()
