import { describe, expect, it } from 'vitest';
import {
  appleCount,
  bestScore,
  cellColor,
  cellKind,
  eyesRotation,
  gridSize,
  heading,
  newGame,
  placeApple,
  startDirection,
  startSnake,
  step,
  turn,
  type Cell,
  type Direction,
  type Game,
} from './rules';

const c = (row: number, col: number): Cell => ({ row, col });
const UP = c(-1, 0);
const DOWN = c(1, 0);
const LEFT = c(0, -1);
const RIGHT = c(0, 1);
const head = (g: Game) => g.snake[g.snake.length - 1];
const key = (cell: Cell) => `${cell.row},${cell.col}`;
// A fixed sequence of draws, so apples land where the test says.
const draws = (...values: number[]) => {
  let i = 0;
  return () => values[i++ % values.length];
};
const game = (snake: Cell[], direction: Direction, apples: Cell[] = [c(19, 19)]): Game => ({ snake, direction, apples });

describe('start', () => {
  it('the snake lies in row 10, head at column 11, moving right, among 10 free distinct apples', () => {
    const g = newGame();
    expect(g.snake).toEqual([c(10, 9), c(10, 10), c(10, 11)]);
    expect(g.direction).toEqual(RIGHT);
    expect(g.apples).toHaveLength(appleCount);
    const cells = new Set([...g.snake, ...g.apples].map(key));
    expect(cells.size).toBe(13);
  });

  it('a new game does not share cells with the start snake', () => {
    const g = newGame();
    g.snake[0].row = 3;
    expect(startSnake[0]).toEqual(c(10, 9));
  });
});

describe('moving', () => {
  it('the first step takes the head from column 11 to 12 and the tail along', () => {
    const { game: g, finished } = step(newGame(draws(0)));
    expect(finished).toBeUndefined();
    expect(g.snake).toEqual([c(10, 10), c(10, 11), c(10, 12)]);
  });

  it.each([
    ['right at column 19', c(5, 19), RIGHT, c(5, 0)],
    ['left at column 0', c(5, 0), LEFT, c(5, 19)],
    ['up at row 0', c(0, 7), UP, c(19, 7)],
    ['down at row 19', c(19, 7), DOWN, c(0, 7)],
  ])('moving %s wraps to the opposite edge', (_name, from, direction, to) => {
    const behind = c(from.row - direction.row, from.col - direction.col);
    const snake = [behind, from].map((x) => c((x.row + gridSize) % gridSize, (x.col + gridSize) % gridSize));
    expect(head(step(game(snake, direction)).game)).toEqual(to);
  });

  it('the head may take the cell the tail leaves in the same step', () => {
    // A ring of four: the head comes round onto the tail's cell.
    const ring = [c(0, 0), c(0, 1), c(1, 1), c(1, 0)];
    const r = step(game(ring, UP));
    expect(r.finished).toBeUndefined();
    expect(r.game.snake).toEqual([c(0, 1), c(1, 1), c(1, 0), c(0, 0)]);
  });
});

describe('turning', () => {
  it.each([
    ['ArrowUp', RIGHT, UP],
    ['w', RIGHT, UP],
    ['ц', RIGHT, UP],
    ['s', RIGHT, DOWN],
    ['ы', LEFT, DOWN],
    ['ф', UP, LEFT],
    ['в', UP, RIGHT],
    ['ArrowLeft', RIGHT, RIGHT],
    ['a', RIGHT, RIGHT],
    ['ArrowDown', UP, UP],
    ['W', RIGHT, RIGHT],
    ['Ц', RIGHT, RIGHT],
    ['Enter', RIGHT, RIGHT],
    ['toString', RIGHT, RIGHT],
  ])('%s while moving %j gives %j', (k, from, to) => {
    expect(turn(from, k)).toEqual(to);
  });

  it('Up then Left within one step turns the snake back onto itself and ends the game', () => {
    const g = newGame(draws(0));
    const direction = turn(turn(g.direction, 'ArrowUp'), 'ArrowLeft');
    expect(direction).toEqual(LEFT);
    const r = step({ ...g, direction });
    expect(r.finished).toBe(0);
    expect(r.game.snake).toEqual(startSnake);
    expect(r.game.direction).toEqual(startDirection);
  });
});

describe('apples and growth', () => {
  it('eating grows the snake by its new head and keeps 10 apples off the snake', () => {
    const g = newGame(draws(0.5));
    const ahead = c(10, 12);
    const apples = [ahead, ...g.apples.filter((a) => key(a) !== key(ahead)).slice(0, appleCount - 1)];
    const r = step({ ...g, apples }, draws(0.3));
    expect(r.game.snake).toEqual([c(10, 9), c(10, 10), c(10, 11), ahead]);
    expect(r.game.apples).toHaveLength(appleCount);
    expect(r.game.apples.slice(0, -1)).toEqual(apples.slice(1));
    const onSnake = new Set(r.game.snake.map(key));
    expect(r.game.apples.some((a) => onSnake.has(key(a)))).toBe(false);
    expect(new Set(r.game.apples.map(key)).size).toBe(appleCount);
  });

  it('a collision at length 8 scores 5 and starts again at length 3', () => {
    // Tail first; the head at (4,4) moving down reaches (5,4), a body cell that stays.
    const snake = [c(6, 5), c(6, 4), c(5, 4), c(5, 5), c(5, 6), c(4, 6), c(4, 5), c(4, 4)];
    const r = step(game(snake, DOWN));
    expect(r.finished).toBe(5);
    expect(r.game.snake).toHaveLength(3);
    expect(r.game.apples).toHaveLength(appleCount);
    expect(bestScore([0, r.finished!, 2])).toBe(5);
  });

  it('the best score is 0 while every game ended at 0', () => {
    expect(bestScore([])).toBe(0);
    expect(bestScore([0, 0])).toBe(0);
  });

  it('placeApple finds the one free cell, and gives nothing on a full board', () => {
    const all: Cell[] = [];
    for (let row = 0; row < gridSize; row++) for (let col = 0; col < gridSize; col++) all.push(c(row, col));
    const lastFree = all.filter((x) => key(x) !== '7,13');
    expect(placeApple(lastFree.slice(0, 200), lastFree.slice(200), draws(0.999999))).toEqual(c(7, 13));
    expect(placeApple(all.slice(0, 100), all.slice(100), draws(0))).toBeNull();
  });

  it('eating the last free cell leaves the board without a new apple', () => {
    const snake: Cell[] = [];
    for (let row = 0; row < gridSize; row++)
      for (let col = 0; col < gridSize; col++) snake.push(c(row, row % 2 === 0 ? col : gridSize - 1 - col));
    // A snake over every cell but the last; the one apple fills the board.
    const apple = snake.pop()!;
    const r = step(game(snake, LEFT, [apple]));
    expect(r.finished).toBeUndefined();
    expect(r.game.snake).toHaveLength(gridSize * gridSize);
    expect(r.game.apples).toEqual([]);
  });
});

describe('drawing', () => {
  it('cellKind prefers the apple, then the head, then the body', () => {
    const snake = [c(0, 0), c(0, 1), c(0, 2)];
    const h = c(0, 2);
    expect(cellKind(0, 2, snake, h, [])).toBe('head');
    expect(cellKind(0, 0, snake, h, [])).toBe('body');
    expect(cellKind(0, 0, snake, h, [c(0, 0)])).toBe('apple');
    expect(cellKind(5, 5, snake, h, [])).toBeUndefined();
  });

  it.each([
    [0, 0, '#333'],
    [0, 1, '#373737'],
    [3, 5, '#333'],
    [19, 0, '#373737'],
  ])('cell %i,%i is %s', (row, col, color) => {
    expect(cellColor(row, col)).toBe(color);
  });

  it.each([
    [c(5, 5), c(4, 5), 'up'],
    [c(5, 5), c(6, 5), 'down'],
    [c(5, 5), c(5, 4), 'left'],
    [c(5, 5), c(5, 6), 'right'],
    [c(5, 19), c(5, 0), undefined],
    [c(0, 3), c(19, 3), undefined],
  ])('heading from %j to %j is %s', (from, to, h) => {
    expect(heading(from, to)).toBe(h);
  });

  it.each([
    [LEFT, 90],
    [RIGHT, -90],
    [UP, 180],
    [DOWN, 0],
  ])('eyes for %j turn %i degrees', (d, deg) => {
    expect(eyesRotation(d)).toBe(deg);
  });
});
