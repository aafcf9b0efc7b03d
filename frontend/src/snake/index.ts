// The page `snake`, opened with openPage('snake') from the profile's level card.
import './snake.css';

export { SnakeGame } from './SnakeGame';
