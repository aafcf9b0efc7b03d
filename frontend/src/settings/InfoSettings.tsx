// The two facts about the client: its version and the connection as the service sees it.
import { useAppSelector } from '../core/hooks';
import { selectInternetInfo } from '../core/commonSlice';
import { AppVersion } from './AppVersion';
import { SettingBlock, type BlockProps } from './SettingBlock';

export function VersionSetting(props: BlockProps) {
  return (
    <SettingBlock {...props} title="Версия приложения" keywords="версия приложения">
      <div className="value-block">
        <AppVersion />
      </div>
    </SettingBlock>
  );
}

const text = (v: unknown) => (typeof v === 'string' || typeof v === 'number' ? String(v) : '');

export function ConnectionInfoSetting(props: BlockProps) {
  const info = useAppSelector(selectInternetInfo);
  return (
    <SettingBlock {...props} title="Информация о подключении" keywords="информация о подключении">
      <div className="value-block spoiler">
        <div>{`Местоположение: ${text(info?.country)}, ${text(info?.city)}`}</div>
        <div>{`IP: ${text(info?.ip)}`}</div>
      </div>
    </SettingBlock>
  );
}
