import type { Dispatch, UnknownAction } from '@reduxjs/toolkit';
import { cleanDescription } from '../core/helpers';
import { openTitle } from './openTitle';
import type { Title } from './records';
import { addRecentSearch } from './recent';

/** The age tag's text; "" for a rating outside the known set (the tag still shows). */
export function ratingLabel(rating: string): string {
  if (rating === 'pg_13' || rating === 'pg') return '13+';
  if (rating === 'r' || rating === 'r_plus' || rating === 'rx') return '18+';
  return '';
}

export const hasRating = (rating: string | null | undefined) => !!rating && rating !== 'none';

export const cardPicture = (anime: Title) => (anime.horizontal_poster ? anime.horizontal_poster : anime.poster ?? '');

export function TitleCard({ anime, dispatch }: { anime: Title; dispatch: Dispatch<UnknownAction> }) {
  const id = Number(anime.id);
  const open = () => openTitle(dispatch, id);
  const openAndRemember = () => {
    open();
    addRecentSearch(id, anime.titles?.russian ?? '', anime.poster ?? '');
  };
  const description = cleanDescription(anime.description);
  const picture = cardPicture(anime);
  return (
    <div className="index-block-content-element">
      <div className="index-block-content-element-image" onClick={openAndRemember}>
        <div className="index-block-content-element-image-tags">
          {anime.uhd === true && (
            <span className="index-block-content-element-image-tag tag-uhd">4K</span>
          )}
          {typeof anime.score === 'number' && anime.score > 0 && (
            <span className="index-block-content-element-image-tag tag-score">{String(anime.score)}</span>
          )}
          {hasRating(anime.rating) && (
            <span className="index-block-content-element-image-tag tag-rating">{ratingLabel(String(anime.rating))}</span>
          )}
        </div>
        <div
          className="index-block-content-element-image-img"
          style={picture ? { backgroundImage: `url(${JSON.stringify(picture)})` } : undefined}
        />
      </div>
      <div className="index-block-content-element-info" onClick={open}>
        <p className="index-block-content-element-info-title">{anime.titles?.russian ?? ''}</p>
        <p className="index-block-content-element-info-desc">{description !== '' ? description : 'Нет описания'}</p>
      </div>
    </div>
  );
}
