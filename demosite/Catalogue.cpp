// SPDX-License-Identifier: GPL-3.0-or-later

#include "Catalogue.h"

#include "AudioFiles.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace brelisko::demosite {
namespace {

// Builds the demo catalogue from fixed word lists, fixed counts and one seeded generator, so each
// start gives the same people, tracks, groups and accounts. Build draws from a single Sequence in
// a fixed order; an added, dropped or moved draw changes what comes after it, the tracks' file
// names included. Positions tie the parts together: userTracks and the groups hold indexes into
// `tracks`, not track ids. DemoCatalogue runs Build once and keeps the result for the whole run,
// so pointers from FindFile stay valid.
constexpr std::array<std::string_view, 40> kPerformers = {
    "Blue Owls",
    "Кино",
    "Rock &amp; Roll Band",
    "Ночные снайперы",
    "The &quot;Quotes&quot;",
    "Сплин",
    "O&#39;Brien Trio",
    "ДДТ",
    "Аквариум",
    "Земфира",
    "Мумий Тролль",
    "Pink Noise",
    "The Sine Waves",
    "Chord Brothers",
    "Машина времени",
    "Агата Кристи",
    "Lamplighters",
    "Северный ветер",
    "Paper Boats",
    "Ляпис Трубецкой",
    "Orange Hours",
    "Би-2",
    "Quiet Harbour",
    "Чайф",
    "Nine Lanterns",
    "Пикник",
    "Velvet Tram",
    "Браво",
    "Gray Finch",
    "Смысловые галлюцинации",
    "Moss &amp; Stone",
    "Калинов мост",
    "Late Ferry",
    "Сурганова и оркестр",
    "Copper Kites",
    "Наутилус Помпилиус",
    "Tin Sparrow",
    "Алиса",
    "Harbor Lights",
    "Ундервуд",
};

constexpr std::array<std::string_view, 50> kTitles = {
    "Night Train",
    "Группа крови",
    "It&#39;s Late",
    "Романс",
    "Why?",
    "AC/DC Cover",
    "Звезда по имени Солнце",
    "Morning Tide",
    "Выхода нет",
    "Blue Hour",
    "Осень",
    "Paper Moon",
    "Город",
    "Small Hours",
    "Дождь",
    "Northern Line",
    "Белая ночь",
    "Glass Houses",
    "Весна",
    "Slow River",
    "Кукушка",
    "Echo &amp; Sway",
    "Зима",
    "Long Way Home",
    "Ветер",
    "Silver Lining",
    "Метель",
    "Low Tide",
    "Река",
    "Quiet Storm",
    "Море",
    "First Light",
    "Ночь",
    "Lanterns",
    "Небо",
    "Half Past Two",
    "Дорога",
    "&quot;Hello&quot;",
    "Песня о друге",
    "Clockwork",
    "Вальс",
    "Old Pier",
    "Сон",
    "Foghorn",
    "Огни",
    "Tram 7",
    "Пристань",
    "Stray Cat",
    "Колыбельная",
    "Last Call",
};

constexpr std::array<std::string_view, 24> kFirstNames = {
    "Анна",
    "Борис",
    "Вера",
    "Глеб",
    "Дарья",
    "Егор",
    "Жанна",
    "Захар",
    "Ирина",
    "Кирилл",
    "Лена",
    "Максим",
    "Mia",
    "Nick",
    "Olga",
    "Pavel",
    "Rita",
    "Sam",
    "Tanya",
    "Uma",
    "Victor",
    "Wanda",
    "Yuri",
    "Zoe",
};
constexpr std::array<std::string_view, 10> kLastNames = {
    "Иванова",
    "Петров",
    "Смирнова",
    "Кузнецов",
    "Dale",
    "Vale",
    "Rook",
    "Stone",
    "Орлова",
    "Соколов",
};

constexpr std::array<std::string_view, 12> kGroupWords = {
    "Jazz &amp; Blues",
    "Русский рок",
    "Любители винила",
    "Indie Corner",
    "Ночной эфир",
    "Synth &amp; Wave",
    "Бардовская песня",
    "Radio &quot;Retro&quot;",
    "Акустика",
    "Film Scores",
    "Клуб меломанов",
    "Lo-Fi Room",
};

// Build uses these counts as the limits of its draws, so the track indexes and person ids it draws
// exist. People get ids from 1000, groups from 4000 in steps of 7, tracks from 5000.
constexpr int kTrackCount = 3200;
constexpr int kPeopleCount = 400;
constexpr int kGroupCount = 80;

// A small deterministic generator, so the catalogue never depends on the
// standard library's choice of algorithms.
class Sequence {
public:
    explicit Sequence(std::uint64_t seed) : state_(seed) { }

    std::uint64_t Next()
    {
        // Unsigned arithmetic wraps by definition, so the values are the same on any platform. The
        // step is odd, so the state takes every 64-bit value before it repeats.
        state_ += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // Gives 0 to limit - 1, so `limit` must be positive.
    int Below(int limit) { return static_cast<int>(Next() % static_cast<std::uint64_t>(limit)); }

private:
    std::uint64_t state_;
};

// Ten hexadecimal digits from the low 40 bits, lowest digit first: 0x1234 gives "4321000000".
std::string HexName(std::uint64_t value)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name;
    for (int i = 0; i < 10; ++i, value >>= 4)
        name += kDigits[value & 15];
    return name;
}

Catalogue Build()
{
    Catalogue catalogue;
    Sequence random(20081224);
    const auto& audio = DemoAudio();

    for (int i = 0; i < kPeopleCount; ++i) {
        const int id = 1000 + i;
        // Two cycles of different length mix the names: i = 8 takes first name 8 and last name 8 /
        // 7 = 1. Names still repeat, as for ids 1000 and 1072, so only the id tells people apart.
        std::string name = std::string(kFirstNames[static_cast<std::size_t>(i) % kFirstNames.size()]) + " "
            + std::string(kLastNames[static_cast<std::size_t>(i / 7) % kLastNames.size()]);
        catalogue.people[id] = {id, name};
    }

    for (int i = 0; i < kTrackCount; ++i) {
        Track track;
        track.id = 5000 + i;
        track.performer = kPerformers[static_cast<std::size_t>(random.Below(kPerformers.size()))];
        track.title = kTitles[static_cast<std::size_t>(random.Below(kTitles.size()))];
        track.server = 100 + random.Below(400);
        track.userId = 1000 + random.Below(kPeopleCount);
        track.file = HexName(random.Next());
        // Of a track's draws only this one depends on the length of DemoAudio(): a new entry there
        // changes which recordings the tracks play, but not their names or addresses.
        track.audio = static_cast<std::size_t>(random.Below(static_cast<int>(audio.size())));
        track.seconds = audio[track.audio].seconds;
        // A third of the files bare, a third with ID3v1, a third with ID3v2.3.
        track.tags = static_cast<EraTags>(i % 3);
        track.addedBy = 1000 + random.Below(kPeopleCount);
        catalogue.tracks.push_back(track);
        catalogue.userTracks[track.userId].push_back(i);
    }
    // Two rows that read alike: the same performer and title, different files.
    catalogue.tracks[1].performer = catalogue.tracks[0].performer;
    catalogue.tracks[1].title = catalogue.tracks[0].title;
    // One file with an album and a cover.
    catalogue.tracks[2].tags = EraTags::Album;

    for (int i = 0; i < kGroupCount; ++i) {
        Group group;
        group.id = 4000 + i * 7;
        group.name = std::string(kGroupWords[static_cast<std::size_t>(i) % kGroupWords.size()]);
        // The first twelve groups bear the plain words, later rounds a number as well: i = 13 is
        // the second word followed by 13 / 12 + 1 = 2.
        if (i >= static_cast<int>(kGroupWords.size()))
            group.name += " " + std::to_string(i / static_cast<int>(kGroupWords.size()) + 1);
        // 15 to 44 tracks, drawn independently, so a group can hold the same track twice.
        const int size = 15 + random.Below(30);
        for (int k = 0; k < size; ++k)
            group.tracks.push_back(random.Below(kTrackCount));
        catalogue.groups.push_back(group);
    }

    // Steps of 3 meet no group or person twice before all 80 or 400 are used, since 3 shares no
    // factor with either. The friends loop counts the friends gathered, not the steps, because the
    // account's own id is skipped.
    const auto account = [&](std::string email, std::string password, int userId, int groups, int friends) {
        Account a{std::move(email), std::move(password), userId, {}, {}};
        for (int g = 0; g < groups; ++g)
            a.groups.push_back((g * 3 + userId) % kGroupCount);
        for (int f = 0; static_cast<int>(a.friends.size()) < friends; ++f) {
            const int person = 1000 + (f * 3 + userId) % kPeopleCount;
            if (person != userId)
                a.friends.push_back(person);
        }
        catalogue.accounts.push_back(std::move(a));
    };
    account("demo@brelisko.test", "demo", 1000, 60, 120);
    account("anna@brelisko.test", "пароль с пробелом", 1001, 5, 3);
    account("lonely@brelisko.test", "lonely", 1002, 0, 0);
    return catalogue;
}

} // namespace

// Null when the user owns no tracks or none of that name. Only that user's tracks are searched, so
// the same name under another user is not found.
const Track* Catalogue::FindFile(int userId, const std::string& file) const
{
    const auto owned = userTracks.find(userId);
    if (owned == userTracks.end())
        return nullptr;
    for (const int index : owned->second) {
        if (tracks[static_cast<std::size_t>(index)].file == file)
            return &tracks[static_cast<std::size_t>(index)];
    }
    return nullptr;
}

const Catalogue& DemoCatalogue()
{
    static const Catalogue catalogue = Build();
    return catalogue;
}

std::string DurationText(int seconds)
{
    // Minutes are not split into hours: 65 seconds give 1:05 and 3600 give 60:00.
    const int rest = seconds % 60;
    return std::to_string(seconds / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

} // namespace brelisko::demosite
