// Catalogue titles that cover the edge cases of the client's views, and the per-user
// saves and folders. Added to the demo data once the listeners know their addresses.
import { TRANSLATIONS } from './data.mjs';

// [id, russian, fields]
const EDGE_TITLES = [
  [101, 'Запрещённый тайтл', { banned: true, rating: 'r', score: 7.9, uhd: true, kind: 'tv', status: 'released' }],
  [102, 'Тайтл без оценки', { score: 0, rating: 'none', uhd: false, horizontal_poster: '' }],
  [103, 'Тайтл без описания', { rating: '', description: '', score: 6.1 }],
  [104, 'Тайтл для взрослых в 4К', { rating: 'rx', uhd: true, score: 7.2 }],
  [105, 'Тайтл с разметкой', { rating: 'g', description: '[[Сора]] и [character=1]Рин[/character] ищут ] выход. [spoiler]Конец[/spoiler]' }],
  [106, 'Тайтл без широкого постера', { rating: 'pg', description: undefined, horizontal_poster: undefined }],
  [107, 'Тайтл со второго сезона', { rating: 'r_plus', episodesFrom: 13, episodes: 5, score: 8.1 }],
];

export function withCatalogueExtras(data, urls) {
  for (const [id, russian, f] of EDGE_TITLES) {
    const { episodesFrom = 1, episodes = 3, ...fields } = f;
    const t = {
      id,
      titles: { russian, english: `Edge title ${id}`, romaji: `Edge title ${id}` },
      description: `${russian}: описание для проверки карточек.`,
      poster: `${urls.media}/posters/${id}.svg`,
      horizontal_poster: `${urls.media}/posters/${id}-wide.svg`,
      uhd: false,
      score: 7,
      rating: 'pg_13',
      genres: [{ name: 'Драма' }, { name: 'Комедия' }, { name: 'Фэнтези' }],
      season: 'winter_2025',
      banned: false,
      status: 'released',
      kind: 'tv',
      episodes_count: episodes,
      ...fields,
    };
    for (const k of Object.keys(t)) if (t[k] === undefined) delete t[k];
    data.titles.push(t);
    data.episodes.set(
      id,
      Array.from({ length: episodes }, (_, i) => {
        const number = episodesFrom + i;
        // The first two episodes have one translation and none; the rest all three.
        const translations = i === 0 ? TRANSLATIONS.slice(0, 1) : i === 1 ? [] : TRANSLATIONS;
        return {
          ID: id * 1000 + number,
          anime_id: id,
          number,
          season: episodesFrom > 1 ? 2 : 1,
          title: `${number} эпизод`,
          picture: `${urls.media}/previews/${id}-${number}.svg`,
          translations: translations.map((translation) => ({ translation: { ...translation } })),
        };
      }),
    );
  }
  data.saves = new Map([
    [
      'demo',
      [
        save(1, 4, 1, 'MorVale Studio', 3723, 1440),
        save(2, 1, 3, 'MorVale Studio', 754, 1440),
      ],
    ],
  ]);
  data.folders = new Map([
    [
      'demo',
      [
        folder('Буду смотреть', '2023-01-01T10:00:00Z', [4]),
        folder('Просмотрено', '2023-01-01T10:00:00Z', [1, 7]),
        folder('Заброшено', '2023-01-01T10:00:00Z', []),
        folder('Мои любимые', '2024-02-10T12:00:00Z', [1, 4]),
        folder('a/b', '2024-05-01T08:30:00Z', []),
        folder('Аниме на вечер', '2024-03-15T19:00:00Z', [8]),
      ],
    ],
  ]);
  return data;
}

let seq = 0;
function save(ID, animeId, number, translation, time, duration) {
  return { ID, anime_id: animeId, episode: { anime_id: animeId, number }, translation, time, duration, seq: ++seq };
}

export function folder(title, createdDate, items = []) {
  return { title, createdDate, items: [...items] };
}
