// The player's floating panel: speed, quality, the other entries, and the episode and
// translation pickers opened from the bottom row.
import { useEffect, useState } from 'react';

import { useAppDispatch, useAppSelector } from '../core/hooks';
import {
  selectCurrentAnime,
  selectCurrentEpisode,
  selectCurrentEpisodes,
  selectCurrentQualities,
  selectCurrentQuality,
  selectCurrentTranslation,
  selectUserInfo,
  setCurrentEpisode,
  setCurrentQuality,
  setCurrentTranslation,
  setPage,
} from '../core/commonSlice';
import { loadDownloadedEpisodes, type DownloadedEpisode } from '../downloads';
import { translationsOf, type PlayerEpisode } from './playerRules';
import { fetchAvailability, qualitySuffix, setPreferredTranslation, type AvailabilityEntry, type SourceRecord } from '../sources';

export type MenuState = '' | 'menu' | 'speed' | 'quality' | 'other' | 'test' | 'episodes' | 'translations';

export const speedValues = [0.25, 0.5, 1, 1.25, 1.5, 2];

const ownClass = new Set(['speed', 'quality', 'other', 'episodes', 'translations']);

export const settingsMenuClass = (state: string) => ['settings', 'video_obj', ...(ownClass.has(state) ? [state] : [])].join(' ');
export const settingsContentClass = (state: string) => (state === 'menu' ? 'video_obj_content menu' : 'video_obj_content');

/** The outside service's availability list of the title; empty on failure. */
function useAvailability(titleId: number | undefined): AvailabilityEntry[] {
  const [list, setList] = useState<AvailabilityEntry[]>([]);
  useEffect(() => {
    let current = true;
    setList([]);
    if (titleId === undefined) return;
    void fetchAvailability(titleId).then((list) => current && setList(list ?? []));
    return () => {
      current = false;
    };
  }, [titleId]);
  return list;
}

function useDownloaded(titleId: number | undefined, translation: string | undefined, onlyThisTranslation: boolean) {
  const [list, setList] = useState<DownloadedEpisode[]>([]);
  useEffect(() => {
    let current = true;
    loadDownloadedEpisodes()
      .then((all) => {
        if (!current) return;
        setList(all.filter((d) => d.anime_id === titleId && (!onlyThisTranslation || d.translation === translation)));
      })
      .catch(() => {});
    return () => {
      current = false;
    };
  }, [titleId, translation, onlyThisTranslation]);
  return list;
}

const Tag = ({ text, color }: { text: string; color: string }) => (
  <span className="menu_tag" style={{ background: color }}>
    {text}
  </span>
);
const DoneTag = () => (
  <span className="menu_tag" style={{ background: '#05ad61' }}>
    <span className="material-symbols-rounded">download_done</span>
  </span>
);

export function EpisodePicker() {
  const dispatch = useAppDispatch();
  const anime = useAppSelector(selectCurrentAnime);
  const episodes = (useAppSelector(selectCurrentEpisodes) as PlayerEpisode[] | null | undefined) ?? [];
  const current = useAppSelector(selectCurrentEpisode);
  const translation = useAppSelector(selectCurrentTranslation);
  const available = useAvailability(anime?.id);
  const downloaded = useDownloaded(anime?.id, translation?.title, true);
  const has = (ep: PlayerEpisode, quality: number) =>
    available.some(
      (a) => a.anime_id === ep.anime_id && a.episode === ep.number && a.translation === translation?.title && a.quality === quality,
    );
  return (
    <>
      {episodes.map((ep, i) => {
        const active = ep.ID === current?.ID;
        return (
          <div key={String(ep.ID ?? i)} className={active ? 'menu_row episode_row active' : 'menu_row episode_row'} onClick={() => dispatch(setCurrentEpisode(ep))}>
            <span className="episode_position">{i + 1}</span>
            <div className="episode_picture">
              <img src={ep.picture} alt="pic" />
              <div className="episode_tags">
                {has(ep, 2160) && <Tag text="4K" color="#e80031" />}
                {has(ep, 1080) && <Tag text="1080p" color="#05ad61" />}
                {downloaded.some((d) => d.episode === ep.number) && <DoneTag />}
              </div>
            </div>
            <div className="menu_row_text">
              <span>{`${ep.number} эпизод`}</span>
              <span className="menu_row_note">{`${ep.season ?? ''} сезон`}</span>
            </div>
            {active && <span className="menu_row_chosen">Выбрано</span>}
          </div>
        );
      })}
    </>
  );
}

export function TranslationPicker() {
  const dispatch = useAppDispatch();
  const anime = useAppSelector(selectCurrentAnime);
  const episode = useAppSelector(selectCurrentEpisode) as PlayerEpisode | null | undefined;
  const translation = useAppSelector(selectCurrentTranslation);
  const available = useAvailability(anime?.id);
  const downloaded = useDownloaded(anime?.id, translation?.title, false);
  const list = translationsOf(episode);
  return (
    <>
      {list.map((t) => {
        const active = t.title === translation?.title;
        const has = (quality: number) => available.some((a) => a.translation === t.title && a.quality === quality);
        return (
          <div
            key={t.title}
            className={active ? 'menu_row translation_row active' : 'menu_row translation_row'}
            onClick={() => {
              dispatch(setCurrentTranslation(t));
              setPreferredTranslation(Number(episode?.anime_id ?? 0) || 0, t.title);
            }}
          >
            <div className="menu_row_text">
              <span>
                {t.title}
                {has(2160) && <Tag text="4K" color="#e80031" />}
                {has(1080) && <Tag text="1080p" color="#05ad61" />}
                {downloaded.some((d) => d.translation === t.title) && <DoneTag />}
              </span>
              <span className="menu_row_note">{t.note === 'subtitles' ? 'Субтитры' : 'Озвучка'}</span>
            </div>
            {active && <span className="menu_row_chosen">Выбрано</span>}
          </div>
        );
      })}
    </>
  );
}

/** One row per source; a quality of this episode that is downloaded carries the done mark. */
function QualityRows({ close }: { close: () => void }) {
  const dispatch = useAppDispatch();
  const qualities = (useAppSelector(selectCurrentQualities) as SourceRecord[] | null | undefined) ?? [];
  const quality = useAppSelector(selectCurrentQuality) as SourceRecord | null | undefined;
  const anime = useAppSelector(selectCurrentAnime);
  const episode = useAppSelector(selectCurrentEpisode);
  const translation = useAppSelector(selectCurrentTranslation);
  const downloaded = useDownloaded(anime?.id, translation?.title, true).filter((d) => Number(d.episode) === Number(episode?.number));
  return (
    <>
      {qualities.map((q, i) => (
        <div
          key={`${q.src}-${i}`}
          className={q.src === quality?.src ? 'menu_row quality_row active' : 'menu_row quality_row'}
          onClick={() => {
            dispatch(setCurrentQuality(q));
            close();
          }}
        >
          <span>
            {qualitySuffix(q.quality)}
            {downloaded.some((d) => Number(d.quality) === Number(q.quality)) && <DoneTag />}
          </span>
          {q.tags?.length > 0 && (
            <div className="quality_tags">
              {q.tags.map((t, j) => (
                <span key={j} className="quality_tag">
                  {t}
                </span>
              ))}
            </div>
          )}
        </div>
      ))}
    </>
  );
}

export interface SettingsMenuProps {
  menu: MenuState;
  setMenu: (m: MenuState) => void;
  visibility: number;
  speed: number;
  setSpeed: (s: number) => void;
}

const Row = ({ icon, text, onClick, active }: { icon?: string; text: string; onClick: () => void; active?: boolean }) => (
  <div className={active ? 'menu_row active' : 'menu_row'} onClick={onClick}>
    {icon && <span className="material-symbols-rounded">{icon}</span>}
    <span>{text}</span>
  </div>
);

export function SettingsMenu({ menu, setMenu, visibility, speed, setSpeed }: SettingsMenuProps) {
  const dispatch = useAppDispatch();
  const user = useAppSelector(selectUserInfo);
  if (!menu) return null;
  const back = !['menu', 'episodes', 'translations'].includes(menu) && (
    <Row icon="arrow_back" text="Назад" onClick={() => setMenu('menu')} />
  );
  let body = null;
  if (menu === 'menu')
    body = (
      <>
        <Row icon="slow_motion_video" text="Скорость воспроизведения" onClick={() => setMenu('speed')} />
        <Row icon="high_quality" text="Качество" onClick={() => setMenu('quality')} />
        <Row icon="more_horiz" text="Остальное" onClick={() => setMenu('other')} />
      </>
    );
  else if (menu === 'quality') body = <QualityRows close={() => setMenu('')} />;
  else if (menu === 'speed')
    body = speedValues.map((s) => (
      <Row
        key={s}
        text={String(s)}
        active={s === speed}
        onClick={() => {
          setSpeed(s);
          setMenu('');
        }}
      />
    ));
  else if (menu === 'other')
    body = (
      <>
        <Row icon="deployed_code_account" text="Информация для разработчиков" onClick={() => setMenu('test')} />
        <Row icon="deployed_code_account" text="Сменить плеер на Kodik" onClick={() => dispatch(setPage({ page: 'player-kodik' }))} />
      </>
    );
  else if (menu === 'test') body = <div className="menu_test">{`ui: ${JSON.stringify(user)}`}</div>;
  else if (menu === 'episodes') body = <EpisodePicker />;
  else if (menu === 'translations') body = <TranslationPicker />;
  return (
    <>
      <div className="settings_layer" onClick={() => setMenu('')} />
      <div className={settingsMenuClass(menu)} style={{ opacity: visibility }}>
        <div className={settingsContentClass(menu)}>
          {back}
          {body}
        </div>
      </div>
    </>
  );
}
