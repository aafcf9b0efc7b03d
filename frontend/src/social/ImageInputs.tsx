import { ACCEPTED, uploadImage, type UploadKind } from './uploads';

// The profile shows no preview or message: the new picture appears once the media host
// serves it.
const ignore = () => {};

function ImageInput({ kind, extra }: { kind: UploadKind; extra: string }) {
  return (
    <>
      <input
        type="file"
        className={`profile-banner-change-input${extra && ` profile-${extra}-change-input`}`}
        accept={ACCEPTED[kind]}
        aria-label={kind === 'avatar' ? 'Сменить аватар' : 'Сменить баннер'}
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
