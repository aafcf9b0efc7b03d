// Demo data: users, a small catalogue with Russian names, episodes and the images they
// point at. Built once the listeners know their addresses, since records hold URLs.

export const USERS = [
  { id: '3f6c2a1e-8b4d-4c7a-9e21-5d0b7a9c4e11', username: 'demo', password: 'demo12345', email: 'demo@example.test', level: 12 },
  { id: '9a1d5e3b-2c7f-4b8e-a6d0-1e4f7c2b9a35', username: 'sakura', password: 'sakura-pass', email: 'sakura@example.test', level: 31 },
  { id: 'c7e2b9f4-5a1d-4e6c-8b3a-0f9d2e7c5b48', username: 'kenji', password: 'kenji-pass', email: 'kenji@example.test', level: 3 },
  // Signed-in calls of a blocked user answer 403.
  { id: '0b8e4d2a-7f3c-4a9e-b1d5-6c2e9a4f7d02', username: 'blocked', password: 'blocked-pass', email: 'blocked@example.test', level: 1, blocked: true },
];

const GENRES = ['Экшен', 'Комедия', 'Драма', 'Фэнтези', 'Романтика', 'Повседневность', 'Приключения', 'Фантастика', 'Спорт', 'Мистика'];

// [id, russian, english, kind, status, episodes, score, rating, season, uhd, genre indexes]
const TITLES = [
  [1, 'Стальной алхимик: Братство', 'Steel Alchemist: Brotherhood', 'tv', 'released', 12, 9.1, 'r', 'spring_2009', true, [0, 6, 2]],
  [2, 'Клинок, рассекающий демонов', 'Demon Cutting Blade', 'tv', 'released', 12, 8.5, 'r_plus', 'spring_2019', true, [0, 3]],
  [3, 'Магическая битва', 'Magic Battle', 'tv', 'ongoing', 12, 8.7, 'r_plus', 'fall_2023', true, [0, 3, 9]],
  [4, 'Провожающая в последний путь Фрирен', 'Frieren the Farewell', 'tv', 'ongoing', 12, 9.3, 'pg_13', 'fall_2023', true, [6, 3, 2]],
  [5, 'Атака титанов', 'Titan Attack', 'tv', 'released', 12, 8.9, 'r_plus', 'spring_2013', false, [0, 2, 9]],
  [6, 'Ван-Пис', 'One Piece', 'tv', 'ongoing', 12, 8.7, 'pg_13', 'fall_1999', false, [0, 6, 1]],
  [7, 'Твоё имя', 'Your Name', 'movie', 'released', 1, 8.9, 'pg_13', 'summer_2016', true, [4, 2, 9]],
  [8, 'Унесённые призраками', 'Spirited Away', 'movie', 'released', 1, 9.0, 'pg', 'summer_2001', true, [6, 3]],
  [9, 'Реинкарнация безработного', 'Jobless Reincarnation', 'tv', 'ongoing', 12, 7.6, 'r', 'summer_2024', false, [3, 6, 2]],
  [10, 'Волейбол!!', 'Volleyball!!', 'tv', 'released', 12, 8.6, 'pg_13', 'spring_2014', false, [8, 1, 2]],
  [11, 'Повседневная жизнь старшеклассников', 'Daily Lives of High School Boys', 'tv', 'released', 12, 7.4, 'pg_13', 'winter_2012', false, [1, 5]],
  [12, 'Врата Штейна', 'Steins Gate', 'tv', 'released', 12, 9.0, 'pg_13', 'spring_2011', true, [7, 2, 9]],
  [13, 'Поднятие уровня в одиночку', 'Solo Leveling', 'tv', 'ongoing', 12, 8.2, 'r', 'winter_2024', true, [0, 3, 6]],
];

// Title ids in the order the popularity list gives them (not id order).
export const POPULAR_IDS = [4, 13, 3, 7, 1, 9, 12, 2];

export const TRANSLATIONS = [
  { title: 'MorVale Studio', note: 'voice' },
  { title: 'AniDub', note: 'voice' },
  { title: 'Субтитры', note: 'subtitles' },
];

export function buildData(urls) {
  const titles = TITLES.map(([id, russian, english, kind, status, episodes, score, rating, season, uhd, genres]) => ({
    id,
    titles: { russian, english, romaji: english },
    description: `[b]${russian}[/b] — история, которую смотрят вместе. [character=${id}]Главный герой[/character] отправляется в путь.`,
    poster: `${urls.media}/posters/${id}.svg`,
    horizontal_poster: id % 3 === 0 ? '' : `${urls.media}/posters/${id}-wide.svg`,
    uhd,
    score,
    rating,
    genres: genres.map((g) => ({ name: GENRES[g] })),
    season,
    banned: false,
    status,
    kind,
    episodes_count: episodes,
  }));
  const episodes = new Map(
    titles.map((t) => [
      t.id,
      Array.from({ length: t.episodes_count }, (_, i) => ({
        ID: t.id * 1000 + i + 1,
        anime_id: t.id,
        number: i + 1,
        season: 1,
        title: `${i + 1} эпизод`,
        picture: `${urls.media}/previews/${t.id}-${i + 1}.svg`,
        translations: TRANSLATIONS.map((translation) => ({ translation: { ...translation } })),
      })),
    ]),
  );
  return { titles, episodes, users: USERS.map((u) => ({ ...u })), popular: [...POPULAR_IDS], genres: GENRES };
}

// The public form of a user: never the password or the block flag.
export function publicUser(u) {
  return { id: u.id, username: u.username, level: u.level };
}
