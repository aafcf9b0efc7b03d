import { ACCEPTED, uploadImage, type UploadKind } from './uploads';

// The profile shows no preview or message: the new picture appears once the media host
// serves it.
const ignore = () => {};

function ImageInput({ kind, extra }: { kind: UploadKind; extra: string }) {
  const label = kind === 'avatar' ? 'Сменить аватар' : 'Сменить баннер';
  return (
    <>
      <input
        type="file"
        className={`profile-banner-change-input${extra && ` profile-${extra}-change-input`}`}
        accept={ACCEPTED[kind]}
        aria-label={label}
        // Without a title of its own the engine's tooltip names the chosen file, in English.
        title={label}
        onChange={(e) => void uploadImage(e, kind, ignore, ignore)}
      />
      <div className={`profile-banner-change${extra && ` profile-${extra}-change`}`}>
        <span className="material-symbols-rounded">image</span>
      </div>
    </>
  );
}

export const BannerInput = () => <ImageInput kind="banner" extra="" />;
export const AvatarInput = () => <ImageInput kind="avatar" extra="avatar" />;
