// The rules of the snake game as pure functions: a board whose edges wrap, apples that make
// the snake grow, and a restart when the snake runs into itself.

export interface Cell {
  row: number;
  col: number;
}
/** Each step is -1, 0 or 1. */
export type Direction = Cell;

export const gridSize = 20;
export const appleCount = 10;
export const STEP_MS = 150;
/** Tail first, head last. */
export const startSnake: readonly Cell[] = [
  { row: 10, col: 9 },
  { row: 10, col: 10 },
  { row: 10, col: 11 },
];
export const startDirection: Direction = { row: 0, col: 1 };

const UP = { row: -1, col: 0 };
const DOWN = { row: 1, col: 0 };
const LEFT = { row: 0, col: -1 };
const RIGHT = { row: 0, col: 1 };

// Matched by the key's name exactly: upper-case letters do nothing. The Cyrillic letters
// sit on the W, S, A, D keys of the Russian layout.
export const directions: Readonly<Record<string, Direction>> = {
  ArrowUp: UP,
  w: UP,
  ц: UP,
  ArrowDown: DOWN,
  s: DOWN,
  ы: DOWN,
  ArrowLeft: LEFT,
  a: LEFT,
  ф: LEFT,
  ArrowRight: RIGHT,
  d: RIGHT,
  в: RIGHT,
};

export interface Game {
  snake: Cell[];
  direction: Direction;
  apples: Cell[];
}

export type Random = () => number;

const same = (a: Cell, b: Cell) => a.row === b.row && a.col === b.col;
const wrap = (n: number) => ((n % gridSize) + gridSize) % gridSize;

/**
 * A cell, uniformly at random, that is neither on the snake nor an apple; null when the
 * board is full. Drawing among the free cells gives the same chances as drawing again
 * until a free one comes up, and always ends.
 */
export function placeApple(snake: readonly Cell[], apples: readonly Cell[], random: Random = Math.random): Cell | null {
  const taken = new Set([...snake, ...apples].map((c) => c.row * gridSize + c.col));
  const free: Cell[] = [];
  for (let row = 0; row < gridSize; row++)
    for (let col = 0; col < gridSize; col++) if (!taken.has(row * gridSize + col)) free.push({ row, col });
  if (free.length === 0) return null;
  return free[Math.min(free.length - 1, Math.floor(random() * free.length))];
}

export function newGame(random: Random = Math.random): Game {
  const snake = startSnake.map((c) => ({ ...c }));
  const apples: Cell[] = [];
  for (let i = 0; i < appleCount; i++) {
    const apple = placeApple(snake, apples, random);
    if (apple) apples.push(apple);
  }
  return { snake, direction: startDirection, apples };
}

/**
 * The direction after a key press: unchanged for an unknown key or the exact reverse of
 * the direction chosen last (which need not be the last step taken).
 */
export function turn(direction: Direction, key: string): Direction {
  const next = Object.hasOwn(directions, key) ? directions[key] : undefined;
  if (!next) return direction;
  if (next.row + direction.row === 0 && next.col + direction.col === 0) return direction;
  return same(next, direction) ? direction : next;
}

export const score = (snake: readonly Cell[]) => snake.length - 3;

export interface StepResult {
  game: Game;
  /** The score of a game that ended in this step; the game returned is a new one. */
  finished?: number;
}

export function step(game: Game, random: Random = Math.random): StepResult {
  const { snake, direction, apples } = game;
  const head = snake[snake.length - 1];
  const newHead = { row: wrap(head.row + direction.row), col: wrap(head.col + direction.col) };
  const eaten = apples.findIndex((a) => same(a, newHead));

  let nextSnake: Cell[];
  let nextApples = apples;
  if (eaten >= 0) {
    nextSnake = [...snake, newHead];
    const remaining = apples.filter((_, i) => i !== eaten);
    const apple = placeApple(nextSnake, remaining, random);
    nextApples = apple ? [...remaining, apple] : remaining;
  } else {
    // The tail leaves its cell in the same step, so the head may take it.
    nextSnake = [...snake.slice(1), newHead];
  }

  if (nextSnake.slice(0, -1).some((c) => same(c, newHead))) return { game: newGame(random), finished: score(snake) };
  return { game: { snake: nextSnake, direction, apples: nextApples } };
}

export function bestScore(scores: readonly number[]): number {
  return scores.reduce((a, b) => Math.max(a, b), 0);
}

export type CellKind = 'apple' | 'head' | 'body' | undefined;

export function cellKind(row: number, col: number, snake: readonly Cell[], head: Cell, apples: readonly Cell[]): CellKind {
  const cell = { row, col };
  if (apples.some((a) => same(a, cell))) return 'apple';
  if (same(head, cell)) return 'head';
  if (snake.some((c) => same(c, cell))) return 'body';
  return undefined;
}

export const cellColor = (row: number, col: number) => ((row + col) % 2 === 0 ? '#333' : '#373737');

export type Heading = 'up' | 'down' | 'left' | 'right';

/** From one cell to its neighbour; none across a wrapped edge. */
export function heading(from: Cell, to: Cell): Heading | undefined {
  const dr = to.row - from.row;
  const dc = to.col - from.col;
  if (dc === 0 && dr === -1) return 'up';
  if (dc === 0 && dr === 1) return 'down';
  if (dr === 0 && dc === -1) return 'left';
  if (dr === 0 && dc === 1) return 'right';
  return undefined;
}

/** The eyes' turn for the direction of travel, in degrees. */
export function eyesRotation(direction: Direction): number {
  if (direction.col === -1) return 90;
  if (direction.col === 1) return -90;
  if (direction.row === -1) return 180;
  return 0;
}
