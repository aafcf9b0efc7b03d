import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SnakeGame } from './SnakeGame';

beforeEach(() => {
  vi.useFakeTimers();
  // Every apple goes to the first free cell: the start apples fill row 0, columns 0 to 9.
  vi.spyOn(Math, 'random').mockReturnValue(0);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const cells = () => [...document.querySelectorAll('.snake-field > .cell')];
const cellAt = (row: number, col: number) => cells()[row * 20 + col];
const headAt = () => {
  const i = cells().findIndex((c) => c.querySelector('.cell_head'));
  return [Math.floor(i / 20), i % 20];
};
const steps = (n: number) => {
  for (let i = 0; i < n; i++) act(() => vi.advanceTimersByTime(150));
};
const press = (key: string) => fireEvent.keyDown(window, { key });

describe('SnakeGame', () => {
  it('draws the board, the start snake and the apples, and steps every 150 ms', () => {
    render(<SnakeGame />);
    expect(cells()).toHaveLength(400);
    expect(document.querySelectorAll('.cell_apple')).toHaveLength(10);
    expect(cellAt(0, 0).querySelector('.cell_apple')).not.toBeNull();
    expect(cellAt(10, 9).querySelector('.cell_body.right')).not.toBeNull();
    expect(cellAt(10, 11).querySelector('.cell_head.right')).not.toBeNull();
    expect(screen.getByText('score: 0')).toBeInTheDocument();
    expect(screen.queryByText(/record:/)).toBeNull();
    expect(screen.getByText('УПРАВЛЕНИЕ:')).toBeInTheDocument();

    act(() => vi.advanceTimersByTime(149));
    expect(headAt()).toEqual([10, 11]);
    act(() => vi.advanceTimersByTime(1));
    expect(headAt()).toEqual([10, 12]);
  });

  it('a turn restarts the step timer and turns the eyes', () => {
    render(<SnakeGame />);
    act(() => vi.advanceTimersByTime(100));
    press('w');
    act(() => vi.advanceTimersByTime(100));
    expect(headAt()).toEqual([10, 11]);
    act(() => vi.advanceTimersByTime(50));
    expect(headAt()).toEqual([9, 11]);
    expect(cellAt(9, 11).querySelector('.cell_head.up')).not.toBeNull();
    expect(cellAt(9, 11).querySelector<HTMLElement>('.cell_head_eyes')!.style.transform).toBe('rotate(180deg)');
  });

  it('growing, then running into itself, shows the record and starts again', () => {
    render(<SnakeGame />);
    press('ArrowUp');
    steps(10); // up to row 0, column 11
    press('a');
    steps(3); // (0,10), then the apples at (0,9) and (0,8)
    expect(screen.getByText('score: 2')).toBeInTheDocument();
    expect(document.querySelectorAll('.cell_apple')).toHaveLength(10);
    press('s');
    press('d'); // checked against down, not against the last step taken
    steps(1);
    expect(screen.getByText('score: 0')).toBeInTheDocument();
    expect(screen.getByText('record: 2')).toBeInTheDocument();
    expect(headAt()).toEqual([10, 11]);
  });

  it('the best score stays hidden while every game ends at 0', () => {
    render(<SnakeGame />);
    press('ArrowUp');
    press('ArrowLeft');
    steps(1);
    expect(headAt()).toEqual([10, 11]);
    expect(screen.queryByText(/record:/)).toBeNull();
  });

  it('upper-case letters do nothing', () => {
    render(<SnakeGame />);
    press('W');
    steps(1);
    expect(headAt()).toEqual([10, 12]);
  });

  it('leaving the page stops the timer and the key listener', () => {
    const remove = vi.spyOn(window, 'removeEventListener');
    const { unmount } = render(<SnakeGame />);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
    expect(remove).toHaveBeenCalledWith('keydown', expect.any(Function));
  });
});
