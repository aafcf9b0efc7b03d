import './snake.css';
import type { ThunkAction, UnknownAction } from '@reduxjs/toolkit';
import type { CommonState } from '../core/commonSlice';
import { openPage } from '../core/navigation';

export { SnakeGame } from './SnakeGame';

/** Opens the mini game (the profile's level card); the page takes no parameters. */
export const openSnakeGame = (): ThunkAction<void, { common: CommonState }, unknown, UnknownAction> => openPage('snake');
