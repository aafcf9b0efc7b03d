// The filter panel's vocabularies and the catalogue query built from a selection.

export type FilterType = 'genre' | 'episodes' | 'status' | 'rating' | 'kind' | 'uhd';

export interface FilterEntry {
  ru: string;
  type: FilterType;
  start?: number;
  end?: number;
  q?: string;
}

const ranges = (type: FilterType, rows: [string, number, number][]): FilterEntry[] =>
  rows.map(([ru, start, end]) => ({ ru, type, start, end }));
const values = (type: FilterType, rows: [string, string][]): FilterEntry[] => rows.map(([ru, q]) => ({ ru, type, q }));

export const episodeCountFilters = ranges('episodes', [
  ['1-13', 1, 13],
  ['14-26', 14, 26],
  ['27-60', 27, 60],
  ['61-110', 61, 110],
  ['111+', 111, 3333],
]);

export const statusFilters = values('status', [
  ['Вышел', 'released'],
  ['Анонс', 'anons'],
  ['Выходит (онгоинг)', 'ongoing'],
]);

export const scoreFilters = ranges('rating', [
  ['1-5', 1, 5],
  ['6+', 6, 10],
  ['7+', 7, 10],
  ['8+', 8, 10],
  ['9+', 9, 10],
]);

export const kindFilters = values('kind', [
  ['Сериал', 'tv'],
  ['Фильм', 'movie'],
  ['ONA', 'ona'],
  ['OVA', 'ova'],
  ['Special', 'special'],
  ['Сериал (Special)', 'tv_special'],
]);

export const otherFilters: FilterEntry[] = [{ ru: 'Есть 4К', type: 'uhd', q: 'uhd' }];

export const genreFilters: FilterEntry[] = [
  'Комедия', 'Фэнтези', 'Детское', 'Экшен', 'Приключения', 'Фантастика', 'Драма', 'Сёнен', 'Романтика', 'Школа',
  'Повседневность', 'Музыка', 'Исторический', 'Сверхъестественное', 'Меха', 'Сэйнэн', 'Детектив', 'Спорт', 'Этти',
  'Пародия', 'Супер сила', 'Военное', 'Безумие', 'Боевые искусства', 'Сёдзё', 'Космос', 'Ужасы', 'Гарем',
  'Психологическое', 'Игры', 'Триллер', 'Полиция', 'Самураи', 'Демоны', 'Гурман', 'Вампиры', 'Антропоморфизм',
  'Работа', 'Сёнен-ай', 'Дзёсей', 'Машины', 'Авангард', 'Сёдзё-ай', 'Исэкай', 'Тайна', 'Взрослые персонажи',
  'Образовательное', 'Мифология', 'Реинкарнация', 'Махо-сёдзё', 'Гэг-юмор', 'Идолы (Жен.)', 'Командный спорт',
  'Гонки', 'Видеоигры', 'Жестокость', 'Питомцы', 'Иясикэй', 'Исполнительское искусство', 'Удостоено наград',
  'Путешествие во времени', 'Городское фэнтези', 'Идолы (Муж.)', 'Медицина', 'Стратегические игры',
  'Забота о детях', 'Организованная преступность', 'Любовный многоугольник', 'Романтический подтекст',
  'Кроссдрессинг', 'Игра с высокими ставками', 'Выживание', 'Злодейка', 'Спортивные единоборства',
  'Культура отаку', 'Хулиганы', 'Шоу-бизнес', 'Изобразительное искусство',
].map((ru) => ({ ru, type: 'genre' as const }));

export const filterGroups: { title: string; entries: FilterEntry[] }[] = [
  { title: 'Жанры', entries: genreFilters },
  { title: 'Серии', entries: episodeCountFilters },
  { title: 'Статус', entries: statusFilters },
  { title: 'Оценка', entries: scoreFilters },
  { title: 'Тип', entries: kindFilters },
  { title: 'Остальное', entries: otherFilters },
];

export const isSelected = (selection: FilterEntry[], entry: FilterEntry) =>
  selection.some((s) => (entry.type === 'genre' ? s.type === 'genre' && s.ru === entry.ru : s.ru === entry.ru && s.type === entry.type));

/** Genres toggle and accumulate; every other group holds at most one entry. */
export function toggleFilter(selection: FilterEntry[], entry: FilterEntry): FilterEntry[] {
  if (entry.type === 'genre') {
    return isSelected(selection, entry)
      ? selection.filter((s) => !(s.type === 'genre' && s.ru === entry.ru))
      : [...selection, entry];
  }
  const others = selection.filter((s) => s.type !== entry.type);
  return isSelected(selection, entry) ? others : [...others, entry];
}

/** The query of anime/filter, form-encoded (commas too). */
export function filterQuery(selection: FilterEntry[]): string {
  const q = new URLSearchParams({ page: '0', size: '15' });
  const first = (type: FilterType) => selection.find((s) => s.type === type);
  const genres = selection.filter((s) => s.type === 'genre').map((s) => s.ru);
  if (genres.length > 0) q.append('genres', genres.join(','));
  const episodes = first('episodes');
  if (episodes) {
    q.append('episodes_start', String(episodes.start));
    q.append('episodes_end', String(episodes.end));
  }
  const score = first('rating');
  if (score) {
    q.append('score_start', String(score.start));
    q.append('score_end', String(score.end));
  }
  const status = first('status');
  if (status) q.append('status', String(status.q));
  const kind = first('kind');
  if (kind) q.append('kind', String(kind.q));
  if (first('uhd')) q.append('uhd', 'true');
  return q.toString();
}
