import { useEffect, useLayoutEffect, useReducer, useRef, useState } from 'react';
import {
  bestScore,
  cellColor,
  cellKind,
  eyesRotation,
  gridSize,
  heading,
  newGame,
  score,
  STEP_MS,
  step,
  turn,
  type Game,
} from './rules';

interface State {
  game: Game;
  scores: number[];
}
type Action = { type: 'step' } | { type: 'key'; key: string };

function reducer(state: State, action: Action): State {
  if (action.type === 'key') {
    const direction = turn(state.game.direction, action.key);
    return direction === state.game.direction ? state : { ...state, game: { ...state.game, direction } };
  }
  const { game, finished } = step(state.game);
  return { game, scores: finished === undefined ? state.scores : [...state.scores, finished] };
}

const ROWS = Array.from({ length: gridSize }, (_, i) => i);

function CellView({ row, col, game, size }: { row: number; col: number; game: Game; size: number }) {
  const { snake, apples, direction } = game;
  const head = snake[snake.length - 1];
  const kind = cellKind(row, col, snake, head, apples);
  let inner = null;
  if (kind === 'apple') inner = <div className="cell_apple" />;
  else if (kind === 'head') {
    const facing = heading(snake[snake.length - 2], head);
    inner = (
      <div className={`cell_head${facing ? ` ${facing}` : ''}`}>
        <div className="cell_head_eyes" style={{ transform: `rotate(${eyesRotation(direction)}deg)` }}>
          <div className="snake_eye" />
          <div className="snake_eye" />
        </div>
      </div>
    );
  } else if (kind === 'body') {
    const tail = snake[0];
    const tailFacing = tail.row === row && tail.col === col ? heading(tail, snake[1]) : undefined;
    inner = <div className={`cell_body${tailFacing ? ` ${tailFacing}` : ''}`} />;
  }
  return (
    <div className="cell" style={{ width: size, height: size, background: cellColor(row, col) }}>
      {inner}
    </div>
  );
}

/** The snake page: runs from the moment it opens until it is left; scores last one visit. */
export function SnakeGame() {
  const [state, dispatch] = useReducer(reducer, undefined, () => ({ game: newGame(), scores: [] }));
  const [cellSize, setCellSize] = useState(0);
  const field = useRef<HTMLDivElement>(null);
  const measure = () => setCellSize((field.current?.clientHeight ?? 0) / gridSize);

  useLayoutEffect(measure, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      measure();
      dispatch({ type: 'key', key: e.key });
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  // Restarted by a turn and by a change of the apples (one eaten, a new game).
  const { direction, apples } = state.game;
  useEffect(() => {
    const timer = setInterval(() => dispatch({ type: 'step' }), STEP_MS);
    return () => clearInterval(timer);
  }, [direction, apples]);

  const best = bestScore(state.scores);
  return (
    <div className="snake-game">
      <div className="snake-field" ref={field}>
        {ROWS.flatMap((row) => ROWS.map((col) => <CellView key={row * gridSize + col} row={row} col={col} game={state.game} size={cellSize} />))}
      </div>
      <div className="snake-info">
        <div>{`score: ${score(state.game.snake)}`}</div>
        {best > 0 && <div className="snake-record">{`record: ${best}`}</div>}
        <div className="snake-info-sm">
          <div>УПРАВЛЕНИЕ:</div>
          <div>WASD / СТРЕЛОЧКИ</div>
        </div>
      </div>
    </div>
  );
}
